// What the root element's viewport shows, and where it lands in the bitmap.
// The size fitting drops the root's width and height and lets the renderer
// fit its viewBox into the bitmap; when the width x height viewport and the
// viewBox differ in shape, the viewBox written is the rectangle of user
// space that the bitmap shows with the viewport centred in it at the largest
// size that fits, so the drawing keeps the viewport's shape. No Windows in
// it: built and tested natively.
#pragma once

#include <optional>

#include "svg/svg_values.h"

namespace tarnvik {

// The viewport's shape and the viewBox's differ beyond this ratio.
inline constexpr double kAspectTolerance = 0.001;

// The viewBox to write for a root with this viewBox, an absolute width and
// height and this preserveAspectRatio, drawn into a bitmap of
// bitmap_width x bitmap_height: the user-space rectangle the bitmap shows.
// Nothing when the shapes agree within kAspectTolerance, or any size is not
// positive: the viewBox is then kept as it is.
[[nodiscard]] std::optional<ViewBox> viewport_view_box(const ViewBox& view_box, double width, double height,
                                                       const AspectRatio& ratio, double bitmap_width,
                                                       double bitmap_height) noexcept;

// The root's size attributes as read (width and height only when absolute).
struct RootSize {
    std::optional<ViewBox> view_box;
    std::optional<double> width;
    std::optional<double> height;
    AspectRatio ratio;
};

// What percentages in the document are taken of: the viewBox's size, else an
// absolute width and height; nothing when neither is positive.
[[nodiscard]] std::optional<ViewportSize> root_percentage_base(const RootSize& root) noexcept;

// The map from the root's user space to the bitmap's pixels once the size
// fitting has done its work: the viewBox (kept, rewritten for the viewport's
// shape, or made from width and height) fitted into the bitmap.
[[nodiscard]] Affine root_user_to_pixels(const RootSize& root, double bitmap_width, double bitmap_height) noexcept;

}  // namespace tarnvik
