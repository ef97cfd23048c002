// Drawing a document: styles with inheritance, viewports, shapes, paints,
// group opacity, clip paths and use, onto premultiplied BGRA pixels.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cmath>
#include <functional>
#include <new>
#include <optional>

#include "document.h"
#include "geometry.h"
#include "raster.h"
#include "values.h"

namespace softd2d::engine {

// Only viewBox is checked: a value that parse_view_box rejects makes the attribute unacceptable,
// and any other name or value passes.
bool acceptable_attribute(std::string_view name, std::string_view value) {
    if (name == "viewBox") {
        double box[4];
        return parse_view_box(value, box);
    }
    return true;
}

namespace {

// Shared by all draws, set through set_image_decoder and loaded once per image element; while it
// is null, image elements draw nothing.
std::atomic<ImageDecoder> image_decoder{nullptr};

}  // namespace

void set_image_decoder(ImageDecoder decoder) noexcept { image_decoder.store(decoder); }

namespace {

// Bounds on hostile documents.
constexpr uint32_t max_depth = 256;          // elements deeper are not drawn
constexpr int max_use_depth = 32;            // use inside use inside use ...
constexpr std::size_t max_use_count = 20000; // use instances per draw
constexpr int max_layer_depth = 16;          // nested opacity or clip groups
constexpr int max_href_chain = 16;           // gradient href inheritance
constexpr std::size_t max_elements = 1'000'000;  // element instances drawn per draw
// Layers are canvas-sized; once a new one would push their total past this, with_layer draws its
// body straight onto the target instead.
constexpr std::size_t max_buffer_bytes = std::size_t{512} << 20;  // layers kept for one draw

// The computed style carried down the tree. compute_style copies the parent's style and then
// resets the fields under "Not inherited", so only the first group passes from parent to child.
// Fill starts as a color paint with Color's default value, and stroke starts as a default Paint.
struct Style {
    // Inherited.
    Paint fill = [] {
        Paint p;
        p.kind = PaintKind::color;
        return p;
    }();
    Paint stroke;
    float fill_opacity = 1, stroke_opacity = 1;
    bool fill_even_odd = false, clip_even_odd = false;
    Length stroke_width{1, Unit::user};
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miter_limit = 4;
    std::vector<Length> dashes;
    Length dash_offset;
    Color color;
    bool visible = true;
    // Not inherited.
    float opacity = 1;
    bool display = true;
    // A nested viewport clips unless this is visible (Direct2D knows visible
    // and hidden only).
    bool overflow_visible = false;
    std::string clip_path;
    Color stop_color;
    bool stop_color_current = false;  // currentColor: the stop's own color, once known
    float stop_opacity = 1;
};

float clamp_unit(double v) { return float(std::clamp(v, 0.0, 1.0)); }

// Opacity as a number or a percentage.
bool parse_opacity(std::string_view value, float& out) {
    // E.g. "50%" gives 0.5 and "1.7" gives 1. On a parse failure `out` is left as it was, so the
    // inherited or earlier value stays.
    value = trim(value);
    double v = 0;
    if (!value.empty() && value.back() == '%') {
        if (!parse_number(value.substr(0, value.size() - 1), v)) return false;
        v /= 100;
    } else if (!parse_number(value, v)) {
        return false;
    }
    out = clamp_unit(v);
    return true;
}

// "inherit" copies the parent's value. A value that fails to parse or is not one of the listed
// keywords leaves the field unchanged, so an earlier or inherited value survives. Negative stroke
// widths and miter limits below 1 are ignored. display has no inherit case: "inherit" there counts
// as shown, since only "none" hides.
void apply_property(Style& s, const Style& parent, std::string_view name, std::string_view value) {
    value = trim(value);
    const bool inherit = value == "inherit";
    if (name == "fill") {
        if (inherit) s.fill = parent.fill;
        else parse_paint(value, s.fill);
    } else if (name == "stroke") {
        if (inherit) s.stroke = parent.stroke;
        else parse_paint(value, s.stroke);
    } else if (name == "color") {
        if (inherit) s.color = parent.color;
        else parse_color(value, s.color);
    } else if (name == "fill-opacity") {
        if (inherit) s.fill_opacity = parent.fill_opacity;
        else parse_opacity(value, s.fill_opacity);
    } else if (name == "stroke-opacity") {
        if (inherit) s.stroke_opacity = parent.stroke_opacity;
        else parse_opacity(value, s.stroke_opacity);
    } else if (name == "opacity") {
        if (inherit) s.opacity = parent.opacity;
        else parse_opacity(value, s.opacity);
    } else if (name == "fill-rule") {
        if (inherit) s.fill_even_odd = parent.fill_even_odd;
        else if (value == "evenodd") s.fill_even_odd = true;
        else if (value == "nonzero") s.fill_even_odd = false;
    } else if (name == "clip-rule") {
        if (inherit) s.clip_even_odd = parent.clip_even_odd;
        else if (value == "evenodd") s.clip_even_odd = true;
        else if (value == "nonzero") s.clip_even_odd = false;
    } else if (name == "stroke-width") {
        Length l;
        if (inherit) s.stroke_width = parent.stroke_width;
        else if (parse_length(value, l) && l.value >= 0) s.stroke_width = l;
    } else if (name == "stroke-linecap") {
        if (inherit) s.cap = parent.cap;
        else if (value == "butt") s.cap = LineCap::butt;
        else if (value == "round") s.cap = LineCap::round;
        else if (value == "square") s.cap = LineCap::square;
    } else if (name == "stroke-linejoin") {
        if (inherit) s.join = parent.join;
        else if (value == "miter") s.join = LineJoin::miter;
        else if (value == "round") s.join = LineJoin::round;
        else if (value == "bevel") s.join = LineJoin::bevel;
    } else if (name == "stroke-miterlimit") {
        double v = 0;
        if (inherit) s.miter_limit = parent.miter_limit;
        else if (parse_number(value, v) && v >= 1) s.miter_limit = v;
    } else if (name == "stroke-dasharray") {
        std::vector<Length> list;
        if (inherit) s.dashes = parent.dashes;
        else if (value == "none") s.dashes.clear();
        else if (parse_length_list(value, list)) s.dashes = std::move(list);
    } else if (name == "stroke-dashoffset") {
        Length l;
        if (inherit) s.dash_offset = parent.dash_offset;
        else if (parse_length(value, l)) s.dash_offset = l;
    } else if (name == "overflow") {
        if (inherit) s.overflow_visible = parent.overflow_visible;
        else if (value == "visible") s.overflow_visible = true;
        else if (value == "hidden") s.overflow_visible = false;
    } else if (name == "display") {
        s.display = value != "none";
    } else if (name == "visibility") {
        if (inherit) s.visible = parent.visible;
        else if (value == "hidden" || value == "collapse") s.visible = false;
        else if (value == "visible") s.visible = true;
    } else if (name == "clip-path") {
        s.clip_path = std::string(url_id(value));
    } else if (name == "stop-color") {
        // The stop's own color may still change later in this element, so the currentColor case is
        // resolved in compute_style once every property has been applied.
        s.stop_color_current = value == "currentColor";
        if (!s.stop_color_current) parse_color(value, s.stop_color);
    } else if (name == "stop-opacity") {
        parse_opacity(value, s.stop_opacity);
    }
}

// The declarations of a style attribute, in order.
void apply_declarations(Style& s, const Style& parent, std::string_view text) {
    // Declarations are split on ';' and then on the first ':'. Names are lowercased (ASCII only),
    // values are trimmed and cut before "!important", and a declaration without a colon is
    // skipped. Because they apply in order, a later one overrides an earlier one; e.g. "FILL: red
    // !important; stroke" sets fill to red and skips "stroke".
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t semi = rest.find(';');
        const std::string_view decl = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        const std::size_t colon = decl.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name(trim(decl.substr(0, colon)));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        std::string_view value = trim(decl.substr(colon + 1));
        if (const std::size_t bang = value.find("!important"); bang != std::string_view::npos)
            value = trim(value.substr(0, bang));
        apply_property(s, parent, name, value);
    }
}

// Presentation attributes, then the style attribute, which wins.
Style compute_style(const Node& node, const Style& parent) {
    // Only the inherited fields keep the parent's values; the fields reset below start from their
    // initial values on every element.
    Style s = parent;
    s.opacity = 1;
    s.display = true;
    s.overflow_visible = false;
    s.clip_path.clear();
    s.stop_color = {};
    s.stop_color_current = false;
    s.stop_opacity = 1;
    const std::string* style = nullptr;
    // Attributes apply in document order, but the style attribute is held back to the end wherever
    // it stands, so its declarations override presentation attributes.
    for (const Attribute& a : node.attributes) {
        if (a.name == "style") style = &a.value;
        else apply_property(s, parent, a.name, a.value);
    }
    if (style) apply_declarations(s, parent, *style);
    // The element's own color, wherever it was given.
    if (s.stop_color_current) s.stop_color = s.color;
    return s;
}

struct Viewport {
    double width = 0, height = 0;
    // The reference for lengths on no single axis, such as r or stroke-width: e.g. a 300 x 400
    // viewport gives sqrt(125000), about 353.6.
    double diagonal() const { return std::sqrt((width * width + height * height) / 2); }
};

enum class Axis { x, y, other };

struct RGBA {
    float r = 0, g = 0, b = 0, a = 0;  // premultiplied
};

// A paint ready to sample at device pixel centres.
struct PaintSource {
    bool gradient = false;
    RGBA solid;
    bool radial = false;
    Matrix from_device;  // device to gradient space
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // linear
    double cx = 0, cy = 0, r = 0, fx = 0, fy = 0;  // radial
    int spread = 0;  // 0 pad, 1 reflect, 2 repeat
    std::vector<RGBA> lut;
    // An image: premultiplied BGRA, sampled bilinearly, scaled by `solid.a`.
    const std::string* image = nullptr;
    int image_width = 0, image_height = 0;

