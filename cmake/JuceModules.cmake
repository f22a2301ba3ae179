# Where JUCE comes from: Debian's JUCE 7.0.5 package, with its modules compiled from a
# copy that configure makes in the build tree and patches with cmake/juce-patches/*.patch
# (in name order). The copy is made again whenever a patch or the installed modules
# change. Everything else in the build refers to the juce:: targets only.

set(QB_JUCE_VERSION 7.0.5)

find_file(QB_JUCE_CONFIG JUCEConfig.cmake
    PATH_SUFFIXES
        "lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-${QB_JUCE_VERSION}"
        "lib/cmake/JUCE-${QB_JUCE_VERSION}"
    DOC "The installed JUCE package's JUCEConfig.cmake")

if(NOT QB_JUCE_CONFIG)
    message(FATAL_ERROR "JUCE ${QB_JUCE_VERSION} not found (Debian: juce-modules-source)")
endif()

get_filename_component(qb_juce_package_dir "${QB_JUCE_CONFIG}" DIRECTORY)
file(READ "${QB_JUCE_CONFIG}" qb_juce_config_text)

# The package adds each module from one fixed folder; that folder is what gets copied.
if(NOT qb_juce_config_text MATCHES "juce_add_module\\(\"([^\"]+)/\\$\\{_juce_module\\}\"")
    message(FATAL_ERROR "${QB_JUCE_CONFIG}: no modules folder found")
endif()

set(qb_juce_installed_modules "${CMAKE_MATCH_1}")
set(qb_juce_copy "${PROJECT_BINARY_DIR}/juce")
set(qb_juce_modules_copy "${qb_juce_copy}/modules")

find_program(QB_PATCH patch REQUIRED)
file(GLOB qb_juce_patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch")
list(SORT qb_juce_patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qb_juce_patches})

file(TIMESTAMP "${qb_juce_installed_modules}/juce_core/juce_core.h" qb_juce_installed_time UTC)
set(qb_juce_stamp_text "${qb_juce_installed_modules} ${qb_juce_installed_time}\n")

foreach(qb_patch IN LISTS qb_juce_patches)
    file(SHA256 "${qb_patch}" qb_patch_hash)
    string(APPEND qb_juce_stamp_text "${qb_patch} ${qb_patch_hash}\n")
endforeach()

set(qb_juce_stamp "${qb_juce_copy}/patched.stamp")
set(qb_juce_old_stamp_text "")

if(EXISTS "${qb_juce_stamp}")
    file(READ "${qb_juce_stamp}" qb_juce_old_stamp_text)
endif()

if(NOT qb_juce_old_stamp_text STREQUAL qb_juce_stamp_text)
    message(STATUS "JUCE: copying ${qb_juce_installed_modules} and applying the project's patches")
    file(REMOVE_RECURSE "${qb_juce_copy}")
    file(MAKE_DIRECTORY "${qb_juce_modules_copy}")
    file(COPY "${qb_juce_installed_modules}/" DESTINATION "${qb_juce_modules_copy}")

    foreach(qb_patch IN LISTS qb_juce_patches)
        execute_process(
            COMMAND "${QB_PATCH}" -p1 --forward --batch --silent -d "${qb_juce_modules_copy}" -i "${qb_patch}"
            RESULT_VARIABLE qb_patch_result)

        if(NOT qb_patch_result EQUAL 0)
            file(REMOVE_RECURSE "${qb_juce_copy}")
            message(FATAL_ERROR "JUCE: ${qb_patch} does not apply to ${qb_juce_installed_modules}")
        endif()
    endforeach()

    # file(COPY) keeps the installed files' dates: a file that a removed or smaller patch
    # puts back would look older than its objects, and keep them. Every file of the copy
    # is dated now instead (ccache still finds what did not change).
    file(GLOB_RECURSE qb_juce_copied_files "${qb_juce_modules_copy}/*")
    file(TOUCH_NOCREATE ${qb_juce_copied_files})

    # The package's own files, pointed at the copy of the modules.
    file(COPY "${qb_juce_package_dir}/" DESTINATION "${qb_juce_copy}/package")
    string(REPLACE "${qb_juce_installed_modules}" "${qb_juce_modules_copy}"
        qb_juce_config_text "${qb_juce_config_text}")
    file(WRITE "${qb_juce_copy}/package/JUCEConfig.cmake" "${qb_juce_config_text}")

    file(WRITE "${qb_juce_stamp}" "${qb_juce_stamp_text}")
endif()

# find_package looks in JUCE_DIR first: a build tree configured before the copy existed
# still names the installed package there.
set(JUCE_DIR "${qb_juce_copy}/package" CACHE PATH "The JUCE package the build uses: the patched copy" FORCE)
find_package(JUCE ${QB_JUCE_VERSION} CONFIG REQUIRED
    PATHS "${qb_juce_copy}/package"
    NO_DEFAULT_PATH)

# JUCE's headers warn under g++ 12: consumers see them as system headers, so that the
# project's strict warnings stay on its own files.
get_directory_property(qb_directory_targets BUILDSYSTEM_TARGETS)

foreach(qb_target IN LISTS qb_directory_targets)
    if(qb_target MATCHES "^juce_")
        get_target_property(qb_includes ${qb_target} INTERFACE_INCLUDE_DIRECTORIES)

        if(qb_includes)
            set_property(TARGET ${qb_target} APPEND PROPERTY
                INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${qb_includes})
        endif()
    endif()
endforeach()

foreach(qb_variable IN ITEMS qb_directory_targets qb_target qb_includes qb_juce_package_dir
        qb_juce_config_text qb_juce_installed_modules qb_juce_copy qb_juce_modules_copy
        qb_juce_patches qb_patch qb_patch_hash qb_patch_result qb_juce_installed_time
        qb_juce_stamp qb_juce_stamp_text qb_juce_old_stamp_text qb_juce_copied_files)
    unset(${qb_variable})
endforeach()

# Debian strips JUCE's bundled FLAC and Ogg Vorbis code: those formats are switched off
# (the system reads and writes no audio files). Its zlib, PNG and JPEG come from the
# system through Debian's own CMake package.

set(QB_JUCE_DEFINITIONS
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_JACK=1
    JUCE_ALSA=1)

# The JUCE configuration every JUCE target of the project shares. The web view
# (WebKitGTK, loaded at run time) is compiled only into targets made with
# NEEDS_WEB_BROWSER TRUE, which also link its pkg-config packages.
function(qb_use_juce_configuration target)
    get_target_property(needs_web_view ${target} JUCE_NEEDS_WEB_BROWSER)

    if(needs_web_view)
        set(web_view JUCE_WEB_BROWSER=1)
    else()
        set(web_view JUCE_WEB_BROWSER=0)
    endif()

    target_compile_definitions(${target} PUBLIC ${QB_JUCE_DEFINITIONS} ${web_view})
endfunction()
