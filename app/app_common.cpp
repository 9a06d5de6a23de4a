/*
 * Provides the shared application services through one object that registers itself in a
 * file-level pointer; the static helpers and the free wrappers at the end reach it through
 * Instance(). Units and position format live in profile-bound values, and the formatting methods
 * read them on every call. GetPositionFormatter caches one grid formatter and rebuilds it whenever
 * posn_format's code differs from the code stored on that formatter. The setters write the profile
 * and then call DisplaySettingsChanged, which redraws the first document's views and then tells
 * each registered data pane. Magnetic variation is recomputed from the declination model only
 * after the position moves about a degree.
 */
#include "app/app_common.h"

#include "core/file_utils.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "charts/degree_text.h"
#include "charts/offline_data.h"
#include "app/shell_services.h"
#include "app/time_value.h"
#include "geodesy/angle_text.h"
#include "geodesy/longitude.h"
#include "geodesy/magnetic_model.h"
#include "geodesy/township_converter.h"
#include "geodesy/utm_grid_formatter.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/numbers.h"
#include "platform/os/process.h"
#include "platform/os/profile_store.h"

namespace {

// Set by the constructor and cleared by the destructor only while it still points at that object,
// so destroying an older object does not unregister a newer one.
CAppCommon* g_app = nullptr;

constexpr char kDegreeSign[] = "°";

constexpr double kYardsPerNauticalMile = 2025.333;
constexpr double kStatuteMilesPerNauticalMile = 1.1507823082754423;
constexpr double kFeetPerNauticalMile = 6076.0;
constexpr double kKilometresPerNauticalMile = 1.852;
constexpr double kFeetPerMetre = 3.2808;
constexpr double kSquareNauticalMilesPerSquareMetre = 2.9155334959812285e-7;
constexpr double kAcresPerSquareMetre = 2.471e-4;
constexpr double kHectaresPerSquareMetre = 1e-4;
constexpr double kSquareKilometresPerSquareMetre = 1e-6;
// Depths and heights from this on are "none".
constexpr double kNoDepth = 30000.0;
// Height in metres passed to the declination model for every lookup.
constexpr double kVariationModelHeightMetres = 100.0;

// Position-format codes the formatting tells apart.
constexpr int kCodeDegrees = 0;
constexpr int kCodeDegMin = 1;
constexpr int kCodeDegMinSec = 2;
constexpr int kCodeNad27 = 3;
constexpr int kCodeBritishGrid = 4;
constexpr int kCodeUtm = 5;
constexpr int kCodeProjectionFile = 6;
constexpr int kCodeTownship = 7;
constexpr int kCodeSignedDegrees = 8;
constexpr int kCodeMgrs = 9;
constexpr int kCodeUtmBands = 10;

// Reads the user's LC_TIME date format through a separate locale object, so the process's global
// locale stays as it is. If the user locale cannot be created, the order falls back to
// day-month-year.
int DateOrderOfUserLocale() {
  const locale_t locale = newlocale(LC_TIME_MASK, "", nullptr);
  if (locale == nullptr) return CAppCommon::kDayMonthYear;
  const int order = CAppCommon::DateOrderOfFormat(nl_langinfo_l(D_FMT, locale));
  // The format string is parsed before freelocale, because the string returned by nl_langinfo_l
  // may not outlive its locale.
  freelocale(locale);
  return order;
}

// Rejects NaN, infinities and latitudes beyond the poles; kNoPosition (999) fails here, while
// longitude is not range-checked.
bool IsPosition(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0;
}

}  // namespace

namespace {

// Only the map-store folder entry is filled; GetKvxFolder is static, so a plain function pointer
// serves.
OfflineDataServices MapStoreServices() {
  OfflineDataServices services;
  services.map_store_folder = &CAppCommon::GetKvxFolder;
  return services;
}

}  // namespace

CAppCommon::CAppCommon()
    : date_order(DateOrderOfUserLocale()),
      offline_data_(std::make_unique<COfflineData>(MapStoreServices())) {
  // Seeds rand() from the millisecond tick count, so the sequence differs between runs.
  std::srand(static_cast<unsigned>(vd::os::TickCountMs()));
  g_app = this;
}

CAppCommon::~CAppCommon() {
  if (g_app == this) g_app = nullptr;
}

CAppCommon* CAppCommon::Instance() { return g_app; }

