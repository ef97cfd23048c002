/*
 * Turns a filter's primitives, given as attribute lists, into a flat list of effect steps in
 * device pixels. A Builder walks the primitives in order and tracks three things: the index of the
 * latest output, the named results, and which steps produce linearRGB values. Table steps are
 * inserted wherever an input must change colour space. Any primitive can stop the whole build,
 * which then clears the steps and reports why. On success the last step is always the layer's
 * output.
 */
#include "rewrites/effect/filter_graph.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "svg/svg_paint.h"

namespace tarnvik {

// Scans every pair and keeps the last match, so a style declaration overrides an attribute of the
// same name. The view points into `attributes` and lives only as long as this primitive.
std::optional<std::string_view> FilterPrimitive::get(std::string_view wanted) const {
    std::optional<std::string_view> found;
    for (const auto& [key, value] : attributes) {
        if (key == wanted) found = value;
    }
    return found;
}

namespace {

using Kind = EffectStep::Kind;

// Numbers separated by white space and/or commas; nothing when any is not one.
std::optional<std::vector<double>> numbers(std::string_view text) {
    // Empty or all-space text gives an empty vector rather than nothing, so callers must check the
    // count themselves. A NaN or infinity rejects the whole list.
    std::vector<double> values;
    SvgScanner scanner(text);
    scanner.skip_space();
    while (!scanner.at_end()) {
        const auto value = scanner.number();
        if (!value || !std::isfinite(*value)) return std::nullopt;
        values.push_back(*value);
        scanner.skip_separator();
    }
    return values;
}

// Used once per build_filter_graph call: construct it, then call run once. It keeps a reference to
// the FilterSpace, so that space must outlive it.
class Builder {
public:
    explicit Builder(const FilterSpace& space) : space_(space) {
        // Each scale is the pixel length of one user unit along that axis. For example, a matrix
        // that scales by 2 and rotates gives 2 on both axes.
        scale_x_ = std::hypot(space.user_to_pixels.a, space.user_to_pixels.b);
        scale_y_ = std::hypot(space.user_to_pixels.c, space.user_to_pixels.d);
        // The box is read only for objectBoundingBox units; otherwise the sizes stay 1 and drop
        // out of pixels_x and pixels_y.
        if (space.bounding_box_units) {
            box_w_ = space.bounding_box.width();
            box_h_ = space.bounding_box.height();
        }
    }

    FilterGraph run(std::span<const FilterPrimitive> primitives) {
        // An empty filter draws nothing, which differs from a filter that passes its source
        // through.
        if (primitives.empty()) {
            stop(FilterGraph::Outcome::undrawn, "the filter has no primitives");
            return std::move(graph_);
        }
        for (const FilterPrimitive& primitive : primitives) {
            // add returns false only after fail() has already cleared the steps and set the
            // outcome, so the graph is returned as it stands.
            if (!add(primitive)) return std::move(graph_);
            // The result is registered after its primitive's steps are pushed, so `last_` is that
            // primitive's output. A later primitive that reuses a name shadows the earlier one,
            // because input() searches from the back.
            if (const auto result = primitive.get("result"); result && !result->empty()) {
                results_.emplace_back(std::string(*result), last_);
            }
        }
        // The layer is the last step's output: the last primitive's result
        // may be an earlier step or a standard input.
        if (last_ >= 0 && linear_[std::size_t(last_)]) last_ = in_space(last_, false);
        // With no steps at all, the output is the source itself (an sRGB filter whose only blur
        // has zero deviation), so nothing needs adding.
        const bool last_is_output = graph_.steps.empty() ? last_ == EffectStep::kSourceGraphic
                                                         : last_ == int(graph_.steps.size()) - 1;
        // For example, the last primitive's output may be SourceAlpha, or an earlier step named by
        // `in` after a zero blur. A merge with one input copies it so that it becomes the final
        // step.
        if (!last_is_output) {
            EffectStep pass;
            pass.kind = Kind::merge;
            pass.inputs = {last_};
            push(std::move(pass));
        }
        return std::move(graph_);
    }

private:
    void stop(FilterGraph::Outcome outcome, std::string reason) {
        // The steps are cleared so that a failed graph never carries a partial list to the
        // painter.
        graph_.outcome = outcome;
        graph_.reason = std::move(reason);
        graph_.steps.clear();
    }
    bool fail(FilterGraph::Outcome outcome, std::string reason) {
        stop(outcome, std::move(reason));
        return false;
    }

