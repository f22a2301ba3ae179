# qb_add_panel_binary_data(<target> FILES <file>...)
# Embeds the page's files as JUCE binary data. The files may come from several folders;
# they are ordered by file name in byte order, so the resource tables come out in that
# order, and two files of one name are an error. juceaide regenerates the sources only
# when its input list changes, so the rule is made to depend on the files themselves too.
function(qb_add_panel_binary_data target)
    cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})

    set(names)
    foreach(file IN LISTS ARG_FILES)
        get_filename_component(name "${file}" NAME)
        if(name IN_LIST names)
            message(FATAL_ERROR "Two page files are named ${name}")
        endif()
        list(APPEND names "${name}")
    endforeach()

    set(sorted_names ${names})
    list(SORT sorted_names COMPARE STRING)

    set(sorted_files)
    foreach(name IN LISTS sorted_names)
        list(FIND names "${name}" index)
        list(GET ARG_FILES ${index} file)
        list(APPEND sorted_files "${file}")
    endforeach()

    juce_add_binary_data(${target} NAMESPACE BinaryData HEADER_NAME BinaryData.h SOURCES ${sorted_files})
    add_custom_command(
        OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode/BinaryData1.cpp"
        APPEND
        DEPENDS ${sorted_files})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
