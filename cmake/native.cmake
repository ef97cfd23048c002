# The host build of the code that does not touch Windows, under AddressSanitizer
# and UBSan.
set(TARNVIK_SANITIZERS -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
target_compile_options(tarnvik_pure PUBLIC ${TARNVIK_SANITIZERS})
target_link_options(tarnvik_pure PUBLIC ${TARNVIK_SANITIZERS})

# A GoogleTest program of the pure code, and its ctest entry.
function(tarnvik_native_test name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE tarnvik_pure GTest::gtest_main tarnvik_warnings)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
endfunction()

tarnvik_native_test(native_tests
    tests/native/byte_scan_test.cpp
    tests/native/css_transform_test.cpp
    tests/native/doctype_removal_test.cpp
    tests/native/filter_graph_test.cpp
    tests/native/gzip_inflate_test.cpp
    tests/native/marker_geometry_test.cpp
    tests/native/path_data_test.cpp
    tests/native/path_vertices_test.cpp
    tests/native/pattern_tiling_test.cpp
    tests/native/svg_values_test.cpp
    tests/native/switch_conditions_test.cpp
    tests/native/text_test.cpp
    tests/native/utf16_conversion_test.cpp
    tests/native/unicode_tables_test.cpp)
tarnvik_native_test(text_tests
    tests/native/computed_style_test.cpp
    tests/native/path_data_writer_test.cpp
    tests/native/placeholder_values_test.cpp
    tests/native/svg_length_test.cpp
    tests/native/text_bidi_test.cpp
    tests/native/text_layout_test.cpp
    tests/native/text_style_test.cpp)
tarnvik_native_test(css_tests
    tests/native/css_parser_test.cpp
    tests/native/css_selector_test.cpp
    tests/native/css_name_test.cpp
    tests/native/css_important_test.cpp)

# libFuzzer targets, built by scripts/fuzz-smoke.sh in a build of their own with
# clang: -DTARNVIK_FUZZ=ON instruments the pure library for coverage.
option(TARNVIK_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(TARNVIK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TARNVIK_FUZZ needs clang")
    endif()
    target_compile_options(tarnvik_pure PUBLIC -fsanitize=fuzzer-no-link)
    add_executable(css_parser_fuzzer fuzz/css_parser_fuzzer.cpp)
    target_link_libraries(css_parser_fuzzer PRIVATE tarnvik_pure tarnvik_warnings)
    target_include_directories(css_parser_fuzzer PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_options(css_parser_fuzzer PRIVATE -fsanitize=fuzzer)
    foreach(fuzzer byte_scan doctype_removal gzip_inflate pattern_geometry text_layout)
        add_executable(${fuzzer}_fuzzer fuzz/${fuzzer}_fuzzer.cpp)
        target_link_libraries(${fuzzer}_fuzzer PRIVATE tarnvik_pure tarnvik_warnings)
        target_link_options(${fuzzer}_fuzzer PRIVATE -fsanitize=fuzzer)
    endforeach()
endif()

# Benchmark of the stylesheet reader: built from the sources without sanitizers
# and optimised, run by hand (it prints figures; it is not a test).
add_executable(css_parse_bench
    bench/css_parse_bench.cpp
    src/styles/css_parser.cpp
    src/common/text.cpp
    src/common/unicode_tables.cpp)
target_include_directories(css_parse_bench PRIVATE src)
target_compile_options(css_parse_bench PRIVATE -O2)
target_link_libraries(css_parse_bench PRIVATE tarnvik_warnings)
set_target_properties(css_parse_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
