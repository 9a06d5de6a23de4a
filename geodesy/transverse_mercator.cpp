/*
 * Implements the geodesy declared in its header. TransverseMercatorForward sums series in the
 * longitude difference from the central meridian. TransverseMercatorInverse first iterates
 * MeridianArc to the footpoint latitude, then sums the inverse series, then corrects the result
 * once by running it back through the forward series. Datum changes go geodetic to geocentric,
 * then a Helmert transformation or a translation, then back to geodetic, with the starting
 * latitude supplying the radius of curvature for the way back. The Ordnance Survey path chains
 * WGS84, OSGB36, the projection and the two-letter reference, and parsing runs it in reverse.
 * Nothing is shared except the OS projection, built once in function-local statics.
 */
#include "geodesy/transverse_mercator.h"

#include <cctype>
#include <cmath>
#include <numbers>

#include "platform/os/numbers.h"

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// The inverse stops once the meridian arc is this close (metres) to the northing.
constexpr double kArcResidualLimit = 1e-7;
// Each step shrinks the residual by ~150 times, so 7 steps cover any northing on Earth; a
// northing that never gets there is far beyond any grid.
constexpr int kMaxArcSteps = 50;

constexpr double kOsMaxEasting = 700000.0;
constexpr double kOsMaxNorthing = 1300000.0;
constexpr double kSquare = 100000.0;  // one grid square (second letter)
// First letters by 500 km square, west to east then south to north.
constexpr char kOsFirstLetters[] = "STNOHJ";

// Meridian arc from the true origin's latitude to phi, scaled by k0.
double MeridianArc(const TransverseMercator& tm, double phi) {
  const double n = tm.ellipsoid.n;
  const double n2 = n * n;
  const double n3 = n2 * n;
  const double delta = phi - tm.origin_lat_radians;
  const double sigma = phi + tm.origin_lat_radians;
  // A series in n up to n cubed over the difference (delta) and sum (sigma) of phi and the origin
  // latitude. At phi equal to the origin latitude every term is zero, so the true origin's
  // northing is just the false northing.
  return tm.ellipsoid.b * tm.scale *
         ((1.0 + n + 1.25 * n2 + 1.25 * n3) * delta -
          (3.0 * n + 3.0 * n2 + 2.625 * n3) * std::sin(delta) * std::cos(sigma) +
          (1.875 * n2 + 1.875 * n3) * std::sin(2.0 * delta) * std::cos(2.0 * sigma) -
          (35.0 / 24.0) * n3 * std::sin(3.0 * delta) * std::cos(3.0 * sigma));
}

// Radii of curvature, both scaled by k0: nu in the prime vertical, rho in the meridian.
struct Curvature {
  double nu;
  double rho;
  double eta2;  // nu / rho - 1
};

// Takes sin(phi) rather than phi so that callers reuse the sine they already hold. Unlike
// Ellipsoid::NuAt, both radii here include the scale k0.
Curvature CurvatureAt(const TransverseMercator& tm, double sin_phi) {
  const double e2 = tm.ellipsoid.e2;
  const double ak0 = tm.ellipsoid.a * tm.scale;
  const double w = 1.0 - e2 * sin_phi * sin_phi;
  const double nu = ak0 / std::sqrt(w);
  const double rho = ak0 * (1.0 - e2) / (w * std::sqrt(w));
  // nu / rho reduces to w / (1 - e2), so eta2 is largest at the equator, where w is 1.
  return {nu, rho, nu / rho - 1.0};
}

}  // namespace

double Ellipsoid::NuAt(double lat_radians) const {
  const double s = std::sin(lat_radians);
  // Unscaled, unlike CurvatureAt: the geocentric conversions need the true ellipsoid radius.
  return a / std::sqrt(1.0 - e2 * s * s);
}

TransverseMercator UtmProjection(const Ellipsoid& ellipsoid, int zone) {
  // Aggregate order: ellipsoid, false northing 0, false easting 500000, k0 0.9996, origin latitude
  // 0, central meridian. For example, zone 31 gives 31 x 6 - 183 = 3 degrees east, and zone 1
  // gives -177.
  return {ellipsoid, 0.0, 500000.0, 0.9996, 0.0, (zone * 6 - 183) * kRadiansPerDegree};
}

TransverseMercator OrdnanceSurveyProjection() {
  return {kAiry1830Ellipsoid,      -100000.0, 400000.0, 0.9996012717, 49.0 * kRadiansPerDegree,
          -2.0 * kRadiansPerDegree};
}

