/*
 * Appends timestamped debug lines to a text file on the user's desktop while DEBUG_LOG_ENABLED is
 * set. log_debug tests the flag; write_line gets the path, resolved once per module load by
 * log_file_path, opens the file for appending only and writes one line of process id, per-thread
 * number, local time and message. Each line opens the file anew, and kShareAll lets other writers
 * hold it meanwhile.
 */
#include "diagnostics/debug_log.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "common/unique_resource.h"
#include "common/win_text.h"

namespace tarnvik {

std::atomic<bool> DEBUG_LOG_ENABLED{false};

namespace {

// Write access limited to appending: no FILE_WRITE_DATA, no read access.
constexpr DWORD kAppendOnlyAccess =
    FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
static_assert(kAppendOnlyAccess == 0x120114);
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr std::size_t kLongPathThreshold = 248;

std::optional<std::wstring> resolve_log_file_path() {
    UniqueCoTaskMemString folder;
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, folder.put()))) return std::nullopt;
    if (!folder) return std::nullopt;
    auto utf8 = from_wide_strict(folder.get());
    if (!utf8) return std::nullopt;
    if (!utf8->empty() && utf8->back() != '\\' && utf8->back() != '/') *utf8 += '\\';
    *utf8 += "tarnvik_debug_log.txt";

    std::wstring path = to_wide(*utf8);
    if (path.size() >= kLongPathThreshold && !path.starts_with(L"\\\\?\\")) {
        path = path.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + path.substr(2) : L"\\\\?\\" + path;
    }
    return path;
}

// Computed once per module load; nothing means logging stays silent.
const std::optional<std::wstring>& log_file_path() {
    static std::once_flag once;
    static std::optional<std::wstring> path;
    std::call_once(once, [] { path = resolve_log_file_path(); });
    return path;
}

// Threads are numbered 1, 2, 3 in the order they first log; zero means not yet numbered.
std::uint64_t this_thread_number() {
    static std::atomic<std::uint64_t> counter{0};
    thread_local std::uint64_t number = 0;
    if (number == 0) number = counter.fetch_add(1) + 1;
    return number;
}

std::string time_text(const SYSTEMTIME& time) {
    std::array<wchar_t, 64> buffer{};
    const int n = ::GetTimeFormatEx(nullptr, 0, &time, nullptr, buffer.data(),
                                    static_cast<int>(buffer.size()));
    // n counts the terminating NUL, hence n - 1; on failure the time is written by hand as
    // HH:MM:SS.mmm.
    if (n > 0) return from_wide({buffer.data(), static_cast<std::size_t>(n - 1)});
    std::array<char, 32> fallback{};
    std::snprintf(fallback.data(), fallback.size(), "%02u:%02u:%02u.%03u", time.wHour,
                  time.wMinute, time.wSecond, time.wMilliseconds);
    return fallback.data();
}

void write_line(std::string_view message) {
    const auto& path = log_file_path();
    if (!path) return;
    // OPEN_ALWAYS creates the file on first use.
    UniqueFileHandle file(::CreateFileW(path->c_str(), kAppendOnlyAccess, kShareAll, nullptr,
                                        OPEN_ALWAYS, 0, nullptr));
    if (!file) return;

    const DWORD pid = ::GetCurrentProcessId();
    const std::uint64_t thread = this_thread_number();
    SYSTEMTIME now{};
    ::GetLocalTime(&now);

    std::string line = "[PID: " + std::to_string(pid) + " | TID: ThreadId(" +
                       std::to_string(thread) + ")] [" + time_text(now) + "] ";
    line.append(message);
    line += '\n';
    DWORD written = 0;
    ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

void log_debug(std::string_view message) noexcept {
    if (!DEBUG_LOG_ENABLED.load(std::memory_order_relaxed)) return;
    try {
        write_line(message);
    } catch (...) {
        // Out of memory while building the line: the line is lost, nothing else.
    }
}

}  // namespace tarnvik
