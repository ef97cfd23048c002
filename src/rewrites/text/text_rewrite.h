// Direct2D draws no text: each <text> becomes a <g> that keeps its attributes
// (id, transform, style with what the stylesheet gave it, class, presentation
// attributes) but the ones that only position text, and holds one <path> per
// run of glyphs that share a face, a size and a paint. Fonts, advances,
// kerning and outlines come from DirectWrite (font_catalog.h); the layout is
// text_layout.h's. A <tspan>'s own paint goes onto its glyphs' paths; the
// paint of the <text> and above stays on the <g>, so gradients, opacity and
// strokes apply as to any shape.
//
// At most GLYPH_BUDGET characters are laid out per document, and a <use>
// that draws text again (a use of a use too) counts its characters again:
// past the budget, the further text is left as it is and the further uses
// are left out. The texts, their spans and the uses are found in the
// document's index, and styles are read from its computed styles
// (dom/computed_styles.h), each element's worked out once.
//
// Left as they are, and so not drawn: text in vertical writing; inside a
// drawn <text>, <textPath> is left out. Baselines, baseline-shift, rotate,
// textLength and decorations are followed: the decoration lines become
// paths of their own, in the paint of the span that declares them, and count
// against the glyph budget.
#pragma once

#include <cstddef>

#include "common/budgets.h"
#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// The number of <text> elements rewritten; logged with the paths and glyphs
// made, and with what was left out.
[[nodiscard]] Result<long> rewrite_texts(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
