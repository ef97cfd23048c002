// Attribute values written into the serialised document rather than through
// MSXML: the element holds a short placeholder while in the DOM, and the
// value, often hundreds of kilobytes of path data, is put in its place in
// the text MSXML writes. MSXML would copy such a value into strings of its
// own several times, which costs more than the rest of the document. Pure.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvik {

class PlaceholderValues {
public:
    // The placeholder that stands for `value` until fill().
    [[nodiscard]] std::string add(std::string value);
    // A new placeholder for the value of placeholder `index`, for a copy of
    // the attribute that holds it: the value is shared, not copied.
    [[nodiscard]] std::string add_again(std::size_t index);

    [[nodiscard]] std::size_t size() const noexcept { return values_.size(); }
    [[nodiscard]] const std::string& value(std::size_t index) const { return *values_[index]; }
    // The index of the placeholder that `text` is, whole; nothing for any
    // other text.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view text) const noexcept;

    // `serialised` with each placeholder replaced by its value, escaped for
    // an attribute. Nothing unless every placeholder occurs exactly once and
    // nothing else in the text looks like one, so that no text of the
    // document's own can be taken for one.
    [[nodiscard]] std::optional<std::string> fill(std::string_view serialised) const;
    // The same for a part of the document (a copy of a subtree): each
    // placeholder in it at most once, none required.
    [[nodiscard]] std::optional<std::string> fill_part(std::string_view serialised) const;

    // The size of `text` with every placeholder in it counted as its value,
    // as written (escapes not counted).
    [[nodiscard]] std::size_t filled_size(std::string_view text) const;

private:
    [[nodiscard]] std::optional<std::string> fill_text(std::string_view serialised, bool whole) const;
    std::vector<std::shared_ptr<const std::string>> values_;
};

}  // namespace tarnvik
