#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

namespace {

std::filesystem::path dll_path() {
    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return std::filesystem::path(exe).parent_path() / L"tarnvik_thumbnails.dll";
}

TEST(DllLoad, LoadsAndUnloadsRepeatedly) {
    for (int i = 0; i < 3; ++i) {
        HMODULE dll = ::LoadLibraryW(dll_path().c_str());
        ASSERT_NE(dll, nullptr) << "error " << ::GetLastError();
        EXPECT_TRUE(::FreeLibrary(dll));
    }
}

}  // namespace
