/*
 * Sends searches to the map store's CGI as binary requests and reads the replies into items, a set
 * of identifiers and a count of further results. An area search or a keyword search both send
 * through Run; a reply that was already received is read by its own constructor. In all three,
 * once a reply has been read or a send has failed, Finish clears the count of further results on
 * failure and sorts the items by rank or by natural name order, as a profile setting chooses.
 * Items whose names contain an entry of the hide list are dropped while the reply is read, and
 * problems are kept as text in problem_.
 */
#include "charts/map_store_query.h"

#include <algorithm>
#include <cmath>

#include "charts/quick_chart_view_settings.h"
#include "core/path_utils.h"
#include "core/persistant_data.h"
#include "core/persistent_value.h"
#include "core/string_utils.h"
#include "core/url_utils.h"
#include "core/web_binary_cgi.h"

namespace {

bool InSearchRange(const GeoPoint& point) {
  return point.lat >= -90.0 && point.lat <= 90.0 && point.lon >= -400.0 && point.lon <= 400.0;
}

// A negative count is treated like a failed read.
bool ReadCount(CTypeSerializer& cgi, int32_t& count) { return cgi.ReadInt32(count) && count >= 0; }

bool ReadItem(CTypeSerializer& cgi, MapStoreItem& item) {
  // The fields are read in reply order and the && stops at the first that fails.
  return cgi.ReadString(item.name) && cgi.Float(item.rank) && cgi.ReadString(item.category) &&
         cgi.ReadString(item.address) && cgi.Int32(item.id);
}

// A rank that is not a number sorts after every other, so that the order stays a strict one.
bool RankBefore(const MapStoreItem& a, const MapStoreItem& b) {
  // When a NaN is involved, the result is true only when a is a number and b is not.
  if (std::isnan(a.rank) || std::isnan(b.rank)) return !std::isnan(a.rank) && std::isnan(b.rank);
  return a.rank < b.rank;
}

bool NameBefore(const MapStoreItem& a, const MapStoreItem& b) {
  return CompareNatural(a.name, b.name) < 0;
}

CWebBinaryCGI StoreChannel() {
  bool secure = true;
  std::string host;
  CMapStoreQuery::StoreServer(secure, host);
  return CWebBinaryCGI(host, CMapStoreQuery::kCgiPath, secure);
}

// The store's strings are one byte per character.
void StartRequest(CWebBinaryCGI& cgi, int32_t code) {
  cgi.SetWideStrings(false);
  // Every request starts with its code, then the protocol version.
  cgi.Tag(code);
  cgi.Tag(CMapStoreQuery::kProtocolVersion);
}

}  // namespace

const std::vector<std::string>& MapStoreHideList() {
  return CQuickChartViewSettings::Global().kvx_hide;
}

bool IsHiddenStoreItem(std::string_view name, const std::vector<std::string>& hide_list) {
  return std::any_of(hide_list.begin(), hide_list.end(), [name](const std::string& hide) {
    // Empty entries are skipped because find("") matches at position 0 of every name.
    return !hide.empty() && name.find(hide) != std::string_view::npos;
  });
}

bool IsHiddenStoreItem(std::string_view name) {
  return IsHiddenStoreItem(name, MapStoreHideList());
}

void CMapStoreQuery::StoreServer(bool& secure, std::string& host) {
  std::string address =
      vd::OpenAppProfile().GetString(vd::kSettingsSection, kServerSetting).value_or("");
  if (address.empty()) address = kDefaultServer;
  std::string scheme;
  std::string path;
  SplitUrl(address + "/", scheme, host, path);
  // Without a scheme, the host is the address up to its first slash.
  if (scheme.empty()) host = address.substr(0, address.find('/'));
  // An address without a scheme is reached over https.
  secure = scheme.empty() || scheme == "https";
}

