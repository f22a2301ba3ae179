# Where JUCE comes from. Today: Debian's modules as its CMake package registers them.
# A patched copy of the modules would be registered here instead; everything else in
# the build refers to the juce:: targets only.

find_package(JUCE 7.0.5 CONFIG REQUIRED)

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

unset(qb_directory_targets)
unset(qb_target)
unset(qb_includes)

# Debian strips JUCE's bundled FLAC and Ogg Vorbis code: those formats are switched off
# (the system reads and writes no audio files). Its zlib, PNG and JPEG come from the
# system through Debian's own CMake package.

set(QB_JUCE_DEFINITIONS
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_JACK=1
    JUCE_ALSA=1)

# The JUCE configuration every JUCE target of the project shares.
function(qb_use_juce_configuration target)
    target_compile_definitions(${target} PUBLIC ${QB_JUCE_DEFINITIONS})
endfunction()
