# Reads the template the build wrote; a missing template fails, since the build must write it.
if(NOT EXISTS "${TEMPLATE}")
    message(FATAL_ERROR "no translation template at ${TEMPLATE}: the build did not write it")
endif()
file(READ "${TEMPLATE}" _ts)

# Context, then a text of it: notifications, hints, panel, settings, history, the check tool.
set(_listed
    "StatusNotification" "%1 unreachable"
    "SinceText" "Warning since %1 (%2)"
    "FailureHint" "The health agent is not installed on %1: see %2 for how"
    "AwaySummary" "While you were away"
    "PanelTexts" "Waiting for health data…"
    "SettingsTexts" "● Unsaved changes"
    "HistoryTexts" "Nothing observed in this range"
    "CheckReport" "ALL SERVERS: %1 OK  ·  %2 WARN  ·  %3 FAIL"
    "corvane-monitor-check" "Print the kept history instead of checking."
    "corvane::SettingsView" "Save and Refresh"
    "corvane::CorvaneMonitorApp" "Show Panel")
set(_problems "")
list(LENGTH _listed _count)
math(EXPR _last "${_count} - 1")
foreach(_i RANGE 0 ${_last} 2)
    math(EXPR _j "${_i} + 1")
    list(GET _listed ${_i} _context)
    list(GET _listed ${_j} _text)
    # The context's block: from its name to the next context.
    string(FIND "${_ts}" "<name>${_context}</name>" _at)
    if(_at EQUAL -1)
        string(APPEND _problems "  no context ${_context}\n")
        continue()
    endif()
    string(SUBSTRING "${_ts}" ${_at} -1 _block)
    string(FIND "${_block}" "</context>" _end)
    string(SUBSTRING "${_block}" 0 ${_end} _block)
    string(FIND "${_block}" "<source>${_text}</source>" _found)
    if(_found EQUAL -1)
        string(APPEND _problems "  ${_context} lacks \"${_text}\"\n")
    endif()
endforeach()

# What programs read stays as it is: the plugin line, metric names, stored keys, JSON keys.
foreach(_machine "CORVANE " "corvane_server_status" "monitor.intervalMinutes" "intervalMinutes"
                 "monitor-settings")
    string(FIND "${_ts}" "<source>${_machine}" _found)
    if(NOT _found EQUAL -1)
        string(APPEND _problems "  lists \"${_machine}\", which programs read\n")
    endif()
endforeach()

if(_problems)
    message(FATAL_ERROR "translation template ${TEMPLATE}:\n${_problems}")
endif()
message(STATUS "the translation template lists the known texts")