    // The step an `in` names: a standard input, an earlier result, else the
    // previous primitive's output (SourceGraphic for the first).
    int input(std::optional<std::string_view> name) {
        // The name is trimmed of XML space first, so " SourceAlpha " still matches.
        if (name) {
            const std::string_view n = trim_xml_space(*name);
            if (n == "SourceGraphic") return EffectStep::kSourceGraphic;
            if (n == "SourceAlpha") return EffectStep::kSourceAlpha;
            // These inputs are not drawn from the document. Each reference pushes a new fully
            // transparent flood in their place.
            if (n == "BackgroundImage" || n == "BackgroundAlpha" || n == "FillPaint" || n == "StrokePaint") {
                return push(flood_step({0, 0, 0, 0}));
            }
            for (auto it = results_.rbegin(); it != results_.rend(); ++it) {
                if (it->first == n) return it->second;
            }
        }
        // When `in` is absent, empty or names no known result, this falls back to the previous
        // primitive's output. Because `last_` starts as SourceGraphic, the first primitive falls
        // back to SourceGraphic.
        return last_;
    }

    int push(EffectStep step) {
        graph_.steps.push_back(std::move(step));
        // `linear_` grows in step with `graph_.steps`, one flag per step. That flag records the
        // colour space of the step's output.
        linear_.push_back(current_linear_);
        return static_cast<int>(graph_.steps.size()) - 1;
    }

    // The input in the colour space the current primitive works in: a
    // conversion step when it is in the other one (SourceAlpha, colourless,
    // is in both).
    int in_space(int index, bool linear) {
        // Negative indices other than SourceAlpha (SourceGraphic, the mask image) count as sRGB.
        if (index == EffectStep::kSourceAlpha) return index;
        const bool is_linear = index >= 0 && linear_[std::size_t(index)];
        if (is_linear == linear) return index;
        // A cache, so that an input used twice in the same space shares one conversion step
        // instead of pushing a second identical table.
        for (const auto& [from, to, converted] : conversions_) {
            if (from == index && to == linear) return converted;
        }
        EffectStep step;
        step.kind = Kind::table;
        step.inputs = {index};
        // Only R, G and B are converted. The alpha table stays empty, which leaves alpha
        // untouched.
        step.tables[0] = conversion_table(linear);
        step.tables[1] = step.tables[0];
        step.tables[2] = step.tables[0];
        // The conversion step is flagged with the target space, not with the primitive's own. That
        // is why current_linear_ is swapped around the push and then restored.
        const bool saved = current_linear_;
        current_linear_ = linear;
        const int converted = push(std::move(step));
        current_linear_ = saved;
        conversions_.push_back({index, linear, converted});
        return converted;
    }
    int in_space(int index) { return in_space(index, current_linear_); }

    // 256 entries: exact at every 8-bit value.
    static std::vector<float> conversion_table(bool to_linear) {
        // These are the standard sRGB transfer curves, in either direction, sampled at i / 255.
        // Entry 255 maps to 1 both ways.
        std::vector<float> table(256);
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            table[std::size_t(i)] = float(to_linear ? (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4))
                                                    : (c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055));
        }
        return table;
    }

    static EffectStep flood_step(const std::array<float, 4>& color) {
        EffectStep step;
        step.kind = Kind::flood;
        step.color = color;
        return step;
    }

    // A length along x or y in user units (or bounding-box fractions) as pixels.
    double pixels_x(double value) const { return value * (space_.bounding_box_units ? box_w_ : 1) * scale_x_; }
    // For example, 0.1 in bounding-box units on a box 200 wide at a scale of 2 is 0.1 × 200 × 2 =
    // 40 pixels.
    double pixels_y(double value) const { return value * (space_.bounding_box_units ? box_h_ : 1) * scale_y_; }