    // Bilinear sampling with pixel centres at +0.5. Clamping repeats the edge pixels outside the
    // picture. Bytes are read in BGRA order and returned as r, g, b, a. Because the bytes are
    // premultiplied, scaling all four channels by solid.a applies the opacity. image must be set,
    // with sizes above zero.
    RGBA sample(double px, double py) const {
        const Point p = from_device.apply({px, py});
        const double sx = std::clamp(p.x - 0.5, 0.0, double(image_width - 1));
        const double sy = std::clamp(p.y - 0.5, 0.0, double(image_height - 1));
        const int ix0 = int(sx), iy0 = int(sy);
        const int ix1 = std::min(ix0 + 1, image_width - 1), iy1 = std::min(iy0 + 1, image_height - 1);
        const double tx = sx - ix0, ty = sy - iy0;
        auto px_at = [&](int x, int y) {
            return reinterpret_cast<const uint8_t*>(image->data()) + (std::size_t(y) * image_width + x) * 4;
        };
        const uint8_t *a = px_at(ix0, iy0), *b = px_at(ix1, iy0), *c = px_at(ix0, iy1), *d = px_at(ix1, iy1);
        float out[4];
        for (int i = 0; i < 4; ++i)
            out[i] = float(((a[i] * (1 - tx) + b[i] * tx) * (1 - ty) + (c[i] * (1 - tx) + d[i] * tx) * ty) / 255.0 *
                           solid.a);
        return {out[2], out[1], out[0], out[3]};
    }

    RGBA at(double px, double py) const {
        if (image) return sample(px, py);
        if (!gradient) return solid;
        const Point p = from_device.apply({px, py});
        double t = 0;
        if (!radial) {
            // Linear: t is p's projection onto the x1-x2 line, 0 at x1 and 1 at x2; e.g. x1 = 0,
            // x2 = 10 and p.x = 5 give 0.5.
            const double dx = x2 - x1, dy = y2 - y1;
            t = ((p.x - x1) * dx + (p.y - y1) * dy) / (dx * dx + dy * dy);
        } else {
            // Radial: t solves |p - f - t(c - f)| = t r, the circle swept from the focus (radius
            // 0) to the outer circle, which is a quadratic a t^2 - 2 b t + c = 0. With the focus
            // on the centre, a = -r^2 and b = 0, so t = distance / r. When a is near 0 (focus on
            // the circle) the equation is linear, t = c / 2b.
            const double cdx = cx - fx, cdy = cy - fy, pdx = p.x - fx, pdy = p.y - fy;
            const double a = cdx * cdx + cdy * cdy - r * r;
            const double b = pdx * cdx + pdy * cdy;
            const double c = pdx * pdx + pdy * pdy;
            if (std::abs(a) < 1e-12) t = b != 0 ? c / (2 * b) : 0;
            else t = (b - std::sqrt(std::max(0.0, b * b - a * c))) / a;
        }
        if (!std::isfinite(t)) t = 0;
        // Repeat: t = 1.3 gives 0.3. Reflect: t = 1.3 gives 0.7 and t = -0.4 gives 0.4. Pad: the
        // clamp below does the work.
        if (spread == 2) t -= std::floor(t);
        else if (spread == 1) {
            t = std::fmod(std::abs(t), 2.0);
            if (t > 1) t = 2 - t;
        }
        t = std::clamp(t, 0.0, 1.0);
        // Rounds t to the nearest table entry; e.g. t = 0.5 with 1024 entries gives 511.5 + 0.5,
        // so index 512. The table is never empty here, since gradient either fills it or turns the
        // source solid.
        return lut[static_cast<std::size_t>(t * (lut.size() - 1) + 0.5)];
    }
};

RGBA premultiply(const Color& c, float opacity) {
    // Opacity scales the color's own alpha, clamped to 0..1, and the channels are then multiplied
    // by that alpha.
    const float a = std::clamp(c.a * opacity, 0.0f, 1.0f);
    return {c.r * a, c.g * a, c.b * a, a};
}

// A pixel area, x0..x1 and y0..y1 exclusive of the ends.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A clip's coverage, 0..1 per device pixel, kept over the box it can reach
// and 0 outside it. An inactive mask clips nothing.
struct Mask {
    bool active = false;
    int x0 = 0, y0 = 0, width = 0, height = 0;
    std::vector<float> values;  // rows of `width`

    bool clips() const { return active; }
    float at(int x, int y) const {
        x -= x0, y -= y0;
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return values[std::size_t(y) * width + x];
    }
    // A clip that lets nothing through.
    static Mask nothing() {
        Mask m;
        m.active = true;
        return m;
    }
    // The union with a coverage, as overlapping clip shapes combine.
    void unite(const Coverage& cov) {
        if (cov.empty()) return;
        // A mask of zero width or height has no box yet and takes the coverage's box as it is.
        const int nx0 = width > 0 ? std::min(x0, cov.x0) : cov.x0;
        const int ny0 = height > 0 ? std::min(y0, cov.y0) : cov.y0;
        const int nx1 = width > 0 ? std::max(x0 + width, cov.x0 + cov.width) : cov.x0 + cov.width;
        const int ny1 = height > 0 ? std::max(y0 + height, cov.y0 + cov.height) : cov.y0 + cov.height;
        if (nx0 != x0 || ny0 != y0 || nx1 - nx0 != width || ny1 - ny0 != height) {
            std::vector<float> grown(std::size_t(nx1 - nx0) * (ny1 - ny0), 0.0f);
            for (int y = 0; y < height; ++y)
                std::copy_n(&values[std::size_t(y) * width], width,
                            &grown[std::size_t(y + y0 - ny0) * (nx1 - nx0) + (x0 - nx0)]);
            values.swap(grown);
            x0 = nx0, y0 = ny0, width = nx1 - nx0, height = ny1 - ny0;
        }
        for (int y = 0; y < cov.height; ++y) {
            float* d = &values[std::size_t(y + cov.y0 - y0) * width + (cov.x0 - x0)];
            const float* v = cov.row(y);
            for (int x = 0; x < cov.width; ++x) d[x] = d[x] + v[x] - d[x] * v[x];
        }
    }
};

// Walks the document once per draw, carrying the transform, the computed style and a stack of
// viewports that percentages resolve against. Every step charges one WorkBudget sized by
// draw_work_limit. Opacity and clips go through with_layer, which reuses one canvas-sized layer
// per nesting depth. Shapes are flattened, rasterized and composited onto whatever canvas is
// current.
class Renderer {
public:
    Renderer(const Document& document, const Canvas& canvas)
        : doc_(document), target_(canvas), budget_(draw_work_limit(canvas.width, canvas.height)) {}

