# The page's two fonts, made at configure time from the npm font packages pinned in
# tools/fonts/package-lock.json (so the first configure needs the npm registry; later
# ones reuse npm's cache):
#   PermanentMarker-Regular.ttf  the marker face, unpacked from WOFF2 to TrueType;
#   silk.woff2                   the board face (Barlow Condensed Bold), cut to Latin-1
#                                and packed again as WOFF2.
# They are made at configure time because JUCE's binary-data rule needs its inputs to
# exist then. They are made again when the pins, the tools or this file change; their
# packages' licences are kept beside them (QB_PANEL_FONT_LICENCES).
#
# Sets QB_PANEL_FONT_FILES (the two fonts), QB_PANEL_FONT_LICENCES (the licence texts)
# and QB_PANEL_FONTS_DIR (the folder holding the fonts).

set(qb_fonts_pins "${PROJECT_SOURCE_DIR}/tools/fonts")
set(qb_fonts_root "${PROJECT_BINARY_DIR}/panel-fonts")
set(QB_PANEL_FONTS_DIR "${qb_fonts_root}/fonts")
set(qb_fonts_licence_dir "${qb_fonts_root}/licences")

# Each face: its resource name, its @fontsource package and the file taken from the
# package's files/ (the Latin subset, which holds the whole of Latin-1).
set(qb_fonts_marker_name PermanentMarker-Regular.ttf)
set(qb_fonts_marker_package permanent-marker)
set(qb_fonts_marker_source permanent-marker-latin-400-normal.woff2)
set(qb_fonts_board_name silk.woff2)
set(qb_fonts_board_package barlow-condensed)
set(qb_fonts_board_source barlow-condensed-latin-700-normal.woff2)
# Printable ASCII and the Latin-1 supplement, without the control characters.
set(qb_fonts_board_unicodes "U+0020-007E,U+00A0-00FF")

set(QB_PANEL_FONT_FILES
    "${QB_PANEL_FONTS_DIR}/${qb_fonts_marker_name}"
    "${QB_PANEL_FONTS_DIR}/${qb_fonts_board_name}")
set(QB_PANEL_FONT_LICENCES
    "${qb_fonts_licence_dir}/PermanentMarker-LICENSE.txt"
    "${qb_fonts_licence_dir}/BarlowCondensed-OFL.txt")

find_program(QB_NPM npm REQUIRED)
find_program(QB_WOFF2_DECOMPRESS woff2_decompress REQUIRED)
find_program(QB_WOFF2_COMPRESS woff2_compress REQUIRED)
find_program(QB_PYFTSUBSET pyftsubset REQUIRED)