    std::array<float, 4> flood_color(const FilterPrimitive& primitive) const {
        // The default is opaque black. An unparsable flood-color or flood-opacity keeps its
        // default.
        Rgba color{0, 0, 0, 1};
        if (const auto text = primitive.get("flood-color")) {
            if (const auto parsed = parse_color(trim_xml_space(*text))) color = *parsed;
        }
        double opacity = 1;
        if (const auto text = primitive.get("flood-opacity")) {
            if (const auto parsed = parse_opacity(*text)) opacity = *parsed;
        }
        // A flood's colour is given in sRGB, so it is moved into linear values when the primitive
        // works in linearRGB. For example, 0.5 becomes about 0.214.
        if (current_linear_) {
            for (double* c : {&color.r, &color.g, &color.b}) {
                *c = *c <= 0.04045 ? *c / 12.92 : std::pow((*c + 0.055) / 1.055, 2.4);
            }
        }
        // Opacity is clamped to 0..1 and multiplied into the colour's own alpha.
        return {float(color.r), float(color.g), float(color.b), float(color.a * std::clamp(opacity, 0.0, 1.0))};
    }

    bool blur(int in, std::string_view deviation, const FilterPrimitive&) {
        // One value serves both axes. A third value, or text that is not all numbers, makes the
        // element undrawn.
        const auto values = numbers(deviation);
        if (!values || values->empty() || values->size() > 2) {
            return fail(FilterGraph::Outcome::undrawn, "a blur's stdDeviation is not one or two numbers");
        }
        const double sx = (*values)[0], sy = values->size() == 2 ? (*values)[1] : sx;
        if (sx < 0 || sy < 0) return fail(FilterGraph::Outcome::undrawn, "a blur's stdDeviation is negative");
        double px = pixels_x(sx), py = pixels_y(sy);
        // A deviation of zero on both axes leaves the input as it is.
        if (px <= 0 && py <= 0) {
            last_ = in;
            return true;
        }
        // An EffectStep has a single sigma, so axes more than 1 % apart cannot be drawn. This also
        // catches a zero deviation on one axis only.
        if (std::abs(px - py) > 0.01 * std::max(px, py)) {
            return fail(FilterGraph::Outcome::unsupported, "a blur of different deviations along x and y");
        }
        EffectStep step;
        step.kind = Kind::blur;
        step.inputs = {in};
        // For example, stdDeviation 3 at a scale of 2 gives sigma 6, and reach grows by 18 pixels.
        // Three sigma covers nearly all of a Gaussian's weight.
        step.sigma = std::min((px + py) / 2, kMaxBlurPixels);
        graph_.reach += 3 * step.sigma;
        last_ = push(std::move(step));
        return true;
    }

    bool offset(int in, double dx, double dy) {
        EffectStep step;
        step.kind = Kind::offset;
        step.inputs = {in};
        // Only the linear part (a, b, c, d) of the matrix is applied, because a displacement is a
        // vector and must not pick up the matrix's translation. For example, dx 5 under a uniform
        // scale of 2 gives 10 pixels.
        const double ux = dx * (space_.bounding_box_units ? box_w_ : 1);
        const double uy = dy * (space_.bounding_box_units ? box_h_ : 1);
        const Affine& m = space_.user_to_pixels;
        step.dx = m.a * ux + m.c * uy;
        step.dy = m.b * ux + m.d * uy;
        // Reaches add up along the chain, so an offset after a blur widens the margin that layer()
        // allows by both.
        graph_.reach += std::hypot(step.dx, step.dy);
        last_ = push(std::move(step));
        return true;
    }

    // A bad value returns the fallback but sets number_error_. That flag is never reset, so
    // callers test it after reading both of their numbers.
    double number_or(const FilterPrimitive& primitive, std::string_view name, double fallback) {
        const auto text = primitive.get(name);
        if (!text) return fallback;
        const auto value = parse_number(*text);
        if (!value || !std::isfinite(*value)) {
            number_error_ = true;
            return fallback;
        }
        return *value;
    }

