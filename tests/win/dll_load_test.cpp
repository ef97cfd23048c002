/*
 * Loads and frees the built DLL three times, so each later load follows a full unload.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "win/server_exports_dll.h"

namespace {

using tarnvik::test::built_dll_path;

TEST(DllLoad, LoadsAndUnloadsRepeatedly) {
    for (int i = 0; i < 3; ++i) {
        HMODULE dll = ::LoadLibraryW(built_dll_path().c_str());
        // A failed load ends the test here, so FreeLibrary never receives null.
        ASSERT_NE(dll, nullptr) << "error " << ::GetLastError();
        EXPECT_TRUE(::FreeLibrary(dll));
    }
}

}  // namespace
