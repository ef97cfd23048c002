# The Windows build: the DLL, its internal library, and the tests run under Wine.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# libgcc, libstdc++ and winpthread linked in, so only system DLLs are needed.
set(TARNVIK_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

# Every test process runs under Wine through this wrapper, in a private prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${CMAKE_BINARY_DIR})

add_library(tarnvik_core STATIC
    src/common/com_apartment_scope.cpp
    src/common/com_error.cpp
    src/config/preferences.cpp
    src/config/registration.cpp
    src/diagnostics/debug_log.cpp
    src/provider/byte_accumulator.cpp
    src/provider/thumbnail_provider.cpp
    src/render/d2d_resources.cpp
    src/server/class_factory.cpp
    src/server/com_object.cpp
    src/server/module.cpp)
target_include_directories(tarnvik_core PUBLIC src)
target_link_libraries(tarnvik_core
    PUBLIC tarnvik_pure ole32 oleaut32 shell32 shlwapi uuid gdi32 advapi32
    PRIVATE tarnvik_warnings)

add_library(tarnvik_thumbnails SHARED
    src/server/exports.cpp
    src/tarnvik_thumbnails.def)
set_target_properties(tarnvik_thumbnails PROPERTIES PREFIX "" OUTPUT_NAME tarnvik_thumbnails)
target_link_libraries(tarnvik_thumbnails PRIVATE tarnvik_core tarnvik_warnings)
target_link_options(tarnvik_thumbnails PRIVATE ${TARNVIK_STATIC_RUNTIME})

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

# One executable (and one ctest entry) per suite keeps Wine start-up out of the loop.
function(tarnvik_wine_test name)
    add_executable(${name} ${ARGN})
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
    tests/win/debug_log_test.cpp)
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
# Not a test: scripts/bench-intake.sh builds and runs it.
add_executable(intake_benchmark EXCLUDE_FROM_ALL bench/intake_benchmark.cpp)
target_link_libraries(intake_benchmark PRIVATE tarnvik_core psapi tarnvik_warnings)
target_link_options(intake_benchmark PRIVATE ${TARNVIK_STATIC_RUNTIME})

add_test(NAME dll_imports_only_system_dlls
    COMMAND ${PROJECT_SOURCE_DIR}/tests/check_dll_imports.sh
            ${CMAKE_OBJDUMP} $<TARGET_FILE:tarnvik_thumbnails>)

# Subsystems that keep their own build lists.
include(${PROJECT_SOURCE_DIR}/cmake/styles-windows.cmake OPTIONAL)
include(${PROJECT_SOURCE_DIR}/cmake/render-windows.cmake)
if(EXISTS ${PROJECT_SOURCE_DIR}/softd2d/CMakeLists.txt)
    add_subdirectory(softd2d)
endif()
add_subdirectory(tools/thumbhost)