    bool color_matrix(int in, const FilterPrimitive& primitive) {
        // When `type` is absent it means "matrix". An absent or unparsable `values` leaves the
        // identity below, or a default of 1 for saturate and 0 degrees for hueRotate.
        const std::string_view type = trim_xml_space(primitive.get("type").value_or("matrix"));
        const auto values_text = primitive.get("values");
        const auto values = values_text ? numbers(*values_text) : std::optional<std::vector<double>>();
        // SVG's rows are the outputs R G B A, each over R G B A and 1.
        double svg[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
        // A matrix of any count other than 20 values keeps the identity rather than failing.
        if (type == "matrix") {
            if (values && values->size() == 20) std::copy(values->begin(), values->end(), svg);
        } else if (type == "saturate") {
            double s = 1;
            if (values && values->size() == 1) s = (*values)[0];
            const double rows[3][3] = {{0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s},
                                       {0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s},
                                       {0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s}};
            // Only the top-left 3 × 3 is replaced, so alpha and the constant column keep their
            // identity entries.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) svg[r * 5 + c] = rows[r][c];
        } else if (type == "hueRotate") {
            double degrees = 0;
            if (values && values->size() == 1) degrees = (*values)[0];
            const double a = degrees * std::numbers::pi / 180, co = std::cos(a), si = std::sin(a);
            const double rows[3][3] = {
                {0.213 + co * 0.787 - si * 0.213, 0.715 - co * 0.715 - si * 0.715, 0.072 - co * 0.072 + si * 0.928},
                {0.213 - co * 0.213 + si * 0.143, 0.715 + co * 0.285 + si * 0.140, 0.072 - co * 0.072 - si * 0.283},
                {0.213 - co * 0.213 - si * 0.787, 0.715 - co * 0.715 + si * 0.715, 0.072 + co * 0.928 + si * 0.072}};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) svg[r * 5 + c] = rows[r][c];
        } else if (type == "luminanceToAlpha") {
            // R, G and B become 0 and alpha becomes the weighted sum of the colour channels. The
            // input's own alpha does not count.
            const double rows[4][5] = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0.2125, 0.7154, 0.0721, 0, 0}};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 5; ++c) svg[r * 5 + c] = rows[r][c];
        } else {
            return fail(FilterGraph::Outcome::undrawn, "a colour matrix of unknown type");
        }
        EffectStep step;
        step.kind = Kind::color_matrix;
        step.inputs = {in};
        // This transposes the 4 × 5 SVG matrix into the step's 5 × 4 layout, where each row is an
        // input and each column an output. For example, svg[15] (A from R) goes to matrix[3], and
        // svg[19] (A's constant) goes to matrix[19].
        for (int output = 0; output < 4; ++output) {
            for (int k = 0; k < 4; ++k) step.matrix[std::size_t(k * 4 + output)] = float(svg[output * 5 + k]);
            step.matrix[std::size_t(16 + output)] = float(svg[output * 5 + 4]);
        }
        last_ = push(std::move(step));
        return true;
    }

    // A transfer function as 256 entries, exact at every 8-bit value; empty
    // for identity.
    static std::optional<std::vector<float>> transfer_table(const FilterPrimitive& function) {
        // An absent type is an empty string, so it falls to the final branch and returns nothing.
        // The caller treats that case as identity.
        const std::string_view type = trim_xml_space(function.get("type").value_or(""));
        const auto number = [&](std::string_view name, double fallback) {
            const auto text = function.get(name);
            const auto value = text ? parse_number(*text) : std::nullopt;
            return value && std::isfinite(*value) ? *value : fallback;
        };
        std::vector<double> values;
        if (const auto text = function.get("tableValues")) {
            if (auto parsed = numbers(*text)) values = std::move(*parsed);
        }
        std::function<double(double)> f;
        if (type == "table") {
            // An empty tableValues list means identity for both table and discrete.
            if (values.empty()) return std::vector<float>();
            const std::size_t n = values.size() - 1;
            // This interpolates linearly between n + 1 evenly spaced values. For example, with {0,
            // 1, 0} and c = 0.75, n = 2 and k = 1, so the result is 1 + (0.75 − 0.5) × 2 × (0 − 1)
            // = 0.5. Clamping k to n − 1 keeps c = 1 on the last segment.
            f = [values, n](double c) {
                if (n == 0) return values[0];
                const std::size_t k = std::min(std::size_t(c * double(n)), n - 1);
                return values[k] + (c - double(k) / double(n)) * double(n) * (values[k + 1] - values[k]);
            };
        } else if (type == "discrete") {
            if (values.empty()) return std::vector<float>();
            const std::size_t n = values.size();
            // This picks one of n equal bands. For example, with {0, 1}, c = 0.5 gives index 1,
            // and c = 1 also gives index 1 after the clamp.
            f = [values, n](double c) { return values[std::min(std::size_t(c * double(n)), n - 1)]; };
        } else if (type == "linear") {
            const double slope = number("slope", 1), intercept = number("intercept", 0);
            f = [=](double c) { return slope * c + intercept; };
        } else if (type == "gamma") {
            const double amplitude = number("amplitude", 1), exponent = number("exponent", 1),
                         offset = number("offset", 0);
            f = [=](double c) { return amplitude * std::pow(c, exponent) + offset; };
        } else if (type == "identity") {
            return std::vector<float>();
        } else {
            return std::nullopt;
        }
        std::vector<float> table(256);
        // Outputs are clamped to 0..1, so an intercept or offset pushing past 1 saturates.
        for (int i = 0; i < 256; ++i) table[std::size_t(i)] = float(std::clamp(f(i / 255.0), 0.0, 1.0));
        return table;
    }

    bool component_transfer(int in, const FilterPrimitive& p) {
        EffectStep step;
        step.kind = Kind::table;
        step.inputs = {in};
        static constexpr std::string_view names[4] = {"feFuncR", "feFuncG", "feFuncB", "feFuncA"};
        // Children with other names are skipped. A second function for the same channel replaces
        // the first, and a primitive with no functions still pushes a table step that changes
        // nothing.
        for (const FilterPrimitive& function : p.children) {
            const auto channel = std::ranges::find(names, function.name);
            if (channel == std::end(names)) continue;
            auto table = transfer_table(function);
            // An unknown type is an error in the function, which then does nothing.
            step.tables[std::size_t(channel - std::begin(names))] = table ? std::move(*table) : std::vector<float>();
        }
        last_ = push(std::move(step));
        return true;
    }

    bool add(const FilterPrimitive& p) {
        // The filter's default is reapplied for each primitive, because the previous primitive may
        // have changed current_linear_. Any value other than the three names keeps the default.
        current_linear_ = space_.linear_rgb;
        if (const auto space = p.get("color-interpolation-filters")) {
            const std::string_view value = trim_xml_space(*space);
            if (value == "sRGB" || value == "auto") current_linear_ = false;
            if (value == "linearRGB") current_linear_ = true;
        }
        // feFlood and feMerge ignore `in`, so no conversion step is pushed for them. A merge
        // converts each of its own inputs instead.
        const int in = p.name == "feFlood" || p.name == "feMerge" ? EffectStep::kSourceGraphic : in_space(input(p.get("in")));
        if (p.name == "feGaussianBlur") return blur(in, p.get("stdDeviation").value_or("0"), p);
        if (p.name == "feOffset") {
            const double dx = number_or(p, "dx", 0), dy = number_or(p, "dy", 0);
            if (number_error_) return fail(FilterGraph::Outcome::undrawn, "an offset that is not a number");
            return offset(in, dx, dy);
        }
        if (p.name == "feFlood") {
            last_ = push(flood_step(flood_color(p)));
            return true;
        }
        if (p.name == "feMerge") {
            EffectStep step;
            step.kind = Kind::merge;
            // Each merge input is resolved and converted separately. An empty `in` on a merge node
            // falls back to the previous output.
            for (const std::string& name : p.merge_inputs) step.inputs.push_back(in_space(input(name)));
            if (step.inputs.empty()) {
                // A merge with no nodes pushes a transparent flood, because a merge step with no
                // inputs has nothing to draw.
                last_ = push(flood_step({0, 0, 0, 0}));
                return true;
            }
            last_ = push(std::move(step));
            return true;
        }
        if (p.name == "feComposite") {
            // `in2` is resolved after `in`, so a conversion step for `in` comes first when both
            // need one.
            const int in2 = in_space(input(p.get("in2")));
            const std::string_view op = trim_xml_space(p.get("operator").value_or("over"));
            // These are the D2D1_COMPOSITE_MODE values for source-over, source-in, source-out,
            // source-atop and xor. The arithmetic operator has no match and is reported as
            // unsupported.
            static constexpr std::pair<std::string_view, std::uint32_t> modes[] = {
                {"over", 0}, {"in", 2}, {"out", 4}, {"atop", 6}, {"xor", 8}};
            const auto mode = std::ranges::find(modes, op, &std::pair<std::string_view, std::uint32_t>::first);
            if (mode == std::end(modes)) {
                return fail(FilterGraph::Outcome::unsupported, "a composite operator other than over, in, out, atop, xor");
            }
            EffectStep step;
            step.kind = Kind::composite;
            // The step draws inputs[1] onto inputs[0], so SVG's `in` is the source and `in2` the
            // destination.
            step.inputs = {in2, in};
            step.mode = mode->second;
            last_ = push(std::move(step));
            return true;
        }
        if (p.name == "feColorMatrix") return color_matrix(in, p);
        if (p.name == "feComponentTransfer") return component_transfer(in, p);
        if (p.name == "feDropShadow") {
            // stdDeviation defaults to 2 and dx, dy to 2. Both offsets are read before the blur,
            // so a bad number fails before any step is pushed.
            const auto deviation = p.get("stdDeviation").value_or("2");
            const double dx = number_or(p, "dx", 2), dy = number_or(p, "dy", 2);
            if (number_error_) return fail(FilterGraph::Outcome::undrawn, "a drop shadow offset that is not a number");
            if (!blur(in, deviation, p)) return false;
            // After a zero-deviation blur this is `in` itself, so the shadow is the source's shape
            // with sharp edges.
            const int blurred = last_;
            const int color = push(flood_step(flood_color(p)));
            EffectStep tinted;
            tinted.kind = Kind::composite;
            // The flood is drawn onto the blurred input in source-in mode, which keeps the shadow
            // colour only where the blur has alpha.
            tinted.inputs = {blurred, color};
            tinted.mode = 2;  // the colour inside the blurred alpha
            last_ = push(std::move(tinted));
            // offset always succeeds and moves `last_` onto the shifted shadow.
            offset(last_, dx, dy);
            EffectStep merged;
            merged.kind = Kind::merge;
            // The shadow goes first, so the original input is drawn over it.
            merged.inputs = {last_, in};
            last_ = push(std::move(merged));
            return true;
        }
        // Any other primitive name, including a misspelled one, stops the build as unsupported
        // rather than undrawn.
        return fail(FilterGraph::Outcome::unsupported, "the primitive " + p.name);
    }

    // This is a reference to the caller's space, which must stay alive while run() works.
    const FilterSpace& space_;
    double scale_x_ = 1, scale_y_ = 1, box_w_ = 1, box_h_ = 1;
    FilterGraph graph_;
    // Pairs of a name and a step index, in the order they were defined. A name can appear more
    // than once.
    std::vector<std::pair<std::string, int>> results_;
    // This is the output of the latest primitive. It starts at SourceGraphic so that the first
    // primitive has a default input.
    int last_ = EffectStep::kSourceGraphic;
    bool number_error_ = false;
    // Per step: whether its output is in linearRGB.
    std::vector<bool> linear_;
    // This is the working space of the primitive being added. add() sets it per primitive and
    // in_space() switches it briefly.
    bool current_linear_ = true;
    struct Conversion {
        int from;
        bool linear;
        int step;
    };
    // Each entry says which input was converted to which space and which step holds the result.
    std::vector<Conversion> conversions_;
};

}  // namespace

FilterGraph build_filter_graph(std::span<const FilterPrimitive> primitives, const FilterSpace& space) {
    // A fresh builder per call, so no results, conversions or error flags carry over between
    // filters.
    Builder builder(space);
    FilterGraph graph = builder.run(primitives);
    return graph;
}

}  // namespace tarnvik