    const WorkBudget& budget() const { return budget_; }

    // The outer viewport is pushed once and stays for the whole draw. The root's width and height
    // default to 100% of it, so width="50%" in a 200-wide viewport gives 100.
    void draw(float viewport_width, float viewport_height) {
        const Node& root = doc_.nodes[doc_.root];
        Style style = compute_style(root, Style{});
        if (!style.display) return;
        const Viewport outer{viewport_width, viewport_height};
        viewports_.push_back(outer);
        Length w{100, Unit::percent}, h{100, Unit::percent};
        if (const auto* v = root.find("width")) parse_length(*v, w);
        if (const auto* v = root.find("height")) parse_length(*v, h);
        const double width = w.resolve(outer.width), height = h.resolve(outer.height);
        draw_viewport(doc_.root, root, style, Matrix{}, 0, 0, width, height, target_, 0);
    }

private:
    // Styling an element and reading its geometry: its attributes' text is
    // parsed again for every instance, at a few units per byte.
    static uint64_t node_cost(const Node& node) {
        uint64_t text = 0;
        for (const Attribute& a : node.attributes) text += a.name.size() + a.value.size();
        return 16 + 4 * text;
    }

    FlattenOptions options() {
        FlattenOptions o;
        o.budget = &budget_;
        return o;
    }

    // A missing or unparsable attribute gives `fallback`; percentages resolve against the
    // innermost viewport on the given axis.
    double length(const Node& node, std::string_view name, Axis axis, double fallback) const {
        const std::string* v = node.find(name);
        Length l;
        if (!v || !parse_length(*v, l)) return fallback;
        return l.resolve(reference(axis));
    }

    double reference(Axis axis) const {
        const Viewport& vp = viewports_.back();
        return axis == Axis::x ? vp.width : axis == Axis::y ? vp.height : vp.diagonal();
    }

    // An svg element's viewport at x, y, width x height of the parent's user space.
    void draw_viewport(uint32_t index, const Node& node, const Style& style, const Matrix& ctm,
                       double x, double y, double width, double height, const Canvas& canvas,
                       uint32_t depth) {
        // NaN or non-positive sizes skip the viewport and all its children.
        if (!(width > 0) || !(height > 0)) return;
        // Without a usable viewBox the content is only moved to x, y, and percentages inside
        // resolve against width and height.
        Matrix inner = ctm * Matrix::translate(x, y);
        Viewport vp{width, height};
        if (const auto* v = node.find("viewBox")) {
            double box[4];
            if (parse_view_box(*v, box)) {
                if (box[2] == 0 || box[3] == 0) return;  // a zero viewBox disables rendering
                AspectRatio ratio;
                if (const auto* r = node.find("preserveAspectRatio")) parse_aspect_ratio(*r, ratio);
                inner = ctm * view_box_transform(box, ratio, x, y, width, height);
                // Percentages inside now resolve against the viewBox's size, not against the box
                // it is fitted into.
                vp = {box[2], box[3]};
            }
        }
        // Overflow is hidden but where a nested viewport shows it: clip to
        // the viewport unless it covers the canvas.
        Path clip;
        add_rect(clip, x, y, width, height, 0, 0);
        // The root never shows its overflow. Skipping the clip when the rectangle already covers
        // the canvas saves rasterizing a canvas-sized mask.
        const bool shows_overflow = index != doc_.root && style.overflow_visible;
        const bool needs_clip = !shows_overflow && !covers_canvas(clip, ctm, canvas);
        // Pushed only after x, y, width and height were resolved in the parent's viewport, and
        // popped after the children, who resolve theirs against this one.
        viewports_.push_back(vp);
        with_layer(style.opacity, needs_clip ? mask_of(clip, ctm, false) : Mask{}, canvas,
                   [&](const Canvas& c) { draw_children(index, inner, style, c, depth); });
        viewports_.pop_back();
    }

    bool covers_canvas(const Path& rect, const Matrix& ctm, const Canvas& canvas) const {
        // Only transforms without rotation or skew are tested; any other transform gets a clip.
        // Both transformed corners together must reach at or past every canvas edge.
        if (ctm.b != 0 || ctm.c != 0) return false;
        const Point a = ctm.apply(rect.points[0]), b = ctm.apply(rect.points[2]);
        return std::min(a.x, b.x) <= 0 && std::min(a.y, b.y) <= 0 &&
               std::max(a.x, b.x) >= canvas.width && std::max(a.y, b.y) >= canvas.height;
    }

    void draw_children(uint32_t index, const Matrix& ctm, const Style& style, const Canvas& canvas,
                       uint32_t depth) {
        for (uint32_t child = doc_.nodes[index].first_child; child != no_node;
             child = doc_.nodes[child].next_sibling)
            draw_node(child, ctm, style, canvas, depth + 1);
    }

    void draw_node(uint32_t index, const Matrix& parent_ctm, const Style& parent_style,
                   const Canvas& canvas, uint32_t depth) {
        // The depth test comes first, so elements too deep are not counted against max_elements.
        if (depth > max_depth || ++elements_ > max_elements) return;
        const Node& node = doc_.nodes[index];
        if (!budget_.spend(node_cost(node))) return;
        const std::string& name = node.name;
        const bool group = name == "g", use = name == "use", svg = name == "svg", image = name == "image";
        const bool shape = name == "path" || name == "rect" || name == "circle" ||
                           name == "ellipse" || name == "line" || name == "polyline" ||
                           name == "polygon";
        // Any other element, such as defs, clipPath or a gradient, is skipped with its whole
        // subtree; their content is reached only through use, clip-path or a paint reference.
        if (!group && !use && !svg && !shape && !image) return;
        const Style style = compute_style(node, parent_style);
        if (!style.display) return;
        Matrix ctm = parent_ctm;
        // For an svg element, x, y and viewBox place its content, so a transform attribute on it
        // is not read.
        if (!svg) {
            if (const auto* t = node.find("transform")) {
                Matrix m;
                if (parse_transform(*t, m)) ctm = parent_ctm * m;
            }
        }
        if (svg) {
            draw_viewport(index, node, style, ctm, length(node, "x", Axis::x, 0),
                          length(node, "y", Axis::y, 0),
                          length(node, "width", Axis::x, reference(Axis::x)),
                          length(node, "height", Axis::y, reference(Axis::y)), canvas, depth);
            return;
        }
        if (use) {
            draw_use(index, node, style, ctm, canvas, depth);
            return;
        }
        Mask clip = clip_mask(style, index, ctm);
        if (group) {
            with_layer(style.opacity, std::move(clip), canvas,
                       [&](const Canvas& c) { draw_children(index, ctm, style, c, depth); });
            return;
        }
        // Groups do not check visibility, so a visible child of a hidden group still draws.
        if (!style.visible) return;
        if (image) {
            draw_image(node, style, ctm, clip.clips() ? &clip : nullptr, canvas);
            return;
        }
        Path path;
        if (!shape_path(node, path)) return;
        const bool fill = style.fill.kind != PaintKind::none;
        const bool stroke = style.stroke.kind != PaintKind::none;
        // With both fill and stroke under group-like opacity, a layer keeps the fill from showing
        // through where the stroke overlaps it. Otherwise the opacity is folded into each paint's
        // alpha, and the clip is applied per pixel in composite.
        if (fill && stroke && style.opacity < 1) {
            with_layer(style.opacity, std::move(clip), canvas, [&](const Canvas& c) {
                paint_shape(index, path, style, ctm, 1, nullptr, c);
            });
            return;
        }
        paint_shape(index, path, style, ctm, style.opacity, clip.clips() ? &clip : nullptr, canvas);
    }

