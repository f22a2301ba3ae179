# Installs the Node tests' npm packages from package-lock.json into TARGET, unless the
# same lock is installed there already.
file(MAKE_DIRECTORY "${TARGET}")
set(stamp "${TARGET}/installed.lock.json")
if(EXISTS "${stamp}" AND EXISTS "${TARGET}/node_modules")
    file(SHA256 "${SOURCE}/package-lock.json" wanted)
    file(SHA256 "${stamp}" have)
    if(wanted STREQUAL have)
        return()
    endif()
endif()
file(COPY "${SOURCE}/package.json" "${SOURCE}/package-lock.json" DESTINATION "${TARGET}")
execute_process(
    COMMAND "${NPM}" ci --no-audit --no-fund --ignore-scripts
    WORKING_DIRECTORY "${TARGET}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${result})")
endif()
file(COPY_FILE "${SOURCE}/package-lock.json" "${stamp}")