CMapStoreQuery::CMapStoreQuery(const GeoPoint* points, int count) {
  // With count 0 no points are checked. Null points with a positive count are refused, and the
  // constructor returns before any request is built or sent.
  if (count > 0 && (points == nullptr || !std::all_of(points, points + count, InSearchRange))) {
    problem_ = "The map store was not asked: the area searched lies outside latitude -90..90, "
               "longitude -400..400.";
    return;
  }
  CWebBinaryCGI cgi = StoreChannel();
  StartRequest(cgi, kAreaRequest);
  int32_t n = count;
  cgi.Int32(n);
  if (count > 0) {
    for (int i = 0; i < count; ++i) {
      double lat = points[i].lat;
      double lon = points[i].lon;
      cgi.Double(lat);
      cgi.Double(lon);
    }
  } else {
    // With no points, the count 0 is followed by the identifiers_ list.
    int32_t ids = static_cast<int32_t>(identifiers_.size());
    cgi.Int32(ids);
    for (int32_t id : identifiers_) cgi.Int32(id);
  }
  cgi.WriteString("");  // the filter
  // The area reply carries identifiers before its items.
  Run(cgi, true);
}

CMapStoreQuery::CMapStoreQuery(const std::string& keyword, double lat, double lon) {
  CWebBinaryCGI cgi = StoreChannel();
  StartRequest(cgi, kKeywordRequest);
  cgi.WriteString(keyword);
  cgi.Double(lat);
  cgi.Double(lon);
  Run(cgi, false);
}

CMapStoreQuery::CMapStoreQuery(CTypeSerializer& reply, bool with_identifiers) {
  // Reads a reply received elsewhere; no request is sent.
  SetReplyProblem(ReadReply(reply, with_identifiers));
  Finish();
}

void CMapStoreQuery::Run(CWebBinaryCGI& cgi, bool with_identifiers) {
  if (cgi.Send()) {
    SetReplyProblem(ReadReply(cgi, with_identifiers));
  } else {
    problem_ = "The map store could not be asked: " + cgi.error() + ".";
  }
  Finish();
}

void CMapStoreQuery::SetReplyProblem(const std::string& reason) {
  // An empty reason means the reply was read in full.
  ok_ = reason.empty();
  if (!ok_) problem_ = "The map store could not be asked: " + reason + ".";
}

void CMapStoreQuery::Finish() {
  // The sort is stable, so items with equal keys keep their reply order. A missing setting (1)
  // sorts by rank.
  if (!ok_) more_ = 0;
  const int sort_by = vd::OpenAppProfile().GetInt(vd::kSettingsSection, kSortSetting).value_or(1);
  std::stable_sort(items_.begin(), items_.end(), sort_by != 0 ? RankBefore : NameBefore);
}

std::string CMapStoreQuery::ReadReply(CTypeSerializer& cgi, bool with_identifiers) {
  const auto broken = [](const std::string& where) {
    return "its reply could not be read (it breaks off or is damaged " + where + ")";
  };
  int32_t status = -1;
  if (!cgi.ReadInt32(status)) return broken("at its start");
  if (status != 0) return "it refused the search (status " + std::to_string(status) + ")";
  int32_t count = 0;
  if (with_identifiers) {
    if (!ReadCount(cgi, count)) return broken("before its identifiers");
    for (int32_t i = 0; i < count; ++i) {
      int32_t id = 0;
      if (!cgi.ReadInt32(id)) return broken("in its identifiers");
      // A std::set-style insert, so a repeated identifier is kept once.
      identifiers_.insert(id);
    }
  }
  if (!ReadCount(cgi, count)) return broken("before its items");
  // Each read fails once the reply is used up, so a count larger than the reply ends there.
  for (int32_t i = 0; i < count; ++i) {
    MapStoreItem item;
    if (!ReadItem(cgi, item)) {
      return broken("in item " + std::to_string(i + 1) + " of " + std::to_string(count));
    }
    // Hidden items are still read, so the reply stays in step.
    if (!IsHiddenStoreItem(item.name)) items_.push_back(std::move(item));
  }
  // more_ follows the last item; cgi.ok() also catches a read that failed without being reported.
  if (!cgi.ReadInt32(more_) || !cgi.ok()) return broken("after its last item");
  return {};
}

std::string MapStore_FindPackageAt(double lat, double lon) {
  const GeoPoint point{lat, lon};
  // Runs an area search at the single point.
  const CMapStoreQuery query(&point, 1);
  for (const MapStoreItem& item : query.items()) {
    // The first item, in sorted order, whose address ends in vdpkg; an empty string when none
    // does.
    if (PathHasExtension(item.address, "vdpkg")) return item.address;
  }
  return {};
}
