// Test-only access to the debug log file on the Desktop of the Wine prefix.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnvik::test {

std::filesystem::path log_file_path();
void delete_log_file();
// The whole file as bytes; empty when it does not exist.
std::string read_log_file();
// The messages of the log's lines (the part after "] [time] ").
std::vector<std::string> read_log_messages();

// Turns the in-process switch on (for tests linked with the library's sources)
// and starts from an empty file; restores the switch at the end of the scope.
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

private:
    bool was_enabled_;
};

}  // namespace tarnvik::test
