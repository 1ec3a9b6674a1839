# The folders of src/ include each other one way only: the engine never includes the GUI; in the
# GUI, kit and tray include no other GUI folder, panel and settings include kit only, the
# problems, diagnostics and history windows kit and panel, and nothing but app includes app.
set(_rules
    "records|probe|sources|platform|monitor|history|check" "gui/"
    "gui/kit" "gui/(app|tray|panel|diagnostics|problems|history|settings)/"
    "gui/tray" "gui/(app|kit|panel|diagnostics|problems|history|settings)/"
    "gui/panel" "gui/(app|tray|diagnostics|problems|history|settings)/"
    "gui/settings" "gui/(app|tray|panel|diagnostics|problems|history)/"
    "gui/diagnostics" "gui/(app|tray|problems|history|settings)/"
    "gui/problems" "gui/(app|tray|diagnostics|history|settings)/"
    "gui/history" "gui/(app|tray|diagnostics|problems|settings)/")
set(_problems "")
list(LENGTH _rules _count)
math(EXPR _last "${_count} - 1")
foreach(_i RANGE 0 ${_last} 2)
    math(EXPR _j "${_i} + 1")
    list(GET _rules ${_i} _folders)
    list(GET _rules ${_j} _forbidden)
    file(GLOB_RECURSE _files "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
    foreach(_file IN LISTS _files)
        file(RELATIVE_PATH _relative "${SOURCE_DIR}/src" "${_file}")
        if(NOT _relative MATCHES "^(${_folders})/")
            continue()
        endif()
        file(STRINGS "${_file}" _includes REGEX "^#include \"")
        foreach(_line IN LISTS _includes)
            if(_line MATCHES "^#include \"(${_forbidden})")
                string(APPEND _problems "  src/${_relative}: ${_line}\n")
            endif()
        endforeach()
    endforeach()
endforeach()
if(_problems)
    message(FATAL_ERROR "includes against the folders' order:\n${_problems}")
endif()
message(STATUS "every include follows the folders' order")
