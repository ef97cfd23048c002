// Loads the thumbnail handler as the Shell's thumbnail cache does and asks it
// for one file's thumbnail.
#pragma once

#include <windows.h>
#include <thumbcache.h>
#include <wrl/client.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_resource.h"

namespace thumbhost {

// A thumbnail as pixels: top-down BGRA rows with straight alpha.
struct Thumbnail {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;
};

struct RenderOutcome {
    HRESULT hr = S_OK;
    std::string failed_step;  // empty on success
    std::optional<Thumbnail> thumbnail;
};

// What a thumbnail shows: a drawing, nothing at all (every pixel
// transparent), one of the handler's fallbacks, or no thumbnail.
enum class Drawn { file, empty, red_cross, black, none };

// The red cross is recognised by its pixels, drawn once by the same handler.
[[nodiscard]] Drawn classify(const Thumbnail& thumbnail, const std::optional<Thumbnail>& red_cross);

// "drawn", "empty", "fallback: red cross", "fallback: black bitmap" or
// "no thumbnail".
[[nodiscard]] const char* drawn_text(Drawn drawn);

class Handler {
public:
    // From a DLL path through its DllGetClassObject, or (empty path) through
    // CoCreateInstance of the registered class.
    static std::optional<Handler> load(const std::filesystem::path& dll, std::string& error);

    Handler(Handler&&) noexcept;
    Handler& operator=(Handler&&) = delete;

    // Thread-safe: each call makes its own provider object, as the Shell does.
    RenderOutcome render(const std::filesystem::path& file, std::uint32_t size) const;
    RenderOutcome render(IStream* stream, std::uint32_t size) const;

private:
    Handler() = default;
    tarnvik::UniqueHmodule module_;
    using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    GetClassObjectFn get_class_object_ = nullptr;
};

}  // namespace thumbhost
