/*
 * Checks the table of sines of whole degrees and the helpers built on it. kSineTable holds
 * single-precision sines for 0 to 90 degrees. SinCosDegrees gives the sine and cosine of a float
 * angle by reducing it to a whole turn and rounding it to the nearest whole degree.
 * BearingFromSinCos takes a cosine and a sine and turns them back into a bearing. Non-finite or
 * zero input gives the values for angle 0.
 */
#include "geodesy/sine_table.h"
#include "geodesy/tests/test_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using vd::test::kNaN;
using vd::test::kInf;

TEST(SineTableTest, EntriesAreSinesInSinglePrecision) {
  EXPECT_EQ(kSineTable[0], 0.0f);
  EXPECT_EQ(kSineTable[30], 0.5f);
  EXPECT_EQ(kSineTable[90], 1.0f);
  for (int i = 1; i < 90; ++i) {
    // Each entry is the double sine rounded to float, so the comparison is exact.
    EXPECT_EQ(kSineTable[i], static_cast<float>(std::sin(i * M_PI / 180))) << i;
  }
}

TEST(SinCosDegreesTest, ReferenceAngles) {
  struct Case {
    float angle, sine, cosine;
  };
  // Angles are rounded to a whole degree before lookup: 44.6 uses entry 45 for both values, -90.4
  // becomes -90, and the cosine of -30 is entry 60.
  const Case cases[] = {
      {0, 0, 1},
      {90, 1, 0},
      {180, 0, -1},
      {270, -1, 0},
      {-30, -0.5f, kSineTable[60]},
      {150, 0.5f, -kSineTable[60]},
      {44.6f, kSineTable[45], kSineTable[45]},
      {-90.4f, -1, 0},
  };
  for (const Case& c : cases) {
    const SinCos r = SinCosDegrees(c.angle);
    EXPECT_EQ(r.sine, c.sine) << c.angle;
    EXPECT_EQ(r.cosine, c.cosine) << c.angle;
  }
}

TEST(SinCosDegreesTest, AnyAngleWithinHalfADegree) {
  // Rounding to a whole degree moves the angle by at most half a degree, which changes a sine or
  // cosine by at most sin(0.5°), about 0.0087; 1e-6 allows for float rounding.
  const double kHalfDegree = std::sin(0.5 * M_PI / 180) + 1e-6;
  for (double a = -1000; a <= 1000; a += 0.37) {
    const SinCos r = SinCosDegrees(static_cast<float>(a));
    EXPECT_NEAR(r.sine, std::sin(a * M_PI / 180), kHalfDegree) << a;
    EXPECT_NEAR(r.cosine, std::cos(a * M_PI / 180), kHalfDegree) << a;
  }
  // 725 = 2 × 360 + 5, and the other two are 5 plus or minus whole turns (each exact in a float),
  // so all must give exactly the result for 5.
  for (float a : {725.0f, 5.0f + 360 * 1000, 5.0f - 360 * 7}) {
    EXPECT_EQ(SinCosDegrees(a).sine, SinCosDegrees(5).sine) << a;
    EXPECT_EQ(SinCosDegrees(a).cosine, SinCosDegrees(5).cosine) << a;
  }
}

TEST(SinCosDegreesTest, HugeAndNonFiniteAnglesEnd) {
  // Huge finite angles are reduced like fmod by 360, not refused.
  for (float a : {1e30f, -1e30f, 3.4e38f}) {
    const SinCos r = SinCosDegrees(a);
    const SinCos reduced = SinCosDegrees(std::fmod(a, 360.0f));
    EXPECT_EQ(r.sine, reduced.sine) << a;
    EXPECT_EQ(r.cosine, reduced.cosine) << a;
  }
  // Non-finite angles give sine 0 and cosine 1, the values for angle 0.
  for (float a : {kNaN, kInf, -kInf}) {
    const SinCos r = SinCosDegrees(a);
    EXPECT_EQ(r.sine, 0.0f) << a;
    EXPECT_EQ(r.cosine, 1.0f) << a;
  }
}

TEST(BearingFromSinCosTest, UnitVectorsGiveTheirWholeDegree) {
  // The cosine comes first: (1, 0) is bearing 0 and (0, 1) is 90.
  EXPECT_EQ(BearingFromSinCos(1, 0), 0.0f);
  EXPECT_EQ(BearingFromSinCos(0, 1), 90.0f);
  EXPECT_EQ(BearingFromSinCos(-1, 0), 180.0f);
  EXPECT_EQ(BearingFromSinCos(0, -1), 270.0f);
  for (int degrees = 0; degrees < 360; ++degrees) {
    const SinCos sc = SinCosDegrees(static_cast<float>(degrees));
    const float expected = degrees == 0 ? 0.0f : static_cast<float>(degrees);
    EXPECT_EQ(BearingFromSinCos(sc.cosine, sc.sine), expected) << degrees;
    // Off the table: within a degree of the true bearing.
    const double a = (degrees + 0.3) * M_PI / 180;
    const float b =
        BearingFromSinCos(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
    // remainder brings the difference into -180 to 180, so a bearing of 0 against 359.3 counts as
    // 0.7, not 359.3.
    EXPECT_LE(std::fabs(std::remainder(b - (degrees + 0.3), 360.0)), 1.0) << degrees;
  }
}

TEST(BearingFromSinCosTest, ZeroAndNonFiniteVectorsGiveZero) {
  // Vectors with no direction, zero or non-finite, give bearing 0.
  EXPECT_EQ(BearingFromSinCos(0, 0), 0.0f);
  EXPECT_EQ(BearingFromSinCos(kNaN, 0.5f), 0.0f);
  EXPECT_EQ(BearingFromSinCos(1, kInf), 0.0f);
}

}  // namespace
