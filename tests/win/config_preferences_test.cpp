// The two registry preferences: what each kind of stored value turns into, and
// the lines written, read through a redirected HKEY_CLASSES_ROOT.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "config/preferences.h"
#include "diagnostics/debug_log.h"
#include "support/test_log.h"
#include "win/config_registry_redirect.h"

using tarnvik::test::read_log_messages;
using tarnvik::test::ScopedClassesRootRedirect;
using tarnvik::test::ScopedLogCapture;
using Lines = std::vector<std::string>;
using Setup = std::function<void(const ScopedClassesRootRedirect&)>;

namespace {

// The line logged whenever no usable DWORD is found, and then the preference stays off.
const std::string kNotFound =
    "Registry: Hardware acceleration preference not found, defaulting to WARP (software)";

// The bytes are captured by value, so they outlive this call; the value is written under .svg in
// the redirected root.
Setup hardware_value(DWORD type, std::vector<BYTE> data) {
    return [=](const ScopedClassesRootRedirect& hkcr) {
        hkcr.set_value(L".svg", L"tarnviks_use_hardware", type, data.data(),
                       static_cast<DWORD>(data.size()));
    };
}

struct HardwareCase {
    const char* name;
    Setup setup;
    bool enabled;
    Lines lines;
};

TEST(Preferences, HardwarePreferenceFromEachKindOfValue) {
    // Only a REG_DWORD enables it, and only when it holds 1. Other types give the not-found line
    // even when their bytes would read as 1. The 8-byte value and a value missing from an existing
    // key log a read failure first; with no .svg key there is no failure line.
    const HardwareCase cases[] = {
        {"DWORD 1", hardware_value(REG_DWORD, {1, 0, 0, 0}), true,
         {"Registry: Hardware acceleration ENABLED"}},
        {"DWORD 0", hardware_value(REG_DWORD, {0, 0, 0, 0}), false,
         {"Registry: Hardware acceleration disabled (value: 0)"}},
        {"DWORD 2", hardware_value(REG_DWORD, {2, 0, 0, 0}), false,
         {"Registry: Hardware acceleration disabled (value: 2)"}},
        {"DWORD 4294967295", hardware_value(REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}), false,
         {"Registry: Hardware acceleration disabled (value: 4294967295)"}},
        {"REG_SZ text 1", hardware_value(REG_SZ, {'1', 0, 0, 0}), false, {kNotFound}},
        {"4-byte REG_BINARY", hardware_value(REG_BINARY, {1, 0, 0, 0}), false, {kNotFound}},
        {"REG_DWORD_BIG_ENDIAN", hardware_value(REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}), false,
         {kNotFound}},
        {"8-byte REG_QWORD", hardware_value(REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}), false,
         {"Registry read failed for 'tarnviks_use_hardware': WIN32_ERROR(234)", kNotFound}},
        {"value missing", [](const auto& hkcr) { hkcr.create_key(L".svg"); }, false,
         {"Registry read failed for 'tarnviks_use_hardware': WIN32_ERROR(2)", kNotFound}},
        {"no .svg key", [](const auto&) {}, false, {kNotFound}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedClassesRootRedirect hkcr;
        c.setup(hkcr);
        // The global is preset to the opposite of the expected result, so the test proves the
        // function writes it as well as returning it.
        tarnvik::HARDWARE_ACCELERATION_ENABLED = !c.enabled;
        ScopedLogCapture log;
        EXPECT_EQ(tarnvik::load_hardware_preference(), c.enabled);
        EXPECT_EQ(tarnvik::HARDWARE_ACCELERATION_ENABLED, c.enabled);
        EXPECT_EQ(read_log_messages(), c.lines);
    }
    // Leaves the global off for any test that runs after this one.
    tarnvik::HARDWARE_ACCELERATION_ENABLED = false;
}

struct DebugLogCase {
    const char* name;
    std::optional<DWORD> value;  // nothing: the value is absent from an existing key
    bool svg_key;
    bool log_on_before;
    bool enabled;
    Lines lines;
};

TEST(Preferences, DebugLogPreference) {
    // A 1 logs its line even when logging was already on. A 0 or a 2 is silent. A missing value
    // logs the read failure only when logging was on before, and a missing .svg key logs nothing.
    const DebugLogCase cases[] = {
        {"1 turns it on", 1, true, false, true, {"Debug logging ENABLED via registry"}},
        {"1 while on says so again", 1, true, true, true, {"Debug logging ENABLED via registry"}},
        {"2 keeps it off", 2, true, false, false, {}},
        {"0 turns it off without a line", 0, true, true, false, {}},
        {"deleted while on", std::nullopt, true, true, false,
         {"Registry read failed for 'tarnviks_enable_debug_log': WIN32_ERROR(2)"}},
        {"deleted while off", std::nullopt, true, false, false, {}},
        {"no .svg key while on", std::nullopt, false, true, false, {}},
    };
    // The global is saved here and restored after the loop, so later tests keep the logging state
    // they started with.
    const bool saved = tarnvik::DEBUG_LOG_ENABLED;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedClassesRootRedirect hkcr;
        if (c.svg_key) hkcr.create_key(L".svg");
        if (c.value) hkcr.set_dword(L".svg", L"tarnviks_enable_debug_log", *c.value);
        // Each case starts with no log file, so lines from an earlier case are not counted.
        tarnvik::test::delete_log_file();
        tarnvik::DEBUG_LOG_ENABLED = c.log_on_before;
        tarnvik::load_debug_log_preference();
        EXPECT_EQ(tarnvik::DEBUG_LOG_ENABLED, c.enabled);
        EXPECT_EQ(read_log_messages(), c.lines);
    }
    tarnvik::DEBUG_LOG_ENABLED = saved;
    tarnvik::test::delete_log_file();
}

TEST(Preferences, ReadRegistryDwordGivesTheWholeValue) {
    ScopedClassesRootRedirect hkcr;
    hkcr.set_dword(L".svg", L"some_value", 0xA1B2C3D4);
    // All 32 bits come back unchanged, with none lost to sign or width.
    EXPECT_EQ(tarnvik::read_registry_dword("some_value"), 0xA1B2C3D4u);
    // A name that is not stored gives an empty optional rather than 0.
    EXPECT_EQ(tarnvik::read_registry_dword("tarnviks_use_hardware"), std::nullopt);
}

}  // namespace
