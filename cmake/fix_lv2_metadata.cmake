# Corrects two faults in the dsp.ttl that JUCE 7.0.5 generates for an LV2 bundle.
#
#   cmake -DTTL_FILE=<bundle>/dsp.ttl -P fix_lv2_metadata.cmake
#
# A file that is already right is not rewritten.
#
# JUCE 7.0.5 describes a choice parameter with lv2:minimum 0 and lv2:maximum n - 1 (the choice
# index, which is also what it accepts in a patch:Set), but writes its n scale points normalised
# (0, 1/(n-1), ..., 1). A host that builds its menu from the scale points then sends the wrong
# index. The points come in value order, so the i-th point of a parameter whose whole-number range
# holds exactly its n points (a choice, or an integer parameter) gets the value minimum + i.
# Toggles (0 and 1 either way) are left alone.
#
# JUCE also writes the maintainer's e-mail address as a bare relative IRI (foaf:mbox <name@host>),
# which hosts resolve against the bundle's path; it becomes a mailto: IRI.

if(NOT EXISTS "${TTL_FILE}")
    message(FATAL_ERROR "No LV2 metadata at '${TTL_FILE}'")
endif()

file(READ "${TTL_FILE}" original)

# Turtle is full of ';', which is CMake's list separator: hide them while the text is cut up.
string(ASCII 31 semicolon)
string(REPLACE ";" "${semicolon}" text "${original}")

# The plain value of a parameter's first scale point, or nothing when the parameter is no list of
# whole numbers from its minimum to its maximum.
function(first_point_value block out)
    set(${out} "" PARENT_SCOPE)
    if(NOT block MATCHES "lv2:enumeration" OR block MATCHES "lv2:toggled")
        return()
    endif()
    if(NOT block MATCHES "lv2:minimum (-?[0-9]+)[ \t${semicolon}]")
        return()
    endif()
    set(minimum "${CMAKE_MATCH_1}")
    if(NOT block MATCHES "lv2:maximum (-?[0-9]+)[ \t${semicolon}]")
        return()
    endif()
    set(maximum "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "rdf:value [^ \t\n${semicolon}]+" points "${block}")
    list(LENGTH points count)
    math(EXPR span "${maximum} - ${minimum} + 1")
    if(count GREATER 1 AND count EQUAL span)
        set(${out} "${minimum}" PARENT_SCOPE)
    endif()
endfunction()

# The block with its i-th "rdf:value" replaced by first + i.
function(with_plain_values block first out)
    set(result "")
    set(rest "${block}")
    set(value ${first})
    while(rest MATCHES "rdf:value [^ \t\n${semicolon}]+")
        set(point "${CMAKE_MATCH_0}")
        string(FIND "${rest}" "${point}" start)
        string(LENGTH "${point}" length)
        string(SUBSTRING "${rest}" 0 ${start} head)
        math(EXPR after "${start} + ${length}")
        string(SUBSTRING "${rest}" ${after} -1 rest)
        string(APPEND result "${head}rdf:value ${value}")
        math(EXPR value "${value} + 1")
    endwhile()
    set(${out} "${result}${rest}" PARENT_SCOPE)
endfunction()

# One parameter block: its subject line and every following line that starts with a tab.
string(REGEX MATCHALL "plug:[^\n]+\n\ta lv2:Parameter[^\n]*\n(\t[^\n]*\n)+" blocks "${text}")
foreach(block IN LISTS blocks)
    first_point_value("${block}" first)
    if(NOT first STREQUAL "")
        with_plain_values("${block}" ${first} fixed)
        string(REPLACE "${block}" "${fixed}" text "${text}")
    endif()
endforeach()

string(REGEX REPLACE "foaf:mbox <([^:>]+)>" "foaf:mbox <mailto:\\1>" text "${text}")

string(REPLACE "${semicolon}" ";" text "${text}")
if(NOT text STREQUAL original)
    file(WRITE "${TTL_FILE}" "${text}")
endif()
