# Fails when a file under src/core includes anything under src/standalone: the core owns
# what it shares with the standalone program, and the standalone program's code is
# built into the standalone only. Usage: cmake -DSOURCE_ROOT=<src folder> -P core_includes.cmake
if(NOT IS_DIRECTORY "${SOURCE_ROOT}/core")
    message(FATAL_ERROR "no core folder under '${SOURCE_ROOT}'")
endif()

file(GLOB_RECURSE core_files "${SOURCE_ROOT}/core/*")
set(found "")
set(checked 0)

foreach(file IN LISTS core_files)
    file(STRINGS "${file}" include_lines REGEX "^[ \t]*#[ \t]*include")
    math(EXPR checked "${checked} + 1")

    foreach(line IN LISTS include_lines)
        # "standalone/...", "../standalone/..." or <standalone/...>
        if(line MATCHES "[\"<]([^\">]*/)?standalone/")
            file(RELATIVE_PATH name "${SOURCE_ROOT}" "${file}")
            string(APPEND found "\n  ${name}: ${line}")
        endif()
    endforeach()
endforeach()

if(found)
    message(FATAL_ERROR "src/core includes src/standalone:${found}")
endif()

message(STATUS "${checked} core files include nothing of src/standalone")
