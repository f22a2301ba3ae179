# JUCE 7.0.5 writes no moduleinfo.json; hosts and finders that read bundles without
# loading them need one. The class ids follow JUCE's wrapper with
# JUCE_VST3_CAN_REPLACE_VST2=0: four fixed words per class, then the manufacturer
# code and the plug-in code as big-endian 32-bit words.

set(QB_VST3_MODULEINFO_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/moduleinfo.json.in")

function(qb_vst3_class_id out first second manufacturer_code plugin_code)
    string(HEX "${manufacturer_code}" manufacturer_hex)
    string(HEX "${plugin_code}" plugin_hex)
    string(TOUPPER "${first}${second}${manufacturer_hex}${plugin_hex}" id)
    set(${out} "${id}" PARENT_SCOPE)
endfunction()

# qb_write_vst3_moduleinfo(<VST3 target> NAME .. VENDOR .. VERSION .. SUBCATEGORIES ..
#                          MANUFACTURER_CODE .. PLUGIN_CODE ..)
# Places Contents/Resources/moduleinfo.json into the target's bundle after each build.
function(qb_write_vst3_moduleinfo target)
    cmake_parse_arguments(ARG "" "NAME;VENDOR;VERSION;MANUFACTURER_CODE;PLUGIN_CODE" "SUBCATEGORIES" ${ARGN})

    set(QB_MODULE_NAME "${ARG_NAME}")
    set(QB_MODULE_VENDOR "${ARG_VENDOR}")
    set(QB_MODULE_VERSION "${ARG_VERSION}")
    list(TRANSFORM ARG_SUBCATEGORIES PREPEND "\"")
    list(TRANSFORM ARG_SUBCATEGORIES APPEND "\"")
    list(JOIN ARG_SUBCATEGORIES ", " QB_MODULE_SUBCATEGORIES)
    qb_vst3_class_id(QB_COMPONENT_CID ABCDEF01 9182FAEB "${ARG_MANUFACTURER_CODE}" "${ARG_PLUGIN_CODE}")
    qb_vst3_class_id(QB_CONTROLLER_CID ABCDEF01 1234ABCD "${ARG_MANUFACTURER_CODE}" "${ARG_PLUGIN_CODE}")

    set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}_moduleinfo.json")
    configure_file("${QB_VST3_MODULEINFO_TEMPLATE}" "${generated}" @ONLY)

    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${target}>/../Resources"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${generated}"
                "$<TARGET_FILE_DIR:${target}>/../Resources/moduleinfo.json"
        VERBATIM)
endfunction()