// Gives out the elevation file only once it is loaded, so callers test the pointer rather than the
// load state.
const CElevationFile* CAppCommon::GetElevationFile() const {
  const CElevationFile& file = offline_data_->elevation_file();
  return file.IsLoaded() ? &file : nullptr;
}

// This and the next two methods forward unchanged to the offline-data object, which owns the
// elevation file.
std::string CAppCommon::DownloadOfflineData(const std::string& chart_path,
                                            const std::string& name, const std::string& kind,
                                            bool requery) {
  return offline_data_->DownloadOfflineData(chart_path, name, kind, requery);
}

void CAppCommon::FindElevationFile(const std::string& chart_path, const std::string& name) {
  offline_data_->FindElevationFile(chart_path, name);
}

bool CAppCommon::OpenElevationFile(const std::string& path) {
  return offline_data_->OpenElevationFile(path);
}

// Must run before LoadCommonSettings, UpdateMagneticVariation and the GetKvxFolder fallback, which
// build paths from these folders.
void CAppCommon::InitFolders() {
  program_folder = vd::os::ProgramFolder();
  const std::string documents = vd::os::DocumentsFolder();
  data_folder = documents.empty() ? program_folder + "/data" : documents + "/Map Overlays";
  temp_folder = vd::os::TempFolder();
}

// Each Init names the profile entry and its default. The variation is stored in whole minutes, so
// 90 becomes 1.5 degrees, and a missing entry gives 0.
void CAppCommon::BindProfileValues() {
  show_altitude.Init("show_altitude", 1);
  night_colors.Init("night_colors", 0);
  distance_units.Init("distance_units", kStatuteMiles);
  posn_format.Init("posn_format", 1);
  show_magnetic.Init("show_magnetic", 0);
  const int minutes =
      vd::OpenAppProfile().GetInt(vd::kSettingsSection, "magnetic_variation").value_or(0);
  magnetic_variation = static_cast<float>(minutes / 60.0);
}

// Looks for the saved elevation file relative to program_folder, so InitFolders must already have
// run. Each mark default falls back to the value the field is initialised with.
void CAppCommon::LoadCommonSettings() {
  offline_data_->OpenSavedElevationFile(program_folder);
  const vd::os::ProfileStore profile = vd::OpenAppProfile();
  default_mark_symbol = profile.GetInt(vd::kSettingsSection, "def_mark").value_or(10);
  default_route_point_symbol = profile.GetInt(vd::kSettingsSection, "def_wp").value_or(0);
  default_mark_colour = profile.GetInt(vd::kSettingsSection, "def_mark_color").value_or(255);
  default_route_point_colour =
      profile.GetInt(vd::kSettingsSection, "def_wp_color").value_or(16711680);
}

// The chosen folder is used only when it is set and writable; otherwise the chart folder's KVX
// subfolder is used.
std::string CAppCommon::GetKvxFolder() {
  const vd::os::ProfileStore profile = vd::OpenAppProfile();
  const std::string chosen = profile.GetString(vd::kSettingsSection, "kvx_folder").value_or("");
  if (!chosen.empty() && IsWritableFolder(chosen)) return chosen;
  const std::string charts = profile.GetString(vd::kSettingsSection, "qct_dir").value_or("");
  if (!charts.empty()) return charts + "/KVX";
  // Without a chart folder the map store goes with the program's data, never to "/KVX".
  const CAppCommon* app = Instance();
  // Empty when there is neither an application object nor a data folder.
  return app && !app->data_folder.empty() ? app->data_folder + "/KVX" : "";
}

// Both helpers open a fresh ProfileStore on the legacy key, never the current application profile.
int CAppCommon::ReadRegistryDword(const std::string& sub_key, const std::string& name,
                                  int default_value) {
  return vd::os::ProfileStore(kLegacyProfileKey).GetInt(sub_key, name).value_or(default_value);
}

std::string CAppCommon::ReadRegistryString(const std::string& sub_key, const std::string& name,
                                           const std::string& default_value) {
  return vd::os::ProfileStore(kLegacyProfileKey).GetString(sub_key, name).value_or(default_value);
}

