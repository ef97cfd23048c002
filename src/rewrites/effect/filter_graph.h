// A <filter>'s primitives turned into effect steps in device pixels: the
// in/in2/result graph with SourceGraphic and SourceAlpha, lengths scaled
// from user space (or the bounding box) to the layer's pixels. No Windows
// and no document in it: the primitives come in as their attributes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rewrites/effect/effect_step.h"
#include "svg/svg_values.h"

namespace tarnvik {

struct FilterPrimitive {
    std::string name;  // local name: "feGaussianBlur", ...
    // Attributes, then the style attribute's declarations: a later one wins.
    std::vector<std::pair<std::string, std::string>> attributes;
    // The `in` of each feMergeNode, in order (feMerge only).
    std::vector<std::string> merge_inputs;
    // The child elements (feFuncR, ...) with their attributes, in order.
    std::vector<FilterPrimitive> children;

    [[nodiscard]] std::optional<std::string_view> get(std::string_view name) const;
};

// How lengths of the filter become pixels.
struct FilterSpace {
    Affine user_to_pixels;       // the element's user space to the layer's pixels
    Box bounding_box;            // the element's, in its user space
    bool bounding_box_units = false;  // primitiveUnits="objectBoundingBox"
    // color-interpolation-filters of the <filter> (primitives may set their
    // own): linearRGB unless it says sRGB or auto.
    bool linear_rgb = true;
};

struct FilterGraph {
    enum class Outcome {
        built,        // steps to run
        undrawn,      // an error or nothing to show: the element is not drawn
        unsupported,  // a primitive this renderer does not play yet
    } outcome = Outcome::built;
    std::vector<EffectStep> steps;
    // How far, in pixels, the output may reach beyond the source's ink.
    double reach = 0;
    std::string reason;  // for the log when not built
};

// Standard deviations of a blur beyond this many pixels are drawn at it.
inline constexpr double kMaxBlurPixels = 250;

[[nodiscard]] FilterGraph build_filter_graph(std::span<const FilterPrimitive> primitives, const FilterSpace& space);

}  // namespace tarnvik
