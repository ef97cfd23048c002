// The file's bytes as the provider received them: immutable and shared between
// the provider and every thumbnail being drawn from them; freed with the last
// reference (the count is atomic).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tarnvik {

using SharedBytes = std::shared_ptr<const std::vector<std::byte>>;

}  // namespace tarnvik
