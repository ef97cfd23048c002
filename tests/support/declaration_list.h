// Test-only: declarations written as a list of name and value pairs.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "svg/computed_style.h"

namespace tarnvik::test {

inline std::vector<Declaration> declarations(
    std::initializer_list<std::pair<std::string_view, std::string_view>> list) {
    std::vector<Declaration> result;
    for (const auto& [name, value] : list) result.push_back({name, value});
    return result;
}

}  // namespace tarnvik::test
