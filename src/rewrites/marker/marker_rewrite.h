// Direct2D draws no markers: each vertex of a path, line, polyline or polygon
// that marker-start, marker-mid or marker-end (or the marker shorthand)
// marks gets a copy of the marker's content, placed, turned and scaled by
// marker_geometry.h and clipped to the marker's box unless its overflow shows
// it. The copies follow the shape in a group that takes its transform,
// clip-path, mask and opacity, so they are drawn after it, as SVG draws
// markers; they are painted as the marker's own place in the document would
// paint them, context-fill and context-stroke with the shape's paint.
// Markers on the other shapes are not drawn, as SVG 1.1 says and Direct2D's
// own model of shapes follows. Copies stop at MAX_MARKER_COPY_BYTES.
#pragma once

#include "common/com_error.h"
#include "common/platform_interfaces.h"
#include "rewrites/compatibility_rewrites.h"

namespace tarnvik {

// The number of marker instances drawn; logged when any were.
[[nodiscard]] Result<long> rewrite_markers(DomSession& session, const RewriteContext& context);

}  // namespace tarnvik
