/*
 * Shows that the test binary compiles, links against GoogleTest and runs.
 */
#include <gtest/gtest.h>
TEST(Sanity, Builds) { SUCCEED(); }
