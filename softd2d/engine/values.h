// Parsing of SVG attribute values: numbers, lengths, colours, paints,
// transforms, viewBox and preserveAspectRatio.
#pragma once

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace softd2d::engine {

struct Point {
    double x = 0, y = 0;
};

// x' = a x + c y + e, y' = b x + d y + f
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // this applied after `inner`
    Matrix operator*(const Matrix& inner) const {
        return {a * inner.a + c * inner.b,     b * inner.a + d * inner.b,
                a * inner.c + c * inner.d,     b * inner.c + d * inner.d,
                a * inner.e + c * inner.f + e, b * inner.e + d * inner.f + f};
    }
    double determinant() const { return a * d - b * c; }
    std::optional<Matrix> inverse() const {
        const double det = determinant();
        if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
        return Matrix{d / det, -b / det, -c / det, a / det, (c * f - d * e) / det,
                      (b * e - a * f) / det};
    }
    // Largest stretch the matrix applies to any direction.
    double max_scale() const {
        const double p = a * a + b * b, q = c * c + d * d, r = a * c + b * d;
        const double mean = (p + q) / 2, diff = std::sqrt((p - q) * (p - q) / 4 + r * r);
        return std::sqrt(mean + diff);
    }
    static Matrix translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Matrix scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
};

struct Color {
    float r = 0, g = 0, b = 0, a = 1;  // straight, 0..1
};

// Cursor over attribute text.
class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}
    void skip_space();
    void skip_space_and_comma();  // spaces, then at most one comma, then spaces
    bool number(double& out);
    bool flag(bool& out);  // arc flags: a single 0 or 1, no separator needed
    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return at_end() ? '\0' : s_[i_]; }
    void advance() { ++i_; }
    bool consume(char c) {
        if (peek() != c) return false;
        ++i_;
        return true;
    }
    std::string_view rest() const { return s_.substr(i_); }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

std::string_view trim(std::string_view s);
bool parse_number(std::string_view text, double& out);  // the whole text, trimmed

enum class Unit { user, percent, em, ex };
struct Length {
    double value = 0;
    Unit unit = Unit::user;  // absolute units are folded into user units
    // `reference` is what 100% means.
    double resolve(double reference) const {
        switch (unit) {
            case Unit::percent: return value * reference / 100.0;
            case Unit::em: return value * 16.0;
            case Unit::ex: return value * 8.0;
            default: return value;
        }
    }
};
bool parse_length(std::string_view text, Length& out);
bool parse_length_list(std::string_view text, std::vector<Length>& out);

bool parse_color(std::string_view text, Color& out);

enum class PaintKind { none, color, current_color, url };
struct Paint {
    PaintKind kind = PaintKind::none;
    Color color;
    std::string id;  // url(#id)
    PaintKind fallback = PaintKind::none;  // after url(): none, a colour, currentColor
    Color fallback_color;
};
bool parse_paint(std::string_view text, Paint& out);

bool parse_transform(std::string_view text, Matrix& out);
bool parse_view_box(std::string_view text, double (&box)[4]);

struct AspectRatio {
    int x = 1, y = 1;  // 0 min, 1 mid, 2 max
    bool none = false;
    bool slice = false;
};
bool parse_aspect_ratio(std::string_view text, AspectRatio& out);

// The viewBox mapping into a viewport.
Matrix view_box_transform(const double (&box)[4], const AspectRatio& ratio, double x, double y,
                          double width, double height);

// The #id of url(#id) or of an href "#id"; empty when neither.
std::string_view url_id(std::string_view text);
std::string_view href_id(std::string_view text);

}  // namespace softd2d::engine