    void draw_use(uint32_t index, const Node& node, const Style& style, const Matrix& ctm,
                  const Canvas& canvas, uint32_t depth) {
        const std::string* href = node.find("href");
        if (!href) href = node.find("xlink:href");
        if (!href) return;
        const auto it = doc_.ids.find(std::string(href_id(*href)));
        if (it == doc_.ids.end()) return;
        const uint32_t target = it->second;
        // Cut cycles (the target holds this use, or is being instantiated
        // already) and runaway chains.
        if (use_stack_.size() >= std::size_t(max_use_depth) || ++use_count_ > max_use_count) return;
        if (std::find(use_stack_.begin(), use_stack_.end(), target) != use_stack_.end()) return;
        // Walks from this use up to the root, so a target that contains this use is never drawn.
        for (uint32_t a = index; a != no_node; a = doc_.nodes[a].parent)
            if (a == target) return;
        // The use's x and y are applied after its own transform, inside ctm.
        const Matrix inner = ctm * Matrix::translate(length(node, "x", Axis::x, 0),
                                                     length(node, "y", Axis::y, 0));
        Mask clip = clip_mask(style, index, ctm);
        use_stack_.push_back(target);
        with_layer(style.opacity, std::move(clip), canvas, [&](const Canvas& c) {
            const Node& t = doc_.nodes[target];
            // An svg target gets the use's width and height when given, and its own otherwise. Its
            // style is computed with the use's style as parent.
            if (t.name == "svg" && (node.find("width") || node.find("height"))) {
                const Style ts = compute_style(t, style);
                if (!ts.display) return;
                draw_viewport(target, t, ts, inner, length(t, "x", Axis::x, 0), length(t, "y", Axis::y, 0),
                              length(node, "width", Axis::x, length(t, "width", Axis::x, reference(Axis::x))),
                              length(node, "height", Axis::y, length(t, "height", Axis::y, reference(Axis::y))),
                              c, depth + 1);
                return;
            }
            // The target is drawn as a child of the use, inheriting from the use's style and not
            // from its own ancestors, with its own transform applied on top of inner.
            draw_node(target, inner, style, c, depth + 1);
        });
        use_stack_.pop_back();
    }

    // An image from a data: URI, fitted into its box by preserveAspectRatio.
    void draw_image(const Node& node, const Style& style, const Matrix& ctm, const Mask* clip,
                    const Canvas& canvas) {
        // Needs a decoder and an href; the decoder must give exactly width * height * 4 bytes with
        // both sizes above zero, or nothing is drawn.
        const ImageDecoder decoder = image_decoder.load();
        const std::string* href = node.find("href");
        if (!href) href = node.find("xlink:href");
        if (!decoder || !href) return;
        std::string bytes;
        if (!decode_data_uri(*href, bytes)) return;
        PaintSource source;
        std::string pixels;
        if (!decoder(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pixels, source.image_width,
                     source.image_height) ||
            source.image_width <= 0 || source.image_height <= 0 ||
            pixels.size() != std::size_t(source.image_width) * source.image_height * 4)
            return;
        const double x = length(node, "x", Axis::x, 0), y = length(node, "y", Axis::y, 0);
        // A missing width or height takes the picture's own size in pixels.
        const double w = length(node, "width", Axis::x, source.image_width);
        const double h = length(node, "height", Axis::y, source.image_height);
        if (!(w > 0) || !(h > 0)) return;
        AspectRatio ratio;
        if (const auto* r = node.find("preserveAspectRatio")) parse_aspect_ratio(*r, ratio);
        const double box[4] = {0, 0, double(source.image_width), double(source.image_height)};
        // Maps the picture's pixel grid into the element's box through preserveAspectRatio; its
        // inverse then takes device pixels back to picture pixels for sampling.
        const Matrix placement = ctm * view_box_transform(box, ratio, x, y, w, h);
        const auto inverse = placement.inverse();
        if (!inverse) return;
        source.image = &pixels;
        source.from_device = *inverse;
        // The element's opacity travels in solid.a, which sample multiplies into every channel.
        source.solid.a = style.opacity;
        // The picture's own rectangle, cut to the element's box when sliced.
        Path area;
        add_rect(area, 0, 0, box[2], box[3], 0, 0);
        auto contours = flatten(area, placement, options());
        // With slice the picture overflows its box. box_mask limits it to the box and multiplies
        // in the element's clip, which at reads as 0 wherever that clip is absent.
        if (ratio.slice) {
            Mask box_mask = mask_of([&] {
                Path p;
                add_rect(p, x, y, w, h, 0, 0);
                return p;
            }(), ctm, false);
            if (clip)
                for (int row = 0; row < box_mask.height; ++row)
                    for (int column = 0; column < box_mask.width; ++column)
                        box_mask.values[std::size_t(row) * box_mask.width + column] *=
                            clip->at(column + box_mask.x0, row + box_mask.y0);
            // pixels and source are locals, so compositing must finish before this function
            // returns.
            composite(rasterize(contours, false, canvas.width, canvas.height, &budget_), source, &box_mask, canvas);
            return;
        }
        composite(rasterize(contours, false, canvas.width, canvas.height, &budget_), source, clip, canvas);
    }

    // data:[type][;base64],payload with a PNG or JPEG type; base64 only.
    static bool decode_data_uri(std::string_view uri, std::string& out) {
        // The text between "data:" and the first comma must start with a PNG or JPEG type and end
        // with ";base64".
        uri = trim(uri);
        if (!uri.starts_with("data:")) return false;
        const std::size_t comma = uri.find(',');
        if (comma == std::string_view::npos) return false;
        const std::string_view header = uri.substr(5, comma - 5);
        const bool png = header.starts_with("image/png"), jpeg = header.starts_with("image/jpeg") ||
                                                                  header.starts_with("image/jpg");
        if ((!png && !jpeg) || !header.ends_with(";base64")) return false;
        uint32_t bits = 0;
        int count = 0;
        // Each accepted character adds 6 bits, and a byte is emitted whenever 8 or more are
        // pending; e.g. "TWFu" gives 24 bits and 3 bytes. Both the standard and the URL alphabet
        // are accepted. count stays under 14, so only the low bits of `bits` are read and its
        // wrap-around loses nothing.
        for (const char c : uri.substr(comma + 1)) {
            int v;
            if (c >= 'A' && c <= 'Z') v = c - 'A';
            else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
            else if (c >= '0' && c <= '9') v = c - '0' + 52;
            else if (c == '+' || c == '-') v = 62;
            else if (c == '/' || c == '_') v = 63;
            else continue;  // padding and white space
            bits = bits << 6 | uint32_t(v);
            if ((count += 6) >= 8) {
                count -= 8;
                out += char((bits >> count) & 0xFF);
            }
        }
        // An empty payload counts as failure.
        return !out.empty();
    }

