// The one thing the entry guard does to the calling thread's Direct2D slot.
// Declared here, free of Direct2D types, so the COM plumbing sees none of them;
// the slot itself lives with the render code.
#pragma once

namespace tarnvik {

// Empties the calling thread's slot and destroys its bundle, if any.
void discard_d2d_resources() noexcept;

}  // namespace tarnvik