bool TransverseMercatorForward(const TransverseMercator& tm, double lat, double lon,
                               double& easting, double& northing) {
  if (!IsLatitude(lat) || !std::isfinite(lon)) return false;
  const double phi = lat * kRadiansPerDegree;
  // The remainder brings the difference into -180..180. Zone 1 (-177) at longitude 179 gives 179 +
  // 177 = 356, which becomes -4 degrees, so the point lands just west of the central meridian.
  const double p = std::remainder(lon - tm.central_meridian_radians * kDegreesPerRadian, 360.0) *
                   kRadiansPerDegree;
  const double s = std::sin(phi);
  const double c = std::cos(phi);
  const double t = s / c;
  const double t2 = t * t;
  const double t4 = t2 * t2;
  const Curvature k = CurvatureAt(tm, s);
  const double c3 = c * c * c;
  const double c5 = c3 * c * c;
  const double p2 = p * p;

  const double n1 = MeridianArc(tm, phi) + tm.false_northing;
  const double n2 = k.nu / 2.0 * s * c;
  const double n4 = k.nu / 24.0 * s * c3 * (5.0 - t2 + 9.0 * k.eta2);
  const double n6 = k.nu / 720.0 * s * c5 * (61.0 - 58.0 * t2 + t4);
  const double e1 = k.nu * c;
  const double e3 = k.nu / 6.0 * c3 * (k.nu / k.rho - t2);
  const double e5 = k.nu / 120.0 * c5 * (5.0 - 18.0 * t2 + t4 + 14.0 * k.eta2 - 58.0 * t2 * k.eta2);

  // Horner form of northing = I + II p^2 + III p^4 + IIIA p^6 and easting = E0 + IV p + V p^3 + VI
  // p^5, with p in radians.
  northing = n1 + p2 * (n2 + p2 * (n4 + p2 * n6));
  easting = tm.false_easting + p * (e1 + p2 * (e3 + p2 * e5));
  return true;
}

bool TransverseMercatorInverse(const TransverseMercator& tm, double easting, double northing,
                               double& lat, double& lon) {
  if (!std::isfinite(easting) || !std::isfinite(northing)) return false;
  const double ak0 = tm.ellipsoid.a * tm.scale;
  const double arc = northing - tm.false_northing;
  // First guess: the arc divided by a k0. Each step adds the remaining residual, again divided by
  // a k0.
  double phi = arc / ak0 + tm.origin_lat_radians;
  double residual = arc - MeridianArc(tm, phi);
  for (int step = 0; std::fabs(residual) > kArcResidualLimit; ++step) {
    // The step count is checked before each correction, so at most kMaxArcSteps corrections are
    // tried. A NaN residual would never fall below the limit and fails at once.
    if (step == kMaxArcSteps || !std::isfinite(residual)) return false;
    phi += residual / ak0;
    residual = arc - MeridianArc(tm, phi);
  }

  const double s = std::sin(phi);
  const double c = std::cos(phi);
  const double t = s / c;
  const double t2 = t * t;
  const double t4 = t2 * t2;
  const double sec = 1.0 / c;
  const Curvature k = CurvatureAt(tm, s);
  const double nu3 = k.nu * k.nu * k.nu;
  const double nu5 = nu3 * k.nu * k.nu;
  const double nu7 = nu5 * k.nu * k.nu;
  // Unlike the forward series, p here is metres east of the false origin, not radians.
  const double p = easting - tm.false_easting;
  const double p2 = p * p;

  const double l2 = t / (2.0 * k.rho * k.nu);
  const double l4 = t / (24.0 * k.rho * nu3) * (5.0 + 3.0 * t2 + k.eta2 - 9.0 * t2 * k.eta2);
  const double l6 = t / (720.0 * k.rho * nu5) * (61.0 + 90.0 * t2 + 45.0 * t4);
  const double g1 = sec / k.nu;
  const double g3 = sec / (6.0 * nu3) * (k.nu / k.rho + 2.0 * t2);
  const double g5 = sec / (120.0 * nu5) * (5.0 + 28.0 * t2 + 24.0 * t4);
  const double g7 = sec / (5040.0 * nu7) * (61.0 + 662.0 * t2 + 1320.0 * t4 + 720.0 * t4 * t2);

  const double phi_out = phi - p2 * (l2 - p2 * (l4 - p2 * l6));
  const double lambda = tm.central_meridian_radians + p * (g1 - p2 * (g3 - p2 * (g5 - p2 * g7)));
  double lat_out = phi_out * kDegreesPerRadian;
  double lon_out = lambda * kDegreesPerRadian;
  // Checked before the back-correction, so the forward series is never given a latitude beyond the
  // poles.
  if (!IsLatitude(lat_out) || !std::isfinite(lon_out)) return false;

  // The inverse series are truncated sooner than the forward ones: 5 or 6 degrees from the
  // central meridian they are a few millimetres out. One step that feeds the forward series'
  // miss back through the local radii brings them within a tenth of a millimetre.
  double e_back = 0.0;
  double n_back = 0.0;
  if (TransverseMercatorForward(tm, lat_out, lon_out, e_back, n_back)) {
    const Curvature at = CurvatureAt(tm, std::sin(phi_out));
    const double cos_out = std::cos(phi_out);
    // The forward miss in metres is turned into radians through rho for latitude and through nu
    // cos(phi) for longitude. At a pole cos(phi) is 0 and the longitude is left uncorrected.
    lat_out += (northing - n_back) / at.rho * kDegreesPerRadian;
    if (cos_out > 0.0) lon_out += (easting - e_back) / (at.nu * cos_out) * kDegreesPerRadian;
  }
  // The correction can push the longitude past 180, so it is wrapped once more into -180..180.
  lon_out = std::remainder(lon_out, 360.0);
  if (!IsLatitude(lat_out) || !std::isfinite(lon_out)) return false;
  lat = lat_out;
  lon = lon_out;
  return true;
}

