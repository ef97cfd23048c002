# Release side of the Windows build: the version resource of the DLL and of thumbhost, and
# the tests of both and of the MSI package (installer/).

enable_language(RC)

# tarnvik_version_resource(TARGET FILE_TYPE DESCRIPTION): embeds cmake/version.rc.in, filled in
# with the project's version and TARGET's file name. The resource is compiled in an object
# library of its own, because the C++ warning options the target carries are no windres options.
function(tarnvik_version_resource target file_type description)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    if(file_type STREQUAL "VFT_DLL")
        set(suffix .dll)
    else()
        set(suffix .exe)
    endif()
    set(TARNVIK_FILE_TYPE ${file_type})
    set(TARNVIK_FILE_DESCRIPTION "${description}")
    set(TARNVIK_INTERNAL_NAME ${name})
    set(TARNVIK_ORIGINAL_FILENAME ${name}${suffix})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in
                   ${CMAKE_BINARY_DIR}/version/${target}.rc @ONLY)
    add_library(${target}_version OBJECT ${CMAKE_BINARY_DIR}/version/${target}.rc)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_version>)
endfunction()

tarnvik_version_resource(tarnvik_thumbnails VFT_DLL "Tarnvik SVG thumbnail provider")
tarnvik_version_resource(thumbhost VFT_APP "Tarnvik SVG thumbnail host")

add_test(NAME version_resources
    COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/check_version_resource.py ${PROJECT_VERSION}
            $<TARGET_FILE:tarnvik_thumbnails> tarnvik_thumbnails.dll
            $<TARGET_FILE:thumbhost> thumbhost.exe)

# Builds the package and installs, upgrades and removes it in private Wine prefixes of its own
# (under the build tree's installer-test/), so it needs no shared fixture.
add_test(NAME installer_msi
    COMMAND ${PROJECT_SOURCE_DIR}/tests/win/installer_msi_test.sh
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
