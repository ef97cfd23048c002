/*
 * Finds the debug log file in the Desktop known folder, reads it whole or line by line, and strips
 * each line's bracketed prefix. ScopedLogCapture turns DEBUG_LOG_ENABLED on and deletes the file
 * on entry and on exit, so a test sees only the lines written inside its own scope.
 */
#include "support/test_log.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <fstream>
#include <sstream>

#include "common/unique_resource.h"
#include "diagnostics/debug_log.h"

namespace tarnvik::test {

std::filesystem::path log_file_path() {
    UniqueCoTaskMemString folder;
    ::SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, folder.put());
    // If the folder lookup fails, the result is the bare file name, relative to the current
    // directory.
    return std::filesystem::path(folder ? folder.get() : L"") / L"tarnvik_debug_log.txt";
}

// A missing file is not an error here; the result is ignored.
void delete_log_file() { ::DeleteFileW(log_file_path().c_str()); }

std::string read_log_file() {
    std::ifstream in(log_file_path(), std::ios::binary);
    std::ostringstream bytes;
    // For a missing file the stream has no buffer to read, so the result is empty.
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> read_log_messages() {
    std::vector<std::string> messages;
    std::istringstream lines(read_log_file());
    for (std::string line; std::getline(lines, line);) {
        // Skips past "] [" and then finds the next "] ". For "[a] [b] msg", "] [" is at 2, the
        // search starts at 5, "] " is found at 6, and the message is "msg". Lines with no such
        // match are kept whole.
        const auto time_end = line.find("] ", line.find("] [") + 3);
        messages.push_back(time_end == std::string::npos ? line : line.substr(time_end + 2));
    }
    return messages;
}

// The switch's prior value is saved before it is forced on.
ScopedLogCapture::ScopedLogCapture() : was_enabled_(DEBUG_LOG_ENABLED.load()) {
    delete_log_file();
    DEBUG_LOG_ENABLED = true;
}

// The switch is restored first, and the file is removed so later tests do not read these lines.
ScopedLogCapture::~ScopedLogCapture() {
    DEBUG_LOG_ENABLED = was_enabled_;
    delete_log_file();
}

}  // namespace tarnvik::test
