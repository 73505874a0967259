#pragma once
// A version triple, compared position by position (std::array's own ordering).
#include <array>

namespace duel {

using Version = std::array<int, 3>;

}  // namespace duel
