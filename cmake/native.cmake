# The host build of the code that does not touch Windows, under AddressSanitizer
# and UBSan.
set(TARNVIK_SANITIZERS -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
target_compile_options(tarnvik_pure PUBLIC ${TARNVIK_SANITIZERS})
target_link_options(tarnvik_pure PUBLIC ${TARNVIK_SANITIZERS})

add_executable(native_tests
    tests/native/text_test.cpp
    tests/native/unicode_tables_test.cpp)
target_link_libraries(native_tests PRIVATE tarnvik_pure GTest::gtest_main tarnvik_warnings)
add_test(NAME native_tests COMMAND native_tests)

include(${PROJECT_SOURCE_DIR}/cmake/styles-native.cmake OPTIONAL)
