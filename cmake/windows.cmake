# The Windows build: the DLL, its internal library, and the tests run under Wine.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# libgcc, libstdc++ and winpthread linked in, so only system DLLs are needed.
set(TARNVIK_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

# The release files rebuild bit for bit: the linker writes no time stamp (the PE header's and
# the export directory's stay 0), and neither the source nor the build folder reaches the
# objects (file names of the debug information and __FILE__). The build folder comes last, as
# the last matching map wins and it lies inside the source folder. Not for windres, which
# knows no such option.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
add_link_options(-Wl,--no-insert-timestamp)

# Every test process runs under Wine through this wrapper, in a private prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${CMAKE_BINARY_DIR})

# The library code, folder by folder from the bottom up (an include only ever
# points to a folder listed before it; tests/check_layering.sh holds that).
add_library(tarnvik_core STATIC)
target_include_directories(tarnvik_core PUBLIC src)
target_link_libraries(tarnvik_core
    PUBLIC tarnvik_pure ole32 oleaut32 shell32 shlwapi uuid gdi32 advapi32
    PRIVATE tarnvik_warnings)

add_library(tarnvik_thumbnails SHARED)
set_target_properties(tarnvik_thumbnails PROPERTIES PREFIX "" OUTPUT_NAME tarnvik_thumbnails)
target_link_libraries(tarnvik_thumbnails PRIVATE tarnvik_core tarnvik_warnings)
target_link_options(tarnvik_thumbnails PRIVATE ${TARNVIK_STATIC_RUNTIME})

foreach(folder common diagnostics com config svg dom styles rewrites document render provider preview server)
    add_subdirectory(src/${folder})
endforeach()

# --- tests -----------------------------------------------------------------

add_test(NAME wine_server_start
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-server.sh ${CMAKE_BINARY_DIR} start)
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine)
add_test(NAME wine_server_stop
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-server.sh ${CMAKE_BINARY_DIR} stop)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine)

add_library(tarnvik_test_support STATIC
    tests/support/fake_d2d_objects.cpp
    tests/support/iat_patch.cpp
    tests/support/test_log.cpp)
target_include_directories(tarnvik_test_support PUBLIC tests src)
target_link_libraries(tarnvik_test_support PUBLIC tarnvik_core GTest::gtest PRIVATE tarnvik_warnings)
# The system and test-framework headers that every test file includes, parsed
# once: they are about a third of a test file's compile time.
target_precompile_headers(tarnvik_test_support PRIVATE
    <windows.h> <objbase.h> <oleauto.h> <shlwapi.h> <thumbcache.h> <wrl/client.h>
    <gtest/gtest.h>
    <algorithm> <atomic> <expected> <filesystem> <optional> <span> <string> <string_view>
    <thread> <vector>)
# GCC 12 reports the standard library's string concatenation, once it comes
# through a precompiled header, as writing out of bounds (a known false
# positive that it hides in system headers otherwise).
target_compile_options(tarnvik_test_support PUBLIC -Wno-array-bounds -Wno-stringop-overflow)

# One executable (and one ctest entry) per suite keeps Wine start-up out of the loop.
function(tarnvik_wine_test name)
    add_executable(${name} ${ARGN})
    target_precompile_headers(${name} REUSE_FROM tarnvik_test_support)
    target_link_libraries(${name} PRIVATE tarnvik_test_support GTest::gtest_main tarnvik_warnings)
    target_link_options(${name} PRIVATE ${TARNVIK_STATIC_RUNTIME})
    add_dependencies(${name} tarnvik_thumbnails)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine_desktop)
endfunction()

tarnvik_wine_test(common_tests
    tests/win/com_error_test.cpp
    tests/win/text_forms_test.cpp)
tarnvik_wine_test(diagnostics_tests
    tests/win/debug_log_test.cpp
    tests/win/stage_clock_test.cpp)
tarnvik_wine_test(server_tests
    tests/win/com_object_test.cpp
    tests/win/entry_guard_test.cpp
    tests/win/d2d_slot_test.cpp
    tests/win/dll_load_test.cpp)
tarnvik_wine_test(provider_tests
    tests/win/provider_intake_test.cpp
    tests/win/provider_concurrency_test.cpp)
tarnvik_wine_test(class_factory_tests
    tests/win/class_factory_test.cpp)
tarnvik_wine_test(config_tests
    tests/win/config_preferences_test.cpp
    tests/win/registration_test.cpp)
tarnvik_wine_test(server_exports_tests
    tests/win/server_exports_test.cpp)
add_test(NAME registration_regsvr32
    COMMAND ${PROJECT_SOURCE_DIR}/tests/win/registration_regsvr32_test.sh
            ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${CMAKE_BINARY_DIR}
            $<TARGET_FILE:tarnvik_thumbnails>)
set_tests_properties(registration_regsvr32 PROPERTIES
    FIXTURES_REQUIRED wine RESOURCE_LOCK wine_desktop)

# Includes, and names that a lower folder uses but only a higher one defines
# (read from the built objects).
add_test(NAME layering COMMAND ${PROJECT_SOURCE_DIR}/tests/check_layering.sh
    ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR} ${CMAKE_NM})

add_test(NAME dll_imports_only_system_dlls
    COMMAND ${PROJECT_SOURCE_DIR}/tests/check_dll_imports.sh
            ${CMAKE_OBJDUMP} $<TARGET_FILE:tarnvik_thumbnails>)

