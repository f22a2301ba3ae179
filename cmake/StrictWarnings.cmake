# Warnings-as-errors for the project's own code only: g++ 12 warns inside JUCE's
# headers, which are therefore included as system headers (see JuceModules.cmake).

set(QB_STRICT_WARNING_FLAGS
    -Wall
    -Wextra
    -Wpedantic
    -Wnon-virtual-dtor
    -Woverloaded-virtual
    -Werror)

# For plain targets whose every source is the project's own (no JUCE module sources).
function(qb_strict_warnings target)
    target_compile_options(${target} PRIVATE ${QB_STRICT_WARNING_FLAGS})
endfunction()

# For JUCE targets: JUCE compiles its module sources inside the target, so the flags go
# onto the target's own .cpp files only (those under the source tree, not generated).
# Call after every target_sources of the target.
function(qb_strict_warnings_on_own_sources target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(base ${target} SOURCE_DIR)
    set(own)

    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
            continue()
        endif()

        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${base}")
        string(FIND "${path}" "${PROJECT_BINARY_DIR}/" in_build)
        string(FIND "${path}" "${PROJECT_SOURCE_DIR}/" in_tree)

        if(in_tree EQUAL 0 AND NOT in_build EQUAL 0)
            list(APPEND own "${path}")
        endif()
    endforeach()

    if(own)
        set_source_files_properties(${own} TARGET_DIRECTORY ${target}
            PROPERTIES COMPILE_OPTIONS "${QB_STRICT_WARNING_FLAGS}")
    endif()
endfunction()
