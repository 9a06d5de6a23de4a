#pragma once
// What the place-name targets do with an index that opened: every category and place record
// read, and a search.
#include "charts/old_geo_name_database.h"

namespace vd::fuzz {

inline void WalkPlaceIndex(COldGeoNameDatabase& database) {
  GeoNameCursor cursor = nullptr;
  for (int i = 0; i < 100000; ++i) {
    database.NextCategory(cursor);
    if (!cursor) break;
    (void)COldGeoNameDatabase::Read(cursor);
  }
  cursor = nullptr;
  for (int i = 0; i < 100000; ++i) {
    database.NextPlace(cursor);
    if (!cursor) break;
    (void)COldGeoNameDatabase::Read(cursor);
    (void)COldGeoNameDatabase::RawName(cursor);
  }
  cursor = nullptr;
  database.FindNext(cursor, -1, "ab");
}

}  // namespace vd::fuzz
