// Linked into every test program: what the toolkit's test harness reports as a failure (a
// press by path that cannot reach its element) fails the running test.
#include <gtest/gtest.h>

extern "C" void duel_test_failure(const char* line) { ADD_FAILURE() << line; }
