// Fuzz target: the builders of place-name index files from text place lists, the input taken
// as a tab list and as a comma list. An index a builder says it made opens and every record
// of it reads; one it refused leaves no file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "charts/chart_reader_services.h"
#include "charts/geo_name_database_builder.h"
#include "charts/old_geo_name_database.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/place_index_walk.h"
#include "platform/os/files.h"

namespace {

void CheckIndex(int built, const std::string& path) {
  if (built != 0) {
    if (vd::os::FileExists(path)) abort();  // a refused build leaves nothing behind
    return;
  }
  COldGeoNameDatabase database;
  if (database.Open(path) != 0) abort();
  vd::fuzz::WalkPlaceIndex(database);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vd::fuzz::Setup();
  ChartReaderServices services = GetChartReaderServices();
  services.show_error = [](const std::string&) {};
  SetChartReaderServices(std::move(services));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = vd::fuzz::WriteInput("places.txt", data, size);
  const std::string tab = vd::fuzz::Folder() + "/tab.vdq";
  const std::string csv = vd::fuzz::Folder() + "/csv.vdq";
  vd::os::RemoveFile(tab);
  vd::os::RemoveFile(csv);
  CheckIndex(BuildGeoNameDatabaseTab(input, tab), tab);
  CheckIndex(BuildGeoNameDatabaseCsv(input, csv), csv);
  return 0;
}
