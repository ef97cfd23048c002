// Plays the preview host's part for the preview handler: a parent window, the
// calls in the host's order, and the pane's pixels read back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "handler.h"

namespace thumbhost {

struct PreviewOutcome {
    HRESULT hr = S_OK;
    std::string failed_step;  // empty on success
    double first_paint_ms = 0;  // DoPreview until the pane is painted
    std::optional<Thumbnail> picture;  // opaque, the pane's size
};

// Shows `file` in a pane of `width` x `height`, as Explorer's preview pane
// would, on the calling (STA) thread. `dll` empty: the registered class.
PreviewOutcome preview_file(const std::filesystem::path& dll, const std::filesystem::path& file,
                            std::uint32_t width, std::uint32_t height);

}  // namespace thumbhost
