# Runs in CPack after the staged install: removes the .comment section from every installed ELF
# executable.
find_program(_objcopy objcopy REQUIRED)
file(GLOB_RECURSE _files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_file IN LISTS _files)
    if(IS_SYMLINK "${_file}")
        continue()
    endif()
    file(READ "${_file}" _magic LIMIT 4 HEX)
    if(_magic STREQUAL "7f454c46")
        execute_process(COMMAND ${_objcopy} --remove-section=.comment "${_file}"
                        RESULT_VARIABLE _result)
        if(NOT _result EQUAL 0)
            message(FATAL_ERROR "objcopy failed on ${_file}")
        endif()
    endif()
endforeach()
