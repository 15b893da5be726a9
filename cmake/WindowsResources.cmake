# The resources every Windows program of the project carries: the manifest, the icon made
# from the packaged SVG at build time (scripts/make-icon.sh) and a version resource.
# tarnwick_windows_resources(TARGET DESCRIPTION)
enable_language(RC)
find_program(TARNWICK_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(TARNWICK_ICOTOOL icotool REQUIRED)

set(TARNWICK_ICON ${CMAKE_BINARY_DIR}/resources/tarnwick.ico)
add_custom_command(OUTPUT ${TARNWICK_ICON}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-icon.sh ${PROJECT_SOURCE_DIR}/packaging/org.tarnwick.Tarnwick.svg
            ${TARNWICK_ICON}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/org.tarnwick.Tarnwick.svg ${PROJECT_SOURCE_DIR}/scripts/make-icon.sh
    VERBATIM)
add_custom_target(tarnwick_icon DEPENDS ${TARNWICK_ICON})

# The version as four numbers, as the manifest and VERSIONINFO want it.
set(tarnwick_version_numbers ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR})
foreach(number IN ITEMS ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
    list(APPEND tarnwick_version_numbers ${number})
endforeach()
list(LENGTH tarnwick_version_numbers tarnwick_version_count)
while(tarnwick_version_count LESS 4)
    list(APPEND tarnwick_version_numbers 0)
    math(EXPR tarnwick_version_count "${tarnwick_version_count} + 1")
endwhile()
list(JOIN tarnwick_version_numbers "." TARNWICK_VERSION4)
list(JOIN tarnwick_version_numbers "," TARNWICK_VERSION_COMMAS)

function(tarnwick_windows_resources target description)
    get_target_property(PROGRAM ${target} OUTPUT_NAME)
    if(NOT PROGRAM)
        set(PROGRAM ${target})
    endif()
    set(DESCRIPTION ${description})
    set(MANIFEST ${CMAKE_BINARY_DIR}/resources/${PROGRAM}.manifest)
    set(ICON ${TARNWICK_ICON})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in
        ${CMAKE_BINARY_DIR}/resources/${PROGRAM}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/resources/${PROGRAM}.rc)
    set_source_files_properties(${CMAKE_BINARY_DIR}/resources/${PROGRAM}.rc PROPERTIES
        OBJECT_DEPENDS "${MANIFEST};${TARNWICK_ICON}")
    add_dependencies(${target} tarnwick_icon)
endfunction()
