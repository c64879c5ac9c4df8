// The conversions between the core's strings (base.hpp) and the standard ones, for code that
// holds std::string and std::string_view: the unit tests (through tests/support.hpp), the fuzz
// targets and the bench. The core never includes this.
#pragma once

#include <string>
#include <string_view>

#include "base.hpp"

namespace culprix {
template <>
struct IsStdString<std::string> {
    static constexpr bool value = true;
};
template <>
struct IsStdString<std::string_view> {
    static constexpr bool value = true;
};
} // namespace culprix
