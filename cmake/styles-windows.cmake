# The style pre-pass: MSXML operations, stylesheet extraction, style application
# and the driver (the pure stylesheet reader is in tarnvik_pure), and its Wine tests.
target_sources(tarnvik_core PRIVATE
    src/styles/css_extraction.cpp
    src/styles/msxml_document.cpp
    src/styles/preprocess.cpp
    src/styles/style_application.cpp)

tarnvik_wine_test(styles_tests
    tests/win/styles_application_test.cpp
    tests/win/styles_extraction_test.cpp
    tests/win/styles_msxml_test.cpp
    tests/win/styles_preprocess_test.cpp)

# The pre-pass benchmark, run by hand under Wine (it prints figures; not a test).
add_executable(styles_prepass_bench EXCLUDE_FROM_ALL bench/styles_prepass_bench.cpp)
target_link_libraries(styles_prepass_bench PRIVATE tarnvik_core tarnvik_warnings)
target_link_options(styles_prepass_bench PRIVATE ${TARNVIK_STATIC_RUNTIME})
