/*
 * Checks the text that `log_debug` writes to the captured log file. Every line should read `[PID:
 * p | TID: ThreadId(n)] [time] message` and end with a bare line feed. `read_lines` parses the
 * file with `kLine` and flags any line that fails to match, as well as any text left after the
 * last line feed. The tests cover which threads get which number, when the file is created,
 * recreated or skipped, how writes behave while other handles hold the file open, the time text
 * used when locale formatting fails, and whether message bytes come through unchanged.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <thread>

#include "diagnostics/debug_log.h"
#include "support/iat_patch.h"
#include "support/test_log.h"

namespace tarnvik {
namespace {

using test::read_log_file;
using test::read_log_messages;
using test::ScopedLogCapture;

// Group 1 is the process id, group 2 the logger's own thread number, group 3 the bracketed time
// text, and group 4 the rest of the line.
const std::regex kLine(R"(\[PID: (\d+) \| TID: ThreadId\((\d+)\)\] \[([^\]]+)\] (.*))");

struct Line {
    unsigned long pid;
    unsigned long long thread;
    std::string time;
    std::string message;
};

std::vector<Line> read_lines() {
    const std::string file = read_log_file();
    std::vector<Line> lines;
    std::size_t start = 0;
    // The file is split on `'\n'` only. Text after the last line feed is never parsed; the check
    // after the loop catches it instead.
    for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string text = file.substr(start, end - start);
        std::smatch m;
        EXPECT_TRUE(std::regex_match(text, m, kLine)) << "malformed line: " << text;
        // After a failed match `m` is empty. The malformed line has already been reported, so it
        // is skipped rather than read through empty groups.
        if (m.empty()) continue;
        lines.push_back({std::stoul(m[1]), std::stoull(m[2]), m[3], m[4]});
    }
    EXPECT_EQ(start, file.size()) << "the file must end with a line feed";
    return lines;
}

TEST(DebugLog, LineShape) {
    ScopedLogCapture capture;
    log_debug("DllGetClassObject: Entered");
    log_debug("second");
    const std::string file = read_log_file();
    // Lines end with a bare line feed and never with a carriage return and line feed.
    EXPECT_EQ(file.find('\r'), std::string::npos);
    const auto lines = read_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].pid, ::GetCurrentProcessId());
    EXPECT_EQ(lines[0].message, "DllGetClassObject: Entered");
    EXPECT_EQ(lines[1].message, "second");
    EXPECT_EQ(lines[0].thread, lines[1].thread);
    // The locale's default time format: a time without a date (en-US "8:53:28 AM").
    EXPECT_TRUE(std::regex_search(lines[0].time, std::regex(R"(\d{1,2}:\d{2}:\d{2})"))) << lines[0].time;
    // A `'/'` would mean the locale's date had been written along with the time.
    EXPECT_EQ(lines[0].time.find('/'), std::string::npos);
}

TEST(DebugLog, ThreadsAreNumberedInOrderOfTheirFirstLine) {
    ScopedLogCapture capture;
    auto log_twice = [](const char* text) {
        log_debug(text);
        log_debug(text);
    };
    std::thread(log_twice, "first").join();
    std::thread(log_twice, "second").join();
    const auto lines = read_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].thread, lines[1].thread);
    EXPECT_EQ(lines[2].thread, lines[3].thread);
    // Threads are numbered in the order of their first log line, not by OS thread id. The second
    // thread's number is exactly one above the first's, e.g. 3 then 4.
    EXPECT_EQ(lines[2].thread, lines[0].thread + 1);
}

TEST(DebugLog, NothingWrittenWhileOff) {
    ScopedLogCapture capture;
    // With logging switched off, the file must not even be created, not merely left empty.
    DEBUG_LOG_ENABLED = false;
    log_debug("hidden");
    EXPECT_FALSE(std::filesystem::exists(test::log_file_path()));
}

TEST(DebugLog, DeletedFileIsCreatedAgain) {
    ScopedLogCapture capture;
    log_debug("one");
    // The next write opens the path afresh. The new file therefore holds only `"two"`.
    test::delete_log_file();
    log_debug("two");
    EXPECT_EQ(read_log_messages(), std::vector<std::string>{"two"});
}

TEST(DebugLog, LinesLostWhileAnotherProgramDeniesWriteSharing) {
    ScopedLogCapture capture;
    log_debug("before");
    // The share mode allows only other readers. `log_debug`'s write access is denied, and `"lost"`
    // is dropped rather than kept and written later.
    HANDLE exclusive = ::CreateFileW(test::log_file_path().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    log_debug("lost");
    ::CloseHandle(exclusive);
    log_debug("after");
    EXPECT_EQ(read_log_messages(), (std::vector<std::string>{"before", "after"}));
}

TEST(DebugLog, AppendsAfterTextWrittenByOthers) {
    ScopedLogCapture capture;
    log_debug("one");
    {
        // This second writer appends 14 bytes in the log's line shape. The logger must write at
        // the file's current end, so `"two"` lands after `"other"` instead of overwriting it.
        HANDLE other = ::CreateFileW(test::log_file_path().c_str(), FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                     nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(other, "[x] [y] other\n", 14, &written, nullptr);
        ::CloseHandle(other);
    }
    log_debug("two");
    EXPECT_EQ(read_log_messages(), (std::vector<std::string>{"one", "other", "two"}));
}

// Fails the way `GetTimeFormatEx` does, returning 0 with a last error set. This forces the logger
// onto its own time format.
int WINAPI failing_time_format(LPCWSTR, DWORD, const SYSTEMTIME*, LPCWSTR, LPWSTR, int) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

TEST(DebugLog, FallbackTimeWhenTheLocaleCannotFormat) {
    test::ScopedIatPatch patch(::GetModuleHandleW(nullptr), "kernel32.dll", "GetTimeFormatEx",
                               reinterpret_cast<void*>(&failing_time_format));
    ASSERT_TRUE(patch.patched());
    ScopedLogCapture capture;
    log_debug("fallback");
    const auto lines = read_lines();
    ASSERT_EQ(lines.size(), 1u);
    // The fallback is fixed width, with milliseconds, e.g. `08:53:28.123`.
    EXPECT_TRUE(std::regex_match(lines[0].time, std::regex(R"(\d{2}:\d{2}:\d{2}\.\d{3})")))
        << lines[0].time;
}

TEST(DebugLog, MessagesAreWrittenVerbatimAsUtf8) {
    ScopedLogCapture capture;
    // The message bytes, including multibyte UTF-8 sequences, reach the file unchanged.
    log_debug("Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93");
    // An embedded newline is written raw. Its second half then has no prefix, which is why this
    // test searches the file text instead of calling `read_lines`.
    log_debug("two\nlines");
    const std::string file = read_log_file();
    EXPECT_NE(file.find("] Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93\n"), std::string::npos);
    EXPECT_NE(file.find("] two\nlines\n"), std::string::npos);
}

}  // namespace
}  // namespace tarnvik
