#include "geodesy/longitude.h"

#include <cmath>

double WrapLongitude(double lon) {
  constexpr double kHalfTurn = 180.0, kTurn = 360.0;
  if (!std::isfinite(lon)) return lon;
  // One subtraction of whole turns: a value one turn out comes back exactly as lon - 360.
  if (lon > kHalfTurn) return lon - kTurn * std::ceil((lon - kHalfTurn) / kTurn);
  if (lon < -kHalfTurn) return lon + kTurn * std::ceil((-kHalfTurn - lon) / kTurn);
  return lon;
}