set(qb_fonts_inputs
    "${qb_fonts_pins}/package.json"
    "${qb_fonts_pins}/package-lock.json"
    "${CMAKE_CURRENT_LIST_FILE}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qb_fonts_inputs})

set(qb_fonts_stamp_text "")
foreach(qb_input IN LISTS qb_fonts_inputs)
    file(SHA256 "${qb_input}" qb_input_hash)
    string(APPEND qb_fonts_stamp_text "${qb_input} ${qb_input_hash}\n")
endforeach()
foreach(qb_tool IN ITEMS QB_WOFF2_DECOMPRESS QB_WOFF2_COMPRESS QB_PYFTSUBSET)
    file(TIMESTAMP "${${qb_tool}}" qb_tool_time UTC)
    string(APPEND qb_fonts_stamp_text "${${qb_tool}} ${qb_tool_time}\n")
endforeach()

set(qb_fonts_stamp "${qb_fonts_root}/fonts.stamp")
set(qb_fonts_old_stamp_text "")
if(EXISTS "${qb_fonts_stamp}")
    file(READ "${qb_fonts_stamp}" qb_fonts_old_stamp_text)
endif()

set(qb_fonts_complete TRUE)
foreach(qb_output IN LISTS QB_PANEL_FONT_FILES QB_PANEL_FONT_LICENCES)
    if(NOT EXISTS "${qb_output}")
        set(qb_fonts_complete FALSE)
    endif()
endforeach()

# Runs one step of the font build; on failure nothing half-made is left behind.
function(qb_fonts_run what)
    execute_process(COMMAND ${ARGN}
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)

    if(NOT result EQUAL 0)
        file(REMOVE_RECURSE "${qb_fonts_root}")
        message(FATAL_ERROR "Fonts: ${what} failed (${result}):\n${output}")
    endif()
endfunction()

if(NOT qb_fonts_complete OR NOT qb_fonts_old_stamp_text STREQUAL qb_fonts_stamp_text)
    message(STATUS "Fonts: making the page's fonts from the pinned npm packages")
    file(REMOVE_RECURSE "${qb_fonts_root}")

    set(qb_fonts_npm "${qb_fonts_root}/npm")
    set(qb_fonts_work "${qb_fonts_root}/work")
    file(MAKE_DIRECTORY "${qb_fonts_npm}" "${qb_fonts_work}" "${QB_PANEL_FONTS_DIR}" "${qb_fonts_licence_dir}")
    file(COPY "${qb_fonts_pins}/package.json" "${qb_fonts_pins}/package-lock.json" DESTINATION "${qb_fonts_npm}")

    # The lock's integrity hashes check what arrives; the packages hold no scripts, and
    # none are run.
    qb_fonts_run("npm ci"
        "${QB_NPM}" ci --prefer-offline --ignore-scripts --no-audit --no-fund --loglevel=error
        WORKING_DIRECTORY "${qb_fonts_npm}")

    set(qb_fonts_packages "${qb_fonts_npm}/node_modules/@fontsource")

    foreach(qb_face IN ITEMS marker board)
        set(qb_package "${qb_fonts_packages}/${qb_fonts_${qb_face}_package}")
        file(COPY "${qb_package}/files/${qb_fonts_${qb_face}_source}" DESTINATION "${qb_fonts_work}")
        # woff2_decompress writes NAME.ttf beside NAME.woff2.
        qb_fonts_run("woff2_decompress ${qb_fonts_${qb_face}_source}"
            "${QB_WOFF2_DECOMPRESS}" "${qb_fonts_work}/${qb_fonts_${qb_face}_source}")
        string(REGEX REPLACE "\\.woff2$" ".ttf" qb_fonts_${qb_face}_ttf "${qb_fonts_work}/${qb_fonts_${qb_face}_source}")
    endforeach()

    file(COPY_FILE "${qb_fonts_marker_ttf}" "${QB_PANEL_FONTS_DIR}/${qb_fonts_marker_name}")

    # All name records are kept: they carry the copyright and the licence.
    qb_fonts_run("pyftsubset ${qb_fonts_board_source}"
        "${QB_PYFTSUBSET}" "${qb_fonts_board_ttf}"
            "--unicodes=${qb_fonts_board_unicodes}"
            "--name-IDs=*"
            "--output-file=${qb_fonts_work}/silk.ttf")
    qb_fonts_run("woff2_compress silk.ttf" "${QB_WOFF2_COMPRESS}" "${qb_fonts_work}/silk.ttf")
    file(COPY_FILE "${qb_fonts_work}/silk.woff2" "${QB_PANEL_FONTS_DIR}/${qb_fonts_board_name}")

    list(GET QB_PANEL_FONT_LICENCES 0 qb_marker_licence)
    list(GET QB_PANEL_FONT_LICENCES 1 qb_board_licence)
    file(COPY_FILE "${qb_fonts_packages}/${qb_fonts_marker_package}/LICENSE" "${qb_marker_licence}")
    file(COPY_FILE "${qb_fonts_packages}/${qb_fonts_board_package}/LICENSE" "${qb_board_licence}")

    file(REMOVE_RECURSE "${qb_fonts_work}")
    file(WRITE "${qb_fonts_stamp}" "${qb_fonts_stamp_text}")
endif()

# qb_ship_panel_font_licences(<target> <folder>)
# Copies the fonts' licences into <folder> (a generator expression may name it) after
# each build of <target>.
function(qb_ship_panel_font_licences target folder)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QB_PANEL_FONT_LICENCES} "${folder}"
        VERBATIM)
endfunction()