// The range check relies on the units being 0..2. A value outside it leaves the setting and the
// profile untouched and triggers no redraw.
void CAppCommon::SetDistanceUnits(int units) {
  if (units < kNauticalMiles || units > kKilometres) return;
  distance_units.value = units;
  vd::OpenAppProfile().SetInt(vd::kSettingsSection, "distance_units", units);
  DisplaySettingsChanged();
}

// Accepts codes 0..10 only; any other code changes nothing.
void CAppCommon::SetPositionFormat(int code) {
  if (code < kCodeDegrees || code > kCodeUtmBands) return;
  posn_format.value = code;
  vd::OpenAppProfile().SetInt(vd::kSettingsSection, "posn_format", code);
  // The formatter is made now, so that what it has to tell of its data (Township & Range's
  // files missing) is told as the format is chosen, not at the next read-out.
  GetPositionFormatter();
  DisplaySettingsChanged();
}

// Views are updated before the panes, both with a null object and hint 0.
void CAppCommon::DisplaySettingsChanged() {
  if (COstrelDocBase* doc = FindFirstDocument()) doc->UpdateAllViews(nullptr, 0, nullptr);
  BroadcastToDataWindows(nullptr, 0);
}

// ---- data panes ----

void CAppCommon::AddDataWindow(CDataWnd* pane) {
  // Null and already listed panes are ignored, so each pane is told at most once per broadcast.
  if (pane != nullptr &&
      std::find(data_windows_.begin(), data_windows_.end(), pane) == data_windows_.end()) {
    data_windows_.push_back(pane);
  }
}

// Removes every copy; a pane that is not listed is simply ignored.
void CAppCommon::RemoveDataWindow(CDataWnd* pane) { std::erase(data_windows_, pane); }

void CAppCommon::BroadcastToDataWindows(COstrelObject* object, int hint) {
  // Iterates over a copy because a pane's Update may add or remove panes, which would invalidate
  // iterators into the live vector.
  const std::vector<CDataWnd*> panes = data_windows_;
  for (CDataWnd* pane : panes) {
    if (std::find(data_windows_.begin(), data_windows_.end(), pane) == data_windows_.end()) {
      continue;  // left (or was destroyed) during an earlier pane's update
    }
    pane->Update(object, hint);
  }
}

void CAppCommon::CloseAllDataWindows() {
  while (!data_windows_.empty()) {
    CDataWnd* first = data_windows_.front();
    // The loop always takes the front, so it ends once each destroyed pane has left the list,
    // whether it left by itself or was removed below.
    first->DestroyWindow();
    // A pane that failed to leave would otherwise be destroyed for ever.
    if (!data_windows_.empty() && data_windows_.front() == first) RemoveDataWindow(first);
  }
}

// ---- formatting ----

std::string CAppCommon::FormatDistance(double nautical_miles) const {
  // Exact zero returns a bare "0" with no unit.
  if (nautical_miles == 0.0) return "0";
  const double nm = nautical_miles;
  double value = nm;
  const char* unit = "NM";
  switch (distance_units.value) {
    case kStatuteMiles: {
      const double miles = nm * kStatuteMilesPerNauticalMile;
      // 0.1645 statute miles is about 869 feet. For example, 0.1 NM is 0.115 mi, so it prints
      // 607.6 ft as "608 ft".
      if (std::fabs(miles) < 0.1645) {
        value = nm * kFeetPerNauticalMile;
        unit = "ft";
      } else {
        value = miles;
        unit = "Mi";
      }
      break;
    }
    case kKilometres: {
      const double km = nm * kKilometresPerNauticalMile;
      // For example, 0.5 NM is 0.926 km, which prints as "926 m".
      if (std::fabs(km) < 1.0) {
        value = km * 1000.0;
        unit = "m";
      } else {
        value = km;
        unit = "km";
      }
      break;
    }
    default:
      // For example, 0.02 NM gives "40.5 yds"; from 0.05 NM on, nautical miles are printed with
      // three significant digits.
      if (std::fabs(nm) < 0.05) {
        value = nm * kYardsPerNauticalMile;
        unit = "yds";
      }
      break;
  }
  // "%.3g" would print "1e+03" for values that round to 1000.
  return vd::os::FormatC(std::fabs(value) >= 999.5 ? "%.0f %s" : "%.3g %s", value, unit);
}

