// Fuzz target: the ".prj" coordinate-system file beside a shapefile, then a point converted
// both ways through what it selected; the same bytes then as a file of PROJ parameters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "geodesy/projection.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vd::fuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vd::fuzz::WriteInput("set.prj", data, size);
  double x = 0, y = 0, lat = 0, lon = 0;
  {
    CProjection projection;
    std::string error;
    if (projection.LoadPrj(vd::fuzz::Folder() + "/set.shp", &error)) {
      if (!error.empty()) abort();  // a system taken is not refused as well
      if (projection.Forward(49.5, -123.25, x, y)) (void)projection.Inverse(x, y, lat, lon);
    } else if (error.empty()) {
      abort();  // the file is there: a refusal says why
    }
  }
  CProjection projection;
  if (projection.LoadProjFile(vd::fuzz::Folder() + "/set.prj") &&
      projection.Forward(49.5, -123.25, x, y)) {
    (void)projection.Inverse(x, y, lat, lon);
  }
  return 0;
}