Geocentric GeodeticToGeocentric(const Ellipsoid& ellipsoid, double lat, double lon) {
  const double phi = lat * kRadiansPerDegree;
  const double lambda = lon * kRadiansPerDegree;
  const double nu = ellipsoid.NuAt(phi);
  // z uses (1 - e2) nu because the point lies on the ellipsoid surface at height 0.
  return {nu * std::cos(phi) * std::cos(lambda), nu * std::cos(phi) * std::sin(lambda),
          (1.0 - ellipsoid.e2) * nu * std::sin(phi)};
}

void GeocentricToGeodetic(const Ellipsoid& ellipsoid, const Geocentric& g, double nu_lat,
                          double& lat, double& lon) {
  const double e2 = ellipsoid.e2;
  const double nu = ellipsoid.NuAt(nu_lat * kRadiansPerDegree);
  const double p = std::hypot(g.x, g.y);
  // theta is the parametric latitude of the point. The one-step formula then uses nu from nu_lat
  // rather than from the result.
  const double theta = std::atan2(g.z, (1.0 - e2) * p);
  lat = std::atan2(g.z + e2 * nu * std::sin(theta), p) * kDegreesPerRadian;
  lon = std::atan2(g.y, g.x) * kDegreesPerRadian;
}

void HelmertTransform(const HelmertParams& h, Geocentric& g) {
  // The input is copied because g is overwritten in place: without the copy, g.y would use the
  // already rotated g.x.
  const Geocentric in = g;
  g.x = h.tx + h.scale * in.x - h.rz * in.y + h.ry * in.z;
  g.y = h.ty + h.rz * in.x + h.scale * in.y - h.rx * in.z;
  g.z = h.tz - h.ry * in.x + h.rx * in.y + h.scale * in.z;
}

void DatumShift::Init(double a, double b, double dx, double dy, double dz) {
  local_ = Ellipsoid::FromAxes(a, b);
  shift_ = {dx, dy, dz};
}

void DatumShift::ToWGS84(double& lat, double& lon) const {
  Geocentric g = GeodeticToGeocentric(local_, lat, lon);
  g.x += shift_.x;
  g.y += shift_.y;
  g.z += shift_.z;
  // nu_lat is passed by value, so lat is read as the curvature latitude before the same variable
  // receives the result.
  GeocentricToGeodetic(kWgs84Ellipsoid, g, lat, lat, lon);
}

bool IsOnOsGrid(double easting, double northing) {
  return easting >= 0.0 && easting <= kOsMaxEasting && northing >= 0.0 &&
         northing <= kOsMaxNorthing;
}

bool Wgs84ToOsGrid(double lat, double lon, double& easting, double& northing) {
  if (!IsLatitude(lat) || !std::isfinite(lon)) return false;
  Geocentric g = GeodeticToGeocentric(kWgs84Ellipsoid, lat, lon);
  HelmertTransform(kWgs84ToOsgb36, g);
  double osgb_lat = 0.0;
  double osgb_lon = 0.0;
  // The WGS84 latitude supplies the radius of curvature for the OSGB36 result, and the Helmert
  // shift is small enough for that.
  GeocentricToGeodetic(kAiry1830Ellipsoid, g, lat, osgb_lat, osgb_lon);
  static const TransverseMercator os = OrdnanceSurveyProjection();
  if (!TransverseMercatorForward(os, osgb_lat, osgb_lon, easting, northing)) return false;
  // easting and northing are already written here even when the point falls off the grid and false
  // is returned.
  return IsOnOsGrid(easting, northing);
}

