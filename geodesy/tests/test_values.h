#pragma once
// Values and a position type the geodesy tests share.
#include <limits>

namespace vd::test {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
// A degree of latitude in metres, near enough to judge distances between nearby positions.
inline constexpr double kMetresPerDegree = 111320.0;

struct LatLon {
  double lat;
  double lon;
};

}  // namespace vd::test