    bool shape_path(const Node& node, Path& path) const {
        const std::string& name = node.name;
        // Path data that stops on an error still keeps the commands before it.
        if (name == "path") {
            if (const auto* d = node.find("d")) parse_path_data(*d, path);
        } else if (name == "rect") {
            const double w = length(node, "width", Axis::x, 0), h = length(node, "height", Axis::y, 0);
            if (!(w > 0) || !(h > 0)) return false;
            // A missing or negative radius takes the other one, and two missing radii become 0
            // through the max below. E.g. only rx="4" gives ry = 4.
            double rx = length(node, "rx", Axis::x, -1), ry = length(node, "ry", Axis::y, -1);
            if (rx < 0) rx = ry;
            if (ry < 0) ry = rx;
            add_rect(path, length(node, "x", Axis::x, 0), length(node, "y", Axis::y, 0), w, h,
                     std::max(rx, 0.0), std::max(ry, 0.0));
        } else if (name == "circle") {
            // Resolved on Axis::other, so a percentage r is taken of the viewport's diagonal
            // reference.
            const double r = length(node, "r", Axis::other, 0);
            if (!(r > 0)) return false;
            add_ellipse(path, length(node, "cx", Axis::x, 0), length(node, "cy", Axis::y, 0), r, r);
        } else if (name == "ellipse") {
            const double rx = length(node, "rx", Axis::x, 0), ry = length(node, "ry", Axis::y, 0);
            if (!(rx > 0) || !(ry > 0)) return false;
            add_ellipse(path, length(node, "cx", Axis::x, 0), length(node, "cy", Axis::y, 0), rx, ry);
        } else if (name == "line") {
            path.move_to({length(node, "x1", Axis::x, 0), length(node, "y1", Axis::y, 0)});
            path.line_to({length(node, "x2", Axis::x, 0), length(node, "y2", Axis::y, 0)});
        } else if (name == "polyline" || name == "polygon") {
            if (const auto* p = node.find("points")) parse_points(*p, path, name == "polygon");
        }
        // False when nothing was added, including bad path data from its first command and sizes
        // that are not positive.
        return !path.empty();
    }

    void paint_shape(uint32_t index, const Path& path, const Style& style, const Matrix& ctm,
                     float opacity, const Mask* clip, const Canvas& canvas) {
        double bounds[4] = {0, 0, 0, 0};
        bool have_bounds = false;
        // The bounding box is computed at most once, on the first object-bounding-box gradient,
        // and shared by fill and stroke. A failed computation is tried again on the next call.
        auto bbox = [&]() -> const double* {
            if (!have_bounds) have_bounds = path_bounds(path, bounds, &budget_);
            return have_bounds ? bounds : nullptr;
        };
        (void)index;
        if (style.fill.kind != PaintKind::none) {
            PaintSource source;
            if (make_paint(style.fill, style, style.fill_opacity * opacity, ctm, bbox, source)) {
                FlattenOptions options = this->options();
                // The fill is flattened in device space, where curves lying wholly beyond a
                // one-pixel margin around the canvas become chords.
                options.cull = true;
                options.cull_width = canvas.width;
                options.cull_height = canvas.height;
                options.cull_margin = 1;
                const auto contours = flatten(path, ctm, options);
                composite(rasterize(contours, style.fill_even_odd, canvas.width, canvas.height, &budget_),
                          source, clip, canvas);
            }
        }
        if (style.stroke.kind != PaintKind::none) {
            StrokeStyle stroke;
            stroke.width = style.stroke_width.resolve(reference(Axis::other));
            // Returning here ends paint_shape; the fill has already been drawn.
            if (!(stroke.width > 0)) return;
            stroke.cap = style.cap;
            stroke.join = style.join;
            stroke.miter_limit = style.miter_limit;
            // Dash lengths and offset resolve against the diagonal reference, like the width.
            for (const Length& l : style.dashes) stroke.dashes.push_back(l.resolve(reference(Axis::other)));
            stroke.dash_offset = style.dash_offset.resolve(reference(Axis::other));
            const double scale = ctm.max_scale();
            if (!(scale > 0) || !std::isfinite(scale)) return;
            const float coverage = fine_dash_coverage(stroke, scale);
            if (!(coverage > 0)) return;
            PaintSource source;
            if (!make_paint(style.stroke, style, style.stroke_opacity * opacity * coverage, ctm, bbox, source))
                return;
            if (!stroke.dashes.empty()) cull_to_canvas(stroke, ctm, canvas);
            FlattenOptions options = this->options();
            // The stroke is built in user space and mapped through ctm afterwards, so a
            // non-uniform scale also shapes the stroke's width. The tolerance is divided by the
            // largest scale so the error stays near 0.25 device pixels; e.g. a scale of 4 gives
            // 0.0625 user units.
            options.tolerance = 0.25 / scale;
            const auto lines = flatten(path, Matrix{}, options);
            auto outline = stroke_outline(lines, stroke, 0.25 / scale, 2'000'000, &budget_);
            for (Polyline& c : outline)
                for (Point& p : c.points) p = ctm.apply(p);
            composite(rasterize(outline, false, canvas.width, canvas.height, &budget_), source, clip, canvas);
        }
    }

    // A dash pattern whose period is under a device pixel cannot show as dashes;
    // it draws as a solid stroke weakened by the share of the period that the
    // dashes (with their caps) cover. That share is returned, and the pattern
    // dropped; 1 for any other stroke.
    static float fine_dash_coverage(StrokeStyle& stroke, double scale) {
        if (stroke.dashes.empty()) return 1;
        double period = 0, on = 0;
        for (std::size_t i = 0; i < stroke.dashes.size(); ++i) {
            const double d = stroke.dashes[i];
            if (!(d >= 0) || !std::isfinite(d)) return 1;  // an invalid pattern draws solid
            period += d;
            // An odd count repeats the list, so each entry is a dash once and a gap once.
            if (stroke.dashes.size() % 2) on += d / 2;
            else if (i % 2 == 0) on += d;
        }
        if (!(period > 0) || period * scale >= 1) return 1;
        // Each dash's caps add a width to it; an odd list holds half a period's dashes.
        if (stroke.cap != LineCap::butt) on += double(stroke.dashes.size()) / 2 * stroke.width;
        stroke.dashes.clear();
        return float(std::min(on / period, 1.0));
    }

    // The user-space box beyond which no part of the stroke reaches the canvas.
    void cull_to_canvas(StrokeStyle& stroke, const Matrix& ctm, const Canvas& canvas) const {
        // The canvas grown by one pixel on each side is taken back into user space, and the box of
        // its four corners is then padded by the stroke's reach.
        const auto inverse = ctm.inverse();
        if (!inverse) return;
        const Point corners[4] = {inverse->apply({-1, -1}), inverse->apply({canvas.width + 1.0, -1}),
                                  inverse->apply({-1, canvas.height + 1.0}),
                                  inverse->apply({canvas.width + 1.0, canvas.height + 1.0})};
        // Joins reach out to the miter limit, square caps to half the diagonal.
        const double reach = stroke.width / 2 * std::max(stroke.miter_limit, 1.5);
        double box[4] = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
        for (const Point& p : corners) {
            box[0] = std::min(box[0], p.x), box[1] = std::min(box[1], p.y);
            box[2] = std::max(box[2], p.x), box[3] = std::max(box[3], p.y);
        }
        // A transform so small in scale that the box goes infinite leaves culling off.
        if (!std::isfinite(box[0] - reach) || !std::isfinite(box[2] + reach) || !std::isfinite(box[1] - reach) ||
            !std::isfinite(box[3] + reach))
            return;
        stroke.cull_box[0] = box[0] - reach;
        stroke.cull_box[1] = box[1] - reach;
        stroke.cull_box[2] = box[2] + reach;
        stroke.cull_box[3] = box[3] + reach;
        stroke.cull = true;
    }

    // Straight colour of a paint that is not a gradient.
    static bool solid_color(PaintKind kind, const Color& color, const Style& style, Color& out) {
        if (kind == PaintKind::color) out = color;
        else if (kind == PaintKind::current_color) out = style.color;
        else return false;
        return true;
    }