bool OsGridToWgs84(double easting, double northing, double& lat, double& lon) {
  static const TransverseMercator os = OrdnanceSurveyProjection();
  double osgb_lat = 0.0;
  double osgb_lon = 0.0;
  if (!TransverseMercatorInverse(os, easting, northing, osgb_lat, osgb_lon)) return false;
  Geocentric g = GeodeticToGeocentric(kAiry1830Ellipsoid, osgb_lat, osgb_lon);
  HelmertTransform(kOsgb36ToWgs84, g);
  GeocentricToGeodetic(kWgs84Ellipsoid, g, osgb_lat, lat, lon);
  return true;
}

bool FormatOsGridReference(double easting, double northing, std::string& text) {
  if (!IsOnOsGrid(easting, northing)) return false;
  // Rounding to the nearest metre happens first, so the square letters and the digits always
  // describe the same metre.
  const int e = static_cast<int>(std::floor(easting + 0.5));
  const int n = static_cast<int>(std::floor(northing + 0.5));
  const int qe = e / 100000;
  const int qn = n / 100000;
  // For 651409 E, 313177 N: qe is 6 and qn is 3, so the letter index is (4 - 3) x 5 + 1 = 6, which
  // is 'G'. Rows count down from the top of each 500 km square.
  char second = static_cast<char>('A' + (4 - qn % 5) * 5 + qe % 5);
  // The letters skip 'I', so every index from 8 up moves one letter on.
  if (second >= 'I') ++second;
  // With qn / 5 = 0 and qe / 5 = 1 the index is 1, which is 'T'. The example is written "TG 51409
  // 13177".
  const char letters[3] = {kOsFirstLetters[(qn / 5) * 2 + qe / 5], second, '\0'};
  text = vd::os::FormatC("%s %05d %05d", letters, e % 100000, n % 100000);
  return true;
}

bool ParseOsGridReference(std::string_view text, double& easting, double& northing) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  // at never passes the size, so the subtraction cannot wrap around. At least the two letters must
  // remain.
  if (text.size() - at < 2) return false;
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
  const char second = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 1])));

  constexpr size_t kMaxDigits = 10;
  char digits[kMaxDigits];
  size_t count = 0;
  for (char ch : text.substr(at + 2)) {
    // Blanks and any other non-digits between the digits are skipped, so "TG5140913177" reads the
    // same as "TG 51409 13177".
    if (ch < '0' || ch > '9') continue;
    // More digits than metres can hold would be read as a wrong position: refuse them.
    if (count == kMaxDigits) return false;
    digits[count++] = ch;
  }
  if (count < 6 || count % 2 != 0) return false;
  const size_t half = count / 2;
  // For example, "TG 514 131" has half 3, so it becomes 51400, 13100 inside the square.
  const double unit = half == 3 ? 100.0 : half == 4 ? 10.0 : 1.0;
  double e = 0.0;
  double n = 0.0;
  for (size_t i = 0; i < half; ++i) {
    e = e * 10.0 + (digits[i] - '0');
    n = n * 10.0 + (digits[half + i] - '0');
  }
  e *= unit;
  n *= unit;

  const char* square = std::char_traits<char>::find(kOsFirstLetters, 6, first);
  if (square == nullptr || second < 'A' || second > 'Z' || second == 'I') return false;
  const int big = static_cast<int>(square - kOsFirstLetters);
  // The position in "STNOHJ" gives the 500 km square: odd positions lie 500 km east, and each pair
  // of positions steps 500 km north.
  e += (big % 2) * 5 * kSquare;
  n += (big / 2) * 5 * kSquare;
  const int g = second - 'A' - (second > 'I' ? 1 : 0);
  e += (g % 5) * kSquare;
  // g is the letter's place with 'I' left out. Its column is g % 5, and its row counts down from
  // the top, so 'G' (g = 6) adds 100 km east and 300 km north. "TG 51409 13177" thus returns
  // 651409, 313177, the values that FormatOsGridReference started from.
  n += 4 * kSquare - (g / 5) * kSquare;
  easting = e;
  northing = n;
  return true;
}
