/*
 * Works out what the root element's viewport shows and how the root's user space lands in the
 * bitmap. viewport_view_box turns a width x height viewport whose shape differs from its viewBox
 * into the user-space rectangle the bitmap shows. root_user_to_pixels fits that rectangle, the
 * kept viewBox or one made from width and height into the bitmap. root_percentage_base picks the
 * size that percentages are taken of, and the functions share no state.
 */
#include "svg/root_viewport.h"

#include <algorithm>
#include <cmath>

namespace tarnvik {

std::optional<ViewBox> viewport_view_box(const ViewBox& view_box, double width, double height,
                                         const AspectRatio& ratio, double bitmap_width,
                                         double bitmap_height) noexcept {
    // Written as !(v > 0) so that NaN is refused along with zero and negative sizes.
    if (!(view_box.width > 0) || !(view_box.height > 0) || !(width > 0) || !(height > 0) ||
        !(bitmap_width > 0) || !(bitmap_height > 0)) {
        return std::nullopt;
    }
    const double shapes = (width / height) / (view_box.width / view_box.height);
    if (!std::isfinite(shapes) || std::abs(shapes - 1) <= kAspectTolerance) return std::nullopt;
    // The viewport in viewport units, centred in the bitmap at the largest
    // size that fits: the bitmap's rectangle in those units.
    const double fit = std::min(bitmap_width / width, bitmap_height / height);
    // Example: width 200 and height 100 in a 400 x 400 bitmap give fit 2, a shown rectangle of 200
    // x 200 and shown_y = (100 - 200) / 2 = -50, which leaves room above and below the viewport.
    const double shown_width = bitmap_width / fit, shown_height = bitmap_height / fit;
    const double shown_x = (width - shown_width) / 2, shown_y = (height - shown_height) / 2;
    // Back through the document's own viewBox mapping (scale and offset).
    const Affine map = view_box_transform(view_box, ratio, width, height);
    // Only a, d, e and f are inverted below, so the map is undone as a scale plus an offset, and a
    // scale that is not positive gives nothing.
    if (!(map.a > 0) || !(map.d > 0)) return std::nullopt;
    const ViewBox shown{(shown_x - map.e) / map.a, (shown_y - map.f) / map.d, shown_width / map.a,
                        shown_height / map.d};
    if (!std::isfinite(shown.x) || !std::isfinite(shown.y) || !std::isfinite(shown.width) ||
        !std::isfinite(shown.height) || !(shown.width > 0) || !(shown.height > 0)) {
        return std::nullopt;
    }
    return shown;
}

Affine root_user_to_pixels(const RootSize& root, double bitmap_width, double bitmap_height) noexcept {
    const bool sized = root.width && root.height && *root.width > 0 && *root.height > 0;
    if (root.view_box && root.view_box->width > 0 && root.view_box->height > 0) {
        ViewBox box = *root.view_box;
        if (sized) {
            if (const auto shown = viewport_view_box(box, *root.width, *root.height, root.ratio, bitmap_width,
                                                     bitmap_height)) {
                box = *shown;
            }
        }
        return view_box_transform(box, root.ratio, bitmap_width, bitmap_height);
    }
    if (sized) return view_box_transform({0, 0, *root.width, *root.height}, root.ratio, bitmap_width, bitmap_height);
    return {};
}

std::optional<ViewportSize> root_percentage_base(const RootSize& root) noexcept {
    if (root.view_box && root.view_box->width > 0 && root.view_box->height > 0) {
        return ViewportSize{root.view_box->width, root.view_box->height};
    }
    if (root.width && root.height && *root.width > 0 && *root.height > 0) return ViewportSize{*root.width, *root.height};
    return std::nullopt;
}

}  // namespace tarnvik