    // A solid paint with zero alpha fails, so nothing is composited. For a url paint, bbox is
    // invoked only here, when the target is looked up. A missing target or a gradient that fails
    // falls back to the paint's fallback color, if it has one.
    template <typename BBox>
    bool make_paint(const Paint& paint, const Style& style, float opacity, const Matrix& ctm,
                    BBox&& bbox, PaintSource& out) {
        Color c;
        if (solid_color(paint.kind, paint.color, style, c)) {
            out.solid = premultiply(c, opacity);
            return out.solid.a > 0;
        }
        if (paint.kind != PaintKind::url) return false;
        const auto it = doc_.ids.find(paint.id);
        if (it == doc_.ids.end() || !gradient(it->second, opacity, ctm, bbox(), out)) {
            if (!solid_color(paint.fallback, paint.fallback_color, style, c)) return false;
            // out is cleared before it takes the fallback color.
            out = {};
            out.solid = premultiply(c, opacity);
            return out.solid.a > 0;
        }
        return true;
    }

    // The first value of `name` along the href chain starting at `index`.
    const std::string* inherited(uint32_t index, std::string_view name) const {
        // E.g. a gradient with an href to another that alone sets x1 takes that x1. The walk stops
        // after 16 links, which also ends href cycles.
        for (int i = 0; i < max_href_chain && index != no_node; ++i) {
            const Node& n = doc_.nodes[index];
            if (const auto* v = n.find(name)) return v;
            index = next_in_chain(n);
        }
        return nullptr;
    }

    uint32_t next_in_chain(const Node& n) const {
        const std::string* href = n.find("href");
        if (!href) href = n.find("xlink:href");
        if (!href) return no_node;
        const auto it = doc_.ids.find(std::string(href_id(*href)));
        if (it == doc_.ids.end()) return no_node;
        const std::string& name = doc_.nodes[it->second].name;
        // Only gradient targets continue the chain; an href to anything else ends it.
        return name == "linearGradient" || name == "radialGradient" ? it->second : no_node;
    }

    // An element's style as its place in the document gives it: computed down
    // from the root through its ancestors.
    Style own_style(uint32_t index) {
        std::vector<uint32_t> chain;
        for (uint32_t a = index; a != no_node && chain.size() <= max_depth; a = doc_.nodes[a].parent)
            chain.push_back(a);
        Style style;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            budget_.spend(node_cost(doc_.nodes[*it]));
            style = compute_style(doc_.nodes[*it], style);
        }
        return style;
    }

    bool gradient(uint32_t index, float opacity, const Matrix& ctm,
                  const double* bbox, PaintSource& out) {
        const Node& node = doc_.nodes[index];
        const bool radial = node.name == "radialGradient";
        if (!radial && node.name != "linearGradient") return false;
        // Stops from the first gradient in the chain that has any.
        struct Stop {
            double offset;
            Color color;
        };
        std::vector<Stop> stops;
        uint32_t holder = index;
        // Stops come from the first gradient in the chain that has any stop children that pass the
        // budget check.
        for (int i = 0; i < max_href_chain && holder != no_node && stops.empty(); ++i) {
            // Stops inherit from their own ancestors, not from the painted shape.
            const Style holder_style = own_style(holder);
            for (uint32_t s = doc_.nodes[holder].first_child; s != no_node; s = doc_.nodes[s].next_sibling) {
                const Node& stop = doc_.nodes[s];
                if (stop.name != "stop" || !budget_.spend(node_cost(stop))) continue;
                Style st = compute_style(stop, holder_style);
                double offset = 0;
                if (const auto* o = stop.find("offset")) {
                    std::string_view v = trim(*o);
                    const bool percent = !v.empty() && v.back() == '%';
                    if (percent) v.remove_suffix(1);
                    // "50%" gives 0.5 and a plain number is taken as it is; a missing or
                    // unparsable offset stays 0.
                    if (parse_number(v, offset) && percent) offset /= 100;
                }
                offset = std::clamp(offset, 0.0, 1.0);
                // Offsets never go backwards: 0.6 followed by 0.4 makes the second 0.6.
                if (!stops.empty()) offset = std::max(offset, stops.back().offset);
                Color c = st.stop_color;
                // stop-opacity scales the stop color's own alpha.
                c.a *= st.stop_opacity;
                stops.push_back({offset, c});
            }
            holder = next_in_chain(doc_.nodes[holder]);
        }
        if (stops.empty()) return false;

        const std::string* units = inherited(index, "gradientUnits");
        // Without gradientUnits, object bounding box units apply. They need a box of positive
        // width and height, or the gradient fails and the paint's fallback is used.
        const bool object_box = !units || *units != "userSpaceOnUse";
        Matrix space = ctm;
        if (object_box) {
            if (!bbox || !(bbox[2] > bbox[0]) || !(bbox[3] > bbox[1])) return false;
            // Maps the unit square onto the box; e.g. box (10, 20, 110, 70) gives Matrix{100, 0,
            // 0, 50, 10, 20}, which takes (0.5, 0.5) to (60, 45).
            space = ctm * Matrix{bbox[2] - bbox[0], 0, 0, bbox[3] - bbox[1], bbox[0], bbox[1]};
        }
        if (const auto* t = inherited(index, "gradientTransform")) {
            Matrix m;
            if (parse_transform(*t, m)) space = space * m;
        }
        // In box units, percentages become fractions ("50%" is 0.5) and other units count as plain
        // numbers; in user space, lengths resolve against the viewport. A missing value falls back
        // to the given fraction of the box or of the viewport reference.
        auto coordinate = [&](std::string_view name, Axis axis, double fallback_fraction) {
            const std::string* v = inherited(index, name);
            Length l;
            if (!v || !parse_length(*v, l)) {
                return object_box ? fallback_fraction : fallback_fraction * reference(axis);
            }
            if (object_box) return l.unit == Unit::percent ? l.value / 100 : l.value;
            return l.resolve(reference(axis));
        };
        const auto inverse = space.inverse();
        if (!inverse) return false;
        out = {};
        out.gradient = true;
        out.radial = radial;
        out.from_device = *inverse;
        if (const auto* s = inherited(index, "spreadMethod"))
            out.spread = *s == "reflect" ? 1 : *s == "repeat" ? 2 : 0;
        bool degenerate = false;
        if (radial) {
            out.cx = coordinate("cx", Axis::x, 0.5);
            out.cy = coordinate("cy", Axis::y, 0.5);
            out.r = coordinate("r", Axis::other, 0.5);
            out.fx = inherited(index, "fx") ? coordinate("fx", Axis::x, 0.5) : out.cx;
            out.fy = inherited(index, "fy") ? coordinate("fy", Axis::y, 0.5) : out.cy;
            degenerate = !(out.r > 0);
            // A focus outside the circle is moved onto it (just inside).
            const double dx = out.fx - out.cx, dy = out.fy - out.cy, d = std::hypot(dx, dy);
            // E.g. centre (0.5, 0.5), r = 0.5 and focus (1.5, 0.5): d = 1, so the focus moves to
            // (0.9995, 0.5).
            if (d > out.r * 0.999 && d > 0) {
                out.fx = out.cx + dx * out.r * 0.999 / d;
                out.fy = out.cy + dy * out.r * 0.999 / d;
            }
        } else {
            out.x1 = coordinate("x1", Axis::x, 0);
            out.y1 = coordinate("y1", Axis::y, 0);
            out.x2 = coordinate("x2", Axis::x, 1);
            out.y2 = coordinate("y2", Axis::y, 0);
            degenerate = out.x1 == out.x2 && out.y1 == out.y2;
        }
        // A radius that is not positive, coinciding endpoints, or a single stop paint the last
        // stop's color as a solid.
        if (degenerate || stops.size() == 1) {
            // Painted with the last stop's colour.
            out.gradient = false;
            out.solid = premultiply(stops.back().color, opacity);
            return true;
        }
        out.lut.resize(1024);
        budget_.spend(out.lut.size());
        // Entry i holds t = i / 1023. k moves forward while the next stop lies before t, so
        // stops[k] is the last one at or before t.
        std::size_t k = 0;  // t only grows: the stop before it only moves on
        for (std::size_t i = 0; i < out.lut.size(); ++i) {
            const double t = double(i) / (out.lut.size() - 1);
            while (k + 1 < stops.size() && stops[k + 1].offset < t) ++k;
            Color c;
            if (t <= stops.front().offset) {
                c = stops.front().color;
            } else if (k + 1 >= stops.size() || t >= stops.back().offset) {
                // Several stops at the last offset: what lies beyond takes the last.
                c = stops.back().color;
            } else {
                const Stop& a = stops[k];
                const Stop& b = stops[k + 1];
                const double span = b.offset - a.offset;
                // Two stops at the same offset give f = 1, which takes the later stop's color.
                const float f = span > 0 ? float((t - a.offset) / span) : 1.0f;
                c = {a.color.r + (b.color.r - a.color.r) * f, a.color.g + (b.color.g - a.color.g) * f,
                     a.color.b + (b.color.b - a.color.b) * f, a.color.a + (b.color.a - a.color.a) * f};
            }
            out.lut[i] = premultiply(c, opacity);
        }
        return true;
    }

