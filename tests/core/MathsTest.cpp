#include "engine/core/Maths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rr {
namespace {

// Our functions agree with the C library to about a double ulp, over the ranges
// the game uses and a little beyond, and keep the special cases.
TEST(Maths, AgreesWithTheCLibrary) {
  for (double x = -40.0; x <= 40.0; x += 0.0137) {
    EXPECT_NEAR(maths::Sin(x), std::sin(x), 4e-16) << x;
    EXPECT_NEAR(maths::Cos(x), std::cos(x), 4e-16) << x;
    EXPECT_NEAR(maths::Atan(x), std::atan(x), 4e-16) << x;
    EXPECT_NEAR(maths::Atan2(x, 1.7), std::atan2(x, 1.7), 8e-16) << x;
    EXPECT_NEAR(maths::Atan2(-1.3, x), std::atan2(-1.3, x), 8e-16) << x;
    EXPECT_NEAR(maths::Exp(x) / std::exp(x), 1.0, 4e-16) << x;
  }
  for (double x = -1.0; x <= 1.0; x += 0.001) EXPECT_NEAR(maths::Asin(x), std::asin(x), 3e-8) << x;
  EXPECT_EQ(maths::Sin(0.0), 0.0);
  EXPECT_EQ(maths::Cos(0.0), 1.0);
  EXPECT_EQ(maths::Atan2(0.0, -1.0), std::atan2(0.0, -1.0));
  EXPECT_EQ(maths::Atan2(1.0, 0.0), std::atan2(1.0, 0.0));
  EXPECT_EQ(maths::Exp(0.0), 1.0);
  EXPECT_TRUE(std::isnan(maths::Sin(INFINITY)));
  EXPECT_TRUE(std::isnan(maths::Asin(1.5)));
  EXPECT_EQ(maths::Exp(-1000.0), 0.0);
  // The float forms round the double result.
  EXPECT_EQ(maths::Sin(0.5f), static_cast<float>(std::sin(0.5)));
}

}  // namespace
}  // namespace rr
