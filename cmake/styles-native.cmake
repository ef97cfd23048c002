# Native tests of the style pre-pass's pure code (ASan and UBSan through tarnvik_pure).
add_executable(css_tests
    tests/native/css_parser_test.cpp
    tests/native/css_name_test.cpp
    tests/native/css_important_test.cpp)
target_link_libraries(css_tests PRIVATE tarnvik_pure GTest::gtest_main tarnvik_warnings)
add_test(NAME css_tests COMMAND css_tests)