    // Coverage of the element's clip-path, or empty when it has none.
    Mask clip_mask(const Style& style, uint32_t element, const Matrix& ctm) {
        if (style.clip_path.empty()) return {};
        const auto it = doc_.ids.find(style.clip_path);
        if (it == doc_.ids.end()) return {};
        const uint32_t clip_index = it->second;
        const Node& clip = doc_.nodes[clip_index];
        if (clip.name != "clipPath") return {};
        // Clip children inherit through the clip element from the clipped element's style.
        const Style clip_style = compute_style(clip, style);
        Matrix space = ctm;
        if (const auto* t = clip.find("transform")) {
            Matrix m;
            if (parse_transform(*t, m)) space = space * m;
        }
        if (const auto* units = clip.find("clipPathUnits"); units && *units == "objectBoundingBox") {
            double box[4];
            if (!element_bounds(element, box, 0)) return Mask::nothing();
            space = space * Matrix{box[2] - box[0], 0, 0, box[3] - box[1], box[0], box[1]};
        }
        Mask mask = Mask::nothing();
        for (uint32_t c = clip.first_child; c != no_node; c = doc_.nodes[c].next_sibling) {
            // Once the budget is out, the remaining children are left out, so the clip lets less
            // through.
            if (budget_.exhausted()) break;
            uint32_t shape_index = c;
            Matrix m = space;
            const Node* child = &doc_.nodes[c];
            budget_.spend(node_cost(*child));
            Style cs = compute_style(*child, clip_style);
            if (!cs.display || !cs.visible) continue;
            if (const auto* t = child->find("transform")) {
                Matrix tm;
                if (parse_transform(*t, tm)) m = m * tm;
            }
            // A use child is followed one level: its x and y come after its own transform, then
            // the target's transform. A target that is not a shape gives no path and is skipped.
            if (child->name == "use") {
                const std::string* href = child->find("href");
                if (!href) href = child->find("xlink:href");
                if (!href) continue;
                const auto target = doc_.ids.find(std::string(href_id(*href)));
                if (target == doc_.ids.end()) continue;
                m = m * Matrix::translate(length(*child, "x", Axis::x, 0), length(*child, "y", Axis::y, 0));
                shape_index = target->second;
                child = &doc_.nodes[shape_index];
                cs = compute_style(*child, cs);
                if (!cs.display || !cs.visible) continue;
                if (const auto* t = child->find("transform")) {
                    Matrix tm;
                    if (parse_transform(*t, tm)) m = m * tm;
                }
            }
            Path path;
            if (!shape_path(*child, path)) continue;
            const Coverage cov =
                rasterize(flatten(path, m, options()), cs.clip_even_odd, target_.width, target_.height, &budget_);
            // Charges for uniting the coverage into the mask.
            budget_.spend(uint64_t(cov.width) * std::max(cov.height, 0));
            mask.unite(cov);
        }
        return mask;
    }

    Mask mask_of(const Path& path, const Matrix& ctm, bool even_odd) {
        // Starts from nothing(), so a path with empty coverage hides everything it clips.
        Mask mask = Mask::nothing();
        const Coverage cov = rasterize(flatten(path, ctm, options()), even_odd, target_.width, target_.height,
                                       &budget_);
        budget_.spend(uint64_t(cov.width) * std::max(cov.height, 0));
        mask.unite(cov);
        return mask;
    }

    // User-space bounding box of an element's geometry (groups: their children).
    bool element_bounds(uint32_t index, double (&box)[4], uint32_t depth) {
        if (depth > 32) return false;
        const Node& node = doc_.nodes[index];
        if (!budget_.spend(node_cost(node))) return false;
        Path path;
        if (shape_path(node, path)) return path_bounds(path, box, &budget_);
        if (node.name != "g") return false;
        bool any = false;
        for (uint32_t c = node.first_child; c != no_node; c = doc_.nodes[c].next_sibling) {
            double b[4];
            if (!element_bounds(c, b, depth + 1)) continue;
            if (const auto* t = doc_.nodes[c].find("transform")) {
                Matrix m;
                if (parse_transform(*t, m)) {
                    const Point p[4] = {m.apply({b[0], b[1]}), m.apply({b[2], b[1]}),
                                        m.apply({b[0], b[3]}), m.apply({b[2], b[3]})};
                    b[0] = b[2] = p[0].x;
                    b[1] = b[3] = p[0].y;
                    for (const Point& q : p) {
                        b[0] = std::min(b[0], q.x), b[2] = std::max(b[2], q.x);
                        b[1] = std::min(b[1], q.y), b[3] = std::max(b[3], q.y);
                    }
                }
            }
            if (!any) std::copy_n(b, 4, box);
            else {
                box[0] = std::min(box[0], b[0]), box[1] = std::min(box[1], b[1]);
                box[2] = std::max(box[2], b[2]), box[3] = std::max(box[3], b[3]);
            }
            any = true;
        }
        return any;
    }