// Returns the factor that multiplies knots. Both name outputs are always overwritten, and both are
// cleared for an unknown unit.
double CAppCommon::GetSpeedUnit(std::string& distance_unit, std::string& speed_unit) const {
  switch (distance_units.value) {
    case kNauticalMiles:
      distance_unit = "NM";
      speed_unit = "kts";
      return 1.0;
    case kStatuteMiles:
      distance_unit = "mi";
      speed_unit = "mph";
      return 1.1507823;
    case kKilometres:
      distance_unit = "km";
      speed_unit = "km/h";
      return kKilometresPerNauticalMile;
    default:
      distance_unit.clear();
      speed_unit.clear();
      return 1.0;
  }
}

std::string CAppCommon::FormatSpeed(double knots) const {
  std::string distance_unit;
  std::string speed_unit;
  const double value = knots * GetSpeedUnit(distance_unit, speed_unit);
  // For example, 6.5 knots in kilometres is 12.038, shown as "12.0 km/h", while 5 knots in NM
  // shows "5.00 kts".
  return vd::os::FormatC(value < 10.0 ? "%.02f %s" : "%.01f %s", value, speed_unit.c_str());
}

// Only kilometres switch depths to metres; nautical and statute miles both give feet.
double CAppCommon::GetDepthUnit(std::string& name) const {
  if (distance_units.value == kKilometres) {
    name = "m";
    return 1.0;
  }
  name = "ft";
  return kFeetPerMetre;
}

std::string CAppCommon::FormatDepth(double metres) const {
  // The negated test also catches NaN, so an unknown depth shows nothing rather than a "nan" text.
  if (show_altitude.value == 0 || !(metres < kNoDepth)) return std::string();
  std::string unit;
  const double factor = GetDepthUnit(unit);
  // For example, 10 m in feet is 32.808, printed as "33 ft".
  return vd::os::FormatC("%.0f %s", metres * factor, unit.c_str());
}

std::string CAppCommon::FormatArea(double square_metres) const {
  // Square nautical miles serve every unit other than statute miles and kilometres.
  double value = square_metres * kSquareNauticalMilesPerSquareMetre;
  const char* unit = "sq NM";
  if (distance_units.value == kStatuteMiles) {
    value = square_metres * kAcresPerSquareMetre;
    unit = "acres";
  } else if (distance_units.value == kKilometres) {
    value = square_metres * kHectaresPerSquareMetre;
    unit = "hectares";
    // For example, 5,000,000 m² is 500 hectares, while 20,000,000 m² is 2000 hectares and so
    // prints "20.00 sq km".
    if (value > 1000.0) {
      value = square_metres * kSquareKilometresPerSquareMetre;
      unit = "sq km";
    }
  }
  return vd::os::FormatC("%.2f %s", value, unit);
}

std::string CAppCommon::FormatBearing(double degrees_true) const {
  const bool magnetic = show_magnetic.value != 0;
  const char* suffix = magnetic ? "M" : "T";
  // The variation is added, which is why it holds minus the declination.
  const double value = magnetic ? degrees_true + magnetic_variation : degrees_true;
  // A NaN or infinite bearing shows only the degree sign and the suffix.
  if (!std::isfinite(value)) return std::string(kDegreeSign) + suffix;
  // Rounded to the nearest degree (also for negative values), then into 0..359.
  double whole = std::fmod(std::floor(value + 0.5), 360.0);
  // fmod keeps the sign of its first argument, so -3.4 rounds to -3 and becomes 357. Likewise
  // 359.6 rounds to 360, fmod gives 0, and it prints "000°T".
  if (whole < 0.0) whole += 360.0;
  return vd::os::FormatC("%03d%s%s", static_cast<int>(whole), kDegreeSign, suffix);
}

std::string CAppCommon::FormatRangeBearing(double nautical_miles, double degrees_true) const {
  return FormatDistance(nautical_miles) + " " + FormatBearing(degrees_true);
}

std::string CAppCommon::FormatDuration(int64_t seconds) {
  if (seconds < 0) {
    // Negated as unsigned so that the most negative value does not overflow.
    const uint64_t magnitude = 0 - static_cast<uint64_t>(seconds);
    // The magnitude of the most negative value exceeds INT64_MAX, so it is clamped down by one
    // second.
    return "-" + FormatDuration(static_cast<int64_t>(std::min<uint64_t>(magnitude, INT64_MAX)));
  }
  // For example, 93784 s is 1 day, 2 h, 3 min and 4 s, giving "1 day, 2:03". Leftover seconds are
  // dropped, not rounded.
  const int64_t days = seconds / 86400;
  const int hours = static_cast<int>(seconds % 86400 / 3600);
  const int minutes = static_cast<int>(seconds % 3600 / 60);
  if (days > 0) {
    return vd::os::FormatC("%lld day%s, %d:%02d", static_cast<long long>(days),
                           days >= 2 ? "s" : "", hours, minutes);
  }
  return vd::os::FormatC("%d:%02d", hours, minutes);
}

