#pragma once
// The screen tour: a flow test calls tour_shot at a notable moment; when DUEL_TOUR_DIR is set
// (tools/screens sets it), the view as it stands is written to DIR/<name>.png. Names are
// "NN-screen-moment"; each screen keeps to its own range of NN (see tools/screens).
#include <string>

namespace duel {

class TestHarness;

// True when no tour runs, or when the picture was written.
bool tour_shot(TestHarness& harness, const std::string& name);

}  // namespace duel
