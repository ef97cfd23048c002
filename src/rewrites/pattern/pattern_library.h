// The patterns of a document as the pattern rewrite uses them: each found by
// its id with its href chain followed (bounded) for its attributes and its
// children, one colour that stands in for it, and the tile groups made from
// its content. A tile group is a <g> in a <defs> at the start of the root that
// holds the pattern's children, clipped to the tile (unless they stay inside
// it), with the inherited properties of the pattern's place written out.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <wrl/client.h>

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "dom/document_index.h"
#include "dom/computed_styles.h"
#include "rewrites/pattern/pattern_tiling.h"
#include "svg/path_data.h"
#include "svg/svg_paint.h"

namespace tarnvik {

class DomSession;

// A shape of a pattern's content, as the stand-in colour weighs it.
struct ContentShape {
    ShapeExtent extent;
    Affine to_content;  // the shape's user space to the content's
    std::optional<Rgba> fill;
    std::optional<Rgba> stroke;
    double stroke_width = 0;
};

struct PatternDefinition {
    std::string id;
    PatternAttributes attributes;
    // The pattern whose children the chain gives; null when none has any.
    Microsoft::WRL::ComPtr<IXMLDOMElement> holder;
    std::string holder_id;
    std::size_t holder_position = DocumentIndex::kNone;
    // The computed style at the holder, which its children inherit.
    std::shared_ptr<const ComputedStyle> content_style = std::make_shared<const ComputedStyle>();

    [[nodiscard]] const InheritedProperties& content_properties() const noexcept { return content_style->paint; }
};

// What one tile of a pattern draws besides its content: the tiles of the
// patterns its content is painted with, nested to the paint depth, and the
// tile groups they take. Infinite tiles when a nested paint alone would pass
// the tiles of a shape.
struct NestedTiles {
    double tiles = 0;
    double content_bytes = 0;
    std::vector<std::pair<const PatternDefinition*, TileLayout>> groups;
};

// Draws a shape of pattern content with the tiles of the tile group `group`
// of `pattern`, laid out and covering it as given; the rewrite owns the
// shape's wrapping. Set before the first tile group is asked for.
using ContentTiler = std::function<Result<void>(IXMLDOMElement* shape, ShapeKind kind, const std::string& group,
                                                const TileLayout& layout, const TileGrid& grid)>;

class PatternLibrary {
public:
    // The document's <pattern> elements that have an id; tile groups and
    // their clips take ids beginning with `id_prefix`. The session, and the
    // index and styles it gave, outlive the library; attributes are read and
    // content copied through the session, so that deferred values are seen
    // and copied as they are.
    [[nodiscard]] static PatternLibrary collect(DomSession& session, const DocumentIndex& index,
                                                ComputedStyles& styles, std::string id_prefix);

    PatternLibrary(PatternLibrary&&) noexcept;
    PatternLibrary& operator=(PatternLibrary&&) noexcept;
    ~PatternLibrary();

    [[nodiscard]] bool empty() const noexcept;

    // The pattern with this id; null when no pattern has it.
    [[nodiscard]] const PatternDefinition* find(std::string_view id);

    // One colour for the whole of a tile laid out this way: the paints of
    // its content laid over one another, each weakened by the share of the
    // tile it covers. A pattern whose content uses the pattern again counts
    // that use as empty.
    [[nodiscard]] Rgba stand_in_color(const PatternDefinition& pattern, const TileLayout& layout);

    // The colour of a paint as this library sees it: a colour, currentColor
    // (of `color`), or url() of a gradient (the mean of its stops) or of a
    // pattern (its stand-in colour on a shape of box `box`); nothing for none.
    [[nodiscard]] std::optional<Rgba> paint_color(std::string_view paint, std::string_view color, const Box& box);

    // The size of the pattern's content as serialised, values of
    // placeholders included; measured once per pattern that holds content.
    [[nodiscard]] std::size_t content_bytes(const PatternDefinition& pattern);

    // Promises a tile group for the pattern laid out this way; false when its
    // content would be copied past the document's budget of copied bytes
    // (the shape then takes the pattern's colour).
    [[nodiscard]] bool reserve_tile_group(const PatternDefinition& pattern, const TileLayout& layout);

    // The id of a tile group of the pattern laid out this way, made on first
    // request. The first takes the pattern's children; later ones copy them
    // without their ids. In the content, paints of patterns become their
    // colour, and a <use> of an element that `draws_tiles` marks (by
    // position in the index: a tiled shape, what holds one or uses one) is
    // removed, as it would draw the tiles inside themselves. Where the
    // pattern's nested paints are drawn as tiles, a shape filled with a
    // pattern is handed to the content tiler with its own tile group instead.
    [[nodiscard]] Result<std::string> tile_group(const PatternDefinition& pattern, const TileLayout& layout,
                                                 const std::vector<bool>& draws_tiles);

    // The nested tiles that one tile of the pattern draws, worked out before
    // anything changes; memoised.
    [[nodiscard]] const NestedTiles& nested_tiles(const PatternDefinition& pattern);
    // Whether the pattern paints in the pattern's content are drawn as tiles
    // (decided once per pattern content, by its first tiled shape) or as
    // their colour; undecided (nullopt) until then.
    [[nodiscard]] std::optional<bool> nested_as_tiles(const PatternDefinition& pattern) const;
    void set_nested_as_tiles(const PatternDefinition& pattern, bool as_tiles);
    void set_content_tiler(ContentTiler tiler);

    [[nodiscard]] std::size_t tile_groups() const noexcept;
    // <use> elements taken out of pattern content so far.
    [[nodiscard]] std::size_t removed_uses() const noexcept;

    // What percentages of user space are taken of.
    void set_viewport(const ViewportSize& viewport) noexcept;

private:
    struct State;
    explicit PatternLibrary(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tarnvik