std::string CAppCommon::FormatTime(int64_t seconds_1970, bool with_seconds) const {
  std::tm local{};
  // Empty when CTimeValue cannot turn the time into a local calendar date.
  if (CTimeValue::GetLocalTm(seconds_1970, local) == nullptr) return std::string();
  std::string text =
      with_seconds ? vd::os::FormatC("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec)
                   : vd::os::FormatC("%02d:%02d", local.tm_hour, local.tm_min);
  const int day = local.tm_mday;
  const int month = local.tm_mon + 1;
  // tm_year counts from 1900, so adding 1900 and taking the remainder by 100 leaves the two-digit
  // year.
  const int year = (local.tm_year + 1900) % 100;
  // Any order value other than the two named cases, kDayMonthYear included, prints day/month/year.
  switch (date_order) {
    case kMonthDayYear:
      text += vd::os::FormatC(" %02d/%02d/%02d", month, day, year);
      break;
    case kYearMonthDay:
      text += vd::os::FormatC(" %02d/%02d/%02d", year, month, day);
      break;
    default:
      text += vd::os::FormatC(" %02d/%02d/%02d", day, month, year);
      break;
  }
  return text;
}

// The 32-bit time only widens to FormatTime's 64-bit argument; nothing else differs.
std::string CAppCommon::FormatDateTime(int32_t seconds_1970, bool with_seconds) const {
  return FormatTime(seconds_1970, with_seconds);
}

std::string CAppCommon::FormatLatLon(double value, const char* letters) const {
  return FormatLatLon(value, letters, posn_format.value);
}

std::string CAppCommon::FormatLatLon(double value, const char* letters, int position_format_code) {
  // Every code other than 0, 2 and 8, the grid codes included, gives degrees and minutes.
  AngleTextType type = kAngleDegMin;
  if (position_format_code == kCodeSignedDegrees) type = kAngleSigned;
  if (position_format_code == kCodeDegrees) type = kAngleDegrees;
  if (position_format_code == kCodeDegMinSec) type = kAngleDegMinSec;
  return FormatAngleText(value, letters, type);
}

void CAppCommon::FormatPosition(double lat, double lon, std::string& out) {
  // The longitude is wrapped first, so both the grid text and the fallback see a value in
  // -180..180.
  lon = WrapLongitude(lon);
  utm_grid_formatter* formatter = GetPositionFormatter();
  std::string text;
  // When the formatter returns false, plain latitude and longitude in the current angle format are
  // shown instead.
  if (formatter->FormatPosition(lat, lon, text)) {
    out = std::move(text);
    return;
  }
  out = FormatLatLon(lat, "NS") + ", " + FormatLatLon(lon, "EW");
}

utm_grid_formatter* CAppCommon::GetPositionFormatter() {
  const int code = posn_format.value;
  // The cache is valid only while the code stored on the formatter matches posn_format, so a
  // format changed by any path leads to a rebuild.
  if (position_formatter_ && position_formatter_->position_format_code() == code) {
    return position_formatter_.get();
  }
  // The old formatter is released before a new one is built, so at most one exists at a time.
  position_formatter_.reset();
  switch (code) {
    case kCodeNad27:
      position_formatter_ = std::make_unique<UTM_NAD27_Grid>();
      break;
    case kCodeBritishGrid:
      position_formatter_ = std::make_unique<OSGB_National_Grid>();
      break;
    case kCodeUtm:
      position_formatter_ = std::make_unique<UTM_WGS84_Grid>();
      break;
    case kCodeProjectionFile:
      // The projection file name is read from the profile only when the formatter is built;
      // DropPositionFormatter forces a later rebuild.
      position_formatter_ = std::make_unique<ProjDat_Grid>(
          vd::OpenAppProfile().GetString(vd::kSettingsSection, "posn_format_proj").value_or(""));
      break;
    case kCodeTownship: {
      // What the reader tells of its data is shown once it is in place: the read-outs that
      // ask for the formatter while the box waits find this one, and raise no box of their own.
      std::string told;
      auto township = std::make_unique<township_converter>(
          [&told](const std::string& message) { told = message; });
      township->set_position_format_code(code);
      // The code is stored before the message is shown, so if the code is still 7 the recursive
      // call below finds a valid cache and returns at once.
      position_formatter_ = std::move(township);
      if (!told.empty()) ShowUserMessage(told);
      // The box may have let the format change meanwhile.
      return GetPositionFormatter();
    }
    case kCodeMgrs:
      position_formatter_ = std::make_unique<MGRS_Grid>();
      break;
    case kCodeUtmBands:
      position_formatter_ = std::make_unique<UTMbands_WGS84_Grid>();
      break;
    default:
      // Codes 0, 1, 2, 8 and any unknown code get a latitude-longitude formatter. It calls back
      // into the member FormatLatLon, so it follows posn_format at each call.
      position_formatter_ = std::make_unique<LatLon_Grid>(
          code,
          [this](double degrees, const char* letters) { return FormatLatLon(degrees, letters); });
      break;
  }
  // Every branch sets the code here except township, which stored it above.
  position_formatter_->set_position_format_code(code);
  return position_formatter_.get();
}

void CAppCommon::DropPositionFormatter() { position_formatter_.reset(); }

utm_grid_formatter* CAppCommon::GetGridFormatter() {
  // Township is checked before calling GetPositionFormatter, because building its formatter can
  // show a message.
  if (posn_format.value != kCodeTownship) {
    utm_grid_formatter* formatter = GetPositionFormatter();
    if (formatter->HasGridCoordinates()) return formatter;
  }
  // The fallback is built once and kept. Its lambda calls the static overload with code 1, so it
  // depends neither on the current format nor on this object.
  if (!latitude_longitude_grid_) {
    latitude_longitude_grid_ =
        std::make_unique<LatLon_Grid>(kCodeDegMin, [](double degrees, const char* letters) {
          return FormatLatLon(degrees, letters, kCodeDegMin);
        });
  }
  return latitude_longitude_grid_.get();
}

int CAppCommon::ExecuteApiCommand(int64_t /*code*/) {
  // The request code is ignored here; only whether a document exists decides between the two
  // result codes.
  return FindFirstDocument() == nullptr ? 12 : 11;
}

void CAppCommon::ShowUserMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// ---- magnetic variation ----

void CAppCommon::UpdateMagneticVariation(double lat, double lon, int64_t seconds_1970) {
  // With magnetic bearings off, position and time are recorded unchecked and the variation is left
  // as it is.
  if (show_magnetic.value == 0) {
    last_variation_lat = lat;
    last_variation_lon = lon;
    last_variation_time = seconds_1970;
    return;
  }
  if (!IsPosition(lat, lon)) return;
  const double dlat = lat - last_variation_lat;
  const double dlon = lon - last_variation_lon;
  // The distance is measured in raw degrees, with longitude unscaled. Moving 0.8° north and 0.7°
  // east gives 0.64 + 0.49 = 1.13 and recomputes, while 0.6 and 0.6 give 0.72 and skip. When the
  // last latitude is kNoPosition, any valid fix passes.
  if (dlat * dlat + dlon * dlon < 1.0) return;
  const std::optional<double> declination = GetMagneticDeclination(
      lat, lon, kVariationModelHeightMetres, static_cast<double>(seconds_1970),
      program_folder + "/" + WorldMagneticModel::kFileName);
  // A failed lookup keeps both the previous variation and the old last position, so the next fix
  // tries again.
  if (!declination) return;
  magnetic_variation = static_cast<float>(-*declination);
  last_variation_lat = lat;
  last_variation_lon = lon;
  last_variation_time = seconds_1970;
}

// Storing kNoPosition before replaying the saved fix makes the one-degree test pass for any valid
// saved position. A saved kNoPosition fails IsPosition and is left in place.
void CAppCommon::ResetCurrentPosition() {
  const double lat = last_variation_lat;
  const double lon = last_variation_lon;
  const int64_t time = last_variation_time;
  last_variation_lat = kNoPosition;
  last_variation_lon = kNoPosition;
  last_variation_time = 0;
  UpdateMagneticVariation(lat, lon, time);
}

// ---- shell ----

bool CAppCommon::OpenURL(const std::string& text) {
  // Empty text is refused without calling the shell.
  if (text.empty()) return false;
  // A scheme is detected only by "://" appearing anywhere in the text.
  return vd::os::OpenDocument(text.find("://") == std::string::npos ? "http://" + text : text);
}

// Records the first position of a day, month and year conversion; "%D" and "%F" decide the order
// at once.
int CAppCommon::DateOrderOfFormat(std::string_view date_format) {
  size_t day = std::string_view::npos;
  size_t month = std::string_view::npos;
  size_t year = std::string_view::npos;
  // The bound leaves room for a conversion letter, so a trailing "%" is ignored.
  for (size_t i = 0; i + 1 < date_format.size(); ++i) {
    if (date_format[i] != '%') continue;
    size_t conversion = i + 1;
    // Modifiers: "%Ey", "%Od", flags and widths ("%-d", "%02d").
    while (conversion < date_format.size() &&
           std::string_view("EO_-0^#123456789").find(date_format[conversion]) !=
               std::string_view::npos) {
      ++conversion;
    }
    // A format that ends in modifiers has no conversion letter, so scanning stops there.
    if (conversion >= date_format.size()) break;
    switch (date_format[conversion]) {
      case 'd':
      case 'e':
        day = std::min(day, i);
        break;
      case 'm':
      case 'b':
      case 'B':
      case 'h':
        month = std::min(month, i);
        break;
      case 'y':
      case 'Y':
      case 'C':
      case 'G':
        year = std::min(year, i);
        break;
      case 'D':  // %m/%d/%y
        return kMonthDayYear;
      case 'F':  // %Y-%m-%d
        return kYearMonthDay;
      default:
        break;
    }
    // Jumping to the conversion letter also makes "%%" a literal percent, so "%%d" records no day.
    i = conversion;
  }
  // Without both a day and a month the order is unknown. A missing year stays npos and so never
  // counts as first. For example, "%Y.%m.%d" gives kYearMonthDay and "%m/%d" gives kMonthDayYear.
  if (day == std::string_view::npos || month == std::string_view::npos) return kDayMonthYear;
  if (year < day && year < month) return kYearMonthDay;
  return month < day ? kMonthDayYear : kDayMonthYear;
}

// ---- free wrappers ----

void FormatLatitudeText(double lat, std::string& out) {
  CAppCommon* app = CAppCommon::Instance();
  // Without an application object, the static overload is used with code 1, degrees and minutes.
  out = app != nullptr ? app->FormatLatLon(lat, "NS") : CAppCommon::FormatLatLon(lat, "NS", 1);
}

void FormatLongitudeText(double lon, std::string& out) {
  lon = WrapLongitude(lon);
  CAppCommon* app = CAppCommon::Instance();
  out = app != nullptr ? app->FormatLatLon(lon, "EW") : CAppCommon::FormatLatLon(lon, "EW", 1);
}

void FormatPositionText(double lat, double lon, std::string& out) {
  if (CAppCommon* app = CAppCommon::Instance()) {
    app->FormatPosition(lat, lon, out);
    return;
  }
  // This fallback, used without an application object, shows no grid; each half is formatted by
  // the wrappers above, the longitude wrapped there.
  std::string longitude;
  FormatLatitudeText(lat, out);
  FormatLongitudeText(lon, longitude);
  out += ", " + longitude;
}

bool ParsePositionText(const std::string& text, double& lat, double& lon) {
  CAppCommon* app = CAppCommon::Instance();
  // The grid formatter is built on demand here, so parsing while Township & Range is selected can
  // raise its message.
  if (app != nullptr && app->GetPositionFormatter()->ParsePosition(text, lat, lon)) return true;
  // Each candidate split is tried in turn until the lambda accepts one. The fallback writes lat
  // and lon only once both halves parse.
  return SplitLatLonText(text, [&](std::string_view lat_text, std::string_view lon_text) {
    double la = 0.0;
    double lo = 0.0;
    if (!ParseLatitudeText(std::string(lat_text), la) ||
        !ParseLongitudeText(std::string(lon_text), lo)) {
      return false;
    }
    lat = la;
    lon = lo;
    return true;
  });
}