tarnvik_wine_test(styles_tests
    tests/win/styles_application_test.cpp
    tests/win/styles_differential_test.cpp
    tests/win/styles_extraction_test.cpp
    tests/win/styles_msxml_test.cpp
    tests/win/styles_preprocess_test.cpp)

# The Direct2D stand-in, and the tests that render against it.
add_subdirectory(softd2d)

softd2d_test(render_tests
    tests/win/clip_rewrite_test.cpp
    tests/win/css_transform_rewrite_test.cpp
    tests/win/dib_section_test.cpp
    tests/win/filter_rewrite_test.cpp
    tests/win/fit_svg_to_viewport_test.cpp
    tests/win/marker_rewrite_test.cpp
    tests/win/paint_order_rewrite_test.cpp
    tests/win/pattern_rewrite_test.cpp
    tests/win/prepare_document_test.cpp
    tests/win/shape_rewrite_test.cpp
    tests/win/render_pipeline_test.cpp
    tests/win/stage_clock_render_test.cpp
    tests/win/structure_rewrites_test.cpp)
softd2d_test(thumbnail_tests tests/win/thumbnail_test.cpp)
# A real parent window on the STA thread; Wine draws it through its null
# display driver (cmake/wine-server.sh).
softd2d_test(preview_tests tests/win/preview_handler_test.cpp)
softd2d_test(text_rewrite_tests
    tests/win/dwrite_abi_test.cpp
    tests/win/font_catalog_test.cpp
    tests/win/text_rewrite_test.cpp
    tests/win/text_shaping_test.cpp)

# Alone: the stand-in objects it leaks on purpose stay alive in its process.
softd2d_test(unload_tests tests/win/unload_test.cpp)

add_subdirectory(tools/thumbhost)
include(${PROJECT_SOURCE_DIR}/cmake/installer.cmake)

# Benchmarks: not tests; the scripts under scripts/ build and run them.
add_executable(intake_benchmark EXCLUDE_FROM_ALL bench/intake_benchmark.cpp)
target_link_libraries(intake_benchmark PRIVATE tarnvik_core psapi tarnvik_warnings)
target_link_options(intake_benchmark PRIVATE ${TARNVIK_STATIC_RUNTIME})

add_executable(styles_prepass_bench EXCLUDE_FROM_ALL bench/styles_prepass_bench.cpp)
target_link_libraries(styles_prepass_bench PRIVATE tarnvik_core tarnvik_warnings)
# The "before" figures run the per-rule oracle of the tests.
target_include_directories(styles_prepass_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/win
                           ${PROJECT_SOURCE_DIR}/tests)
target_link_options(styles_prepass_bench PRIVATE ${TARNVIK_STATIC_RUNTIME})

# The whole DLL through its exports: eight threads of good and broken files for
# 20 s, and a mutation fuzzer that runs about a minute in worker processes it
# restarts when one dies.
tarnvik_wine_test(dll_stress_test tests/win/dll_stress_test.cpp)
target_link_libraries(dll_stress_test PRIVATE softd2d_d2d1 shlwapi ${SOFTD2D_ZLIB})
target_include_directories(dll_stress_test PRIVATE ${PROJECT_SOURCE_DIR}/softd2d/include)
add_dependencies(dll_stress_test softd2d)
# A thread that faults under Wine can leave the process with exit code 0.
set_tests_properties(dll_stress_test PROPERTIES FAIL_REGULAR_EXPRESSION "Unhandled exception")

add_executable(dll_fuzz tests/win/dll_fuzz_main.cpp)
target_include_directories(dll_fuzz PRIVATE tests/win tests)
target_link_libraries(dll_fuzz PRIVATE tarnvik_core shlwapi psapi ${SOFTD2D_ZLIB} tarnvik_warnings)
target_link_options(dll_fuzz PRIVATE -municode ${TARNVIK_STATIC_RUNTIME})
add_dependencies(dll_fuzz tarnvik_thumbnails softd2d)
add_test(NAME dll_fuzz
    COMMAND dll_fuzz --seconds 60 --out Z:${CMAKE_BINARY_DIR}/dll_fuzz_failures
            Z:${PROJECT_SOURCE_DIR}/examples Z:${PROJECT_SOURCE_DIR}/tests/fuzz_corpus)
set_tests_properties(dll_fuzz PROPERTIES
    FIXTURES_REQUIRED wine RESOURCE_LOCK wine_desktop TIMEOUT 600
    FAIL_REGULAR_EXPRESSION "Unhandled exception")

# Where a thumbnail's time goes, stage by stage, through one or two DLLs
# (scripts/bench-stages.sh; not a test).
add_executable(stage_benchmark EXCLUDE_FROM_ALL bench/stage_benchmark.cpp)
target_link_libraries(stage_benchmark PRIVATE tarnvik_core tarnvik_warnings ole32 shlwapi gdi32)
target_link_options(stage_benchmark PRIVATE ${TARNVIK_STATIC_RUNTIME} -municode)

# Real files against the budgets of document preparation (scripts/bench-budgets.sh).
add_executable(budget_ratios EXCLUDE_FROM_ALL bench/budget_ratios.cpp)
target_include_directories(budget_ratios PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(budget_ratios PRIVATE tarnvik_core tarnvik_warnings)
target_link_options(budget_ratios PRIVATE ${TARNVIK_STATIC_RUNTIME})