    // Runs `body` on a transparent layer that is then composited with
    // `opacity` and `clip`, or straight onto `canvas` when neither is needed.
    // A layer costs only the area its content touched: layers are kept per
    // depth and cleared again over that area, so a small clipped group (a
    // pattern tile, say) does not pay for the whole canvas.
    template <typename Body>
    void with_layer(float opacity, Mask clip, const Canvas& canvas, Body&& body) {
        // No layer is used when nothing would change the content (full opacity, no clip), or at
        // the depth cap; there the body draws onto canvas directly, without the opacity and the
        // clip.
        if ((opacity >= 1 && !clip.clips()) || layer_depth_ >= max_layer_depth) {
            // Clearing the clip frees its values while the children draw.
            clip = Mask();  // not held while the children draw
            body(canvas);
            return;
        }
        if (opacity <= 0) return;
        // An active clip with zero size lets nothing through, so the body need not run.
        if (clip.clips() && (clip.width <= 0 || clip.height <= 0)) return;  // nothing shows
        const std::size_t bytes = std::size_t(canvas.width) * canvas.height * 4;
        // A layer is made once per depth and reused by later groups at that depth. When making it
        // would pass the memory bound or throws bad_alloc, the body draws directly.
        if (std::size_t(layer_depth_) >= layers_.size()) {
            if (buffer_bytes_ + bytes > max_buffer_bytes) {
                clip = Mask();
                body(canvas);
                return;
            }
            try {
                Layer fresh;
                fresh.pixels.assign(bytes, 0);
                layers_.push_back(std::move(fresh));
            } catch (const std::bad_alloc&) {
                clip = Mask();
                body(canvas);
                return;
            }
            buffer_bytes_ += bytes;
        }
        const std::size_t depth = std::size_t(layer_depth_);
        // An empty box, which touch grows as the body draws into this layer.
        layers_[depth].touched = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        // The layer is packed, with width * 4 bytes per row, whatever the target's stride.
        const Canvas layer{layers_[depth].pixels.data(), canvas.width, canvas.height,
                           std::ptrdiff_t(canvas.width) * 4};
        ++layer_depth_;
        body(layer);
        --layer_depth_;
        // By index: deeper layers made by the body may have moved the list.
        const Box touched = layers_[depth].touched;
        // Nothing drawn means nothing to composite and nothing to clear.
        if (touched.x0 >= touched.x1 || touched.y0 >= touched.y1) return;
        // Compositing where the content and the clip meet, then clearing what
        // the content touched.
        Box shown = touched;
        if (clip.clips()) {
            shown.x0 = std::max(shown.x0, clip.x0), shown.y0 = std::max(shown.y0, clip.y0);
            shown.x1 = std::min(shown.x1, clip.x0 + clip.width), shown.y1 = std::min(shown.y1, clip.y0 + clip.height);
        }
        // Charges for compositing and clearing the touched area.
        budget_.spend(uint64_t(touched.x1 - touched.x0) * uint64_t(touched.y1 - touched.y0) * 2);
        for (int y = shown.y0; y < shown.y1; ++y) {
            uint8_t* d = canvas.pixels + y * canvas.stride + shown.x0 * 4;
            const uint8_t* s = layer.pixels + y * layer.stride + shown.x0 * 4;
            // Source-over of premultiplied bytes, with the layer scaled by opacity times clip
            // coverage; e.g. an opaque layer pixel with k = 0.5 gives half layer plus half
            // destination.
            for (int x = shown.x0; x < shown.x1; ++x, d += 4, s += 4) {
                if (s[3] == 0) continue;
                float k = opacity;
                if (clip.clips()) k *= clip.at(x, y);
                if (k <= 0) continue;
                const float sa = s[3] * k;
                const float inv = 1 - sa / 255.0f;
                for (int i = 0; i < 4; ++i) d[i] = uint8_t(std::min(255.0f, s[i] * k + d[i] * inv + 0.5f));
            }
        }
        // Lets an enclosing layer know this area is now in use, so it composites and clears it
        // too.
        if (shown.x0 < shown.x1 && shown.y0 < shown.y1) touch(canvas, shown);
        // The whole touched area is cleared, not just the shown part, so the layer is all zero
        // again for its next use.
        for (int y = touched.y0; y < touched.y1; ++y)
            std::memset(layer.pixels + y * layer.stride + touched.x0 * 4, 0, std::size_t(touched.x1 - touched.x0) * 4);
    }

    // Grows the touched area of the layer being drawn on, if `canvas` is one.
    void touch(const Canvas& canvas, const Box& box) {
        // Only drawing into the topmost layer's own buffer is recorded; drawing onto the target
        // itself, or onto a lower layer reached at the depth cap, records nothing.
        if (layer_depth_ == 0) return;
        Layer& top = layers_[std::size_t(layer_depth_ - 1)];
        if (canvas.pixels != top.pixels.data()) return;
        top.touched.x0 = std::min(top.touched.x0, box.x0), top.touched.y0 = std::min(top.touched.y0, box.y0);
        top.touched.x1 = std::max(top.touched.x1, box.x1), top.touched.y1 = std::max(top.touched.y1, box.y1);
    }

    void composite(const Coverage& cov, const PaintSource& paint, const Mask* clip, const Canvas& canvas) {
        if (cov.empty()) return;
        touch(canvas, {cov.x0, cov.y0, cov.x0 + cov.width, cov.y0 + cov.height});
        // A fully covered pixel of an opaque solid paint is simply replaced.
        const bool opaque = !paint.gradient && !paint.image && paint.solid.a >= 1;
        const uint8_t solid[4] = {uint8_t(paint.solid.b * 255 + 0.5f), uint8_t(paint.solid.g * 255 + 0.5f),
                                  uint8_t(paint.solid.r * 255 + 0.5f), 255};
        for (int y = 0; y < cov.height; ++y) {
            const int cy = y + cov.y0;
            uint8_t* row = canvas.pixels + cy * canvas.stride;
            const float* values = cov.row(y);
            for (int x = 0; x < cov.width; ++x) {
                float k = values[x];
                if (k <= 0) continue;
                const int cx = x + cov.x0;
                // Clip coverage multiplies shape coverage; the mask is 0 outside its box.
                if (clip) k *= clip->at(cx, cy);
                if (k <= 0) continue;
                if (k >= 1 && opaque) {
                    std::memcpy(row + cx * 4, solid, 4);
                    continue;
                }
                // Gradients and images are sampled at the pixel centre.
                const RGBA c = paint.gradient || paint.image ? paint.at(cx + 0.5, cy + 0.5) : paint.solid;
                const float sa = c.a * k;
                if (sa <= 0) continue;
                uint8_t* d = row + cx * 4;
                // Premultiplied source-over with the color scaled by coverage; e.g. red at alpha
                // 0.5 (r = 0.5) over opaque white gives blue 0 * 255 + 255 * 0.5 + 0.5, so 128.
                const float inv = 1 - sa;
                d[0] = uint8_t(std::min(255.0f, c.b * k * 255.0f + d[0] * inv + 0.5f));
                d[1] = uint8_t(std::min(255.0f, c.g * k * 255.0f + d[1] * inv + 0.5f));
                d[2] = uint8_t(std::min(255.0f, c.r * k * 255.0f + d[2] * inv + 0.5f));
                d[3] = uint8_t(std::min(255.0f, sa * 255.0f + d[3] * inv + 0.5f));
            }
        }
    }

    const Document& doc_;
    // Clip masks are rasterized at the target's size even while a layer is current, since layers
    // share the target's size.
    Canvas target_;
    // Innermost viewport last; percentages resolve against it.
    std::vector<Viewport> viewports_;
    // Targets of the uses being drawn, innermost last, for cutting cycles.
    std::vector<uint32_t> use_stack_;
    std::size_t use_count_ = 0;
    std::size_t elements_ = 0;
    std::size_t buffer_bytes_ = 0;
    // Layers by depth, each all zero while not in use.
    struct Layer {
        std::vector<uint8_t> pixels;
        Box touched;
    };
    // Index is the nesting depth; a deeper layer is made only when first needed and is kept for
    // the rest of the draw.
    std::vector<Layer> layers_;
    int layer_depth_ = 0;
    WorkBudget budget_;
};

}  // namespace

uint64_t draw_work_limit(int canvas_width, int canvas_height) noexcept {
    // A few seconds of the slowest kind of work at thumbnail sizes; larger
    // canvases get in proportion to their pixels.
    constexpr uint64_t base = 400'000'000;
    // E.g. 256 x 256 gives 131,072,000, below the base, so 400,000,000 applies; 1920 x 1080 gives
    // about 4.15e9. Negative sizes count as 0.
    const uint64_t pixels = uint64_t(std::max(canvas_width, 0)) * uint64_t(std::max(canvas_height, 0));
    return std::max(base, pixels * 2'000);
}

DrawWork draw_document(const Document& document, float viewport_width, float viewport_height,
                       const Canvas& canvas) noexcept {
    // An empty document or canvas draws nothing and reports default work.
    if (document.nodes.empty() || canvas.width <= 0 || canvas.height <= 0) return {};
    std::optional<Renderer> renderer;
    try {
        renderer.emplace(document, canvas);
        renderer->draw(viewport_width, viewport_height);
    } catch (const std::bad_alloc&) {
        // Whatever was drawn before memory ran out stays.
    }
    // A renderer that could not be made reports default work; otherwise the budget's spent, limit
    // and exhausted flag are returned, even after bad_alloc.
    if (!renderer) return {};
    const WorkBudget& budget = renderer->budget();
    return {budget.spent(), budget.limit(), budget.exhausted()};
}

}  // namespace softd2d::engine
