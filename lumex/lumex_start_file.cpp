/*
 * Turns the start file's bytes into two paths and the path points, and finds and reads that file.
 * DecodeLumexStartFile consumes a string view front to back. It takes two zero-ended paths through
 * TakePath, then the int32 count, then 16-byte latitude and longitude pairs, checking each.
 * ReadLumexStartFile takes the folder from SharedTempFolder, reads the whole file and decodes it,
 * putting the path in front of any decoding error.
 */
#include "lumex/lumex_start_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/os/codepage.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/profile_store.h"

namespace {

// Takes one zero-ended path off the front of `bytes`; false when the zero byte is missing.
bool TakePath(std::string_view& bytes, std::string& out) {
  // A path without its zero byte fails the whole decode rather than running to the data's end.
  const size_t end = bytes.find('\0');
  if (end == std::string_view::npos) return false;
  out = vd::os::Cp1252ToUtf8(bytes.substr(0, end));
  std::replace(out.begin(), out.end(), '\\', '/');
  bytes.remove_prefix(end + 1);
  return true;
}

}  // namespace

std::optional<LumexStartFile> DecodeLumexStartFile(std::string_view bytes, std::string* error) {
  const auto fail = [error](const std::string& what) -> std::optional<LumexStartFile> {
    if (error) *error = what;
    return std::nullopt;
  };
  LumexStartFile file;
  if (!TakePath(bytes, file.chart_path) || !TakePath(bytes, file.elevation_path)) {
    return fail("the file ends inside its paths");
  }
  int32_t n = 0;
  if (bytes.size() < sizeof n) return fail("the file ends before its point count");
  // memcpy reads the count even when the bytes are not aligned for an int32.
  std::memcpy(&n, bytes.data(), sizeof n);
  bytes.remove_prefix(sizeof n);
  constexpr size_t kPointBytes = 2 * sizeof(double);
  // Checked before the size test, so a negative count is never cast to a huge size_t.
  if (n < 1) return fail("the path has " + std::to_string(n) + " points");
  // Dividing the bytes left avoids multiplying n by 16. With 40 bytes and n = 3 the message says
  // "holds 2 of its 3 points". Bytes beyond the n points are ignored.
  if (bytes.size() / kPointBytes < static_cast<size_t>(n)) {
    return fail("the file holds " + std::to_string(bytes.size() / kPointBytes) + " of its " +
                std::to_string(n) + " points");
  }
  file.points.resize(static_cast<size_t>(n));
  for (size_t i = 0; i < file.points.size(); ++i) {
    LumexPathPoint& p = file.points[i];
    std::memcpy(&p.lat, bytes.data(), sizeof(double));
    std::memcpy(&p.lon, bytes.data() + sizeof(double), sizeof(double));
    bytes.remove_prefix(kPointBytes);
    // The negated test rejects NaN too, since every comparison with NaN is false.
    if (!(std::fabs(p.lat) <= 90.0 && std::fabs(p.lon) <= 180.0)) {
      char what[160];
      std::snprintf(what, sizeof what,
                    "point %zu of the path (latitude %g, longitude %g) is not on the globe",
                    i + 1, p.lat, p.lon);
      return fail(what);
    }
  }
  return file;
}

std::string RecordedTempFolder() {
  return vd::os::ProfileStore("Software\\Vardune").GetString("", "temp_folder").value_or("");
}

std::string SharedTempFolder() {
  std::string folder = RecordedTempFolder();
  return vd::os::PrivateFolderProblem(folder).empty() ? folder : std::string();
}

std::optional<LumexStartFile> ReadLumexStartFile(std::string* error) {
  const std::string folder = SharedTempFolder();
  if (folder.empty()) return std::nullopt;
  const std::string path = folder + "/" + kLumexStartFile;
  std::string bytes;
  if (!vd::os::ReadWholeFile(path, bytes)) return std::nullopt;
  std::string what;
  std::optional<LumexStartFile> file = DecodeLumexStartFile(bytes, &what);
  // Only decoding failures fill the error; a missing folder or unreadable file returns nullopt and
  // leaves it untouched.
  if (!file && error) *error = path + ": " + what;
  return file;
}
