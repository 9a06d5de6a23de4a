/*
 * Makes the pictures of a route card and reads back a bitmap's size. The overview map is the chart
 * area of the route's bounds exported through the document's GPS view; the profile is a profile
 * pane drawn onto a white image and saved as BMP. ReadBitmapSize reads the header's width and
 * height so the card can size its image tag.
 */
#include "corvex/ui/route_card_pictures.h"

#include <cstdint>
#include <cstdlib>

#include "corvex/bmp_file.h"
#include "corvex/ostrel_doc.h"
#include "gps/ui/profile_window.h"
#include "overlays/obj_route.h"
#include "platform/os/files.h"
#include "platform/ui/image.h"
#include "platform/ui/surface.h"

namespace {

// Built from the highest byte down: bytes 01 02 00 00 give 0x201, 513. The caller keeps at + 4
// within bytes.
int32_t ReadLe32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return static_cast<int32_t>(value);
}

}  // namespace

bool WriteRouteOverviewMap(CObjRoute& route, const std::string& path, int max_size,
                           std::string& copyright) {
  double min_lat = 0, max_lat = 0, min_lon = 0, max_lon = 0;
  auto* document = dynamic_cast<COstrelDoc*>(route.document());
  return document && route.GetBounds(min_lat, max_lat, min_lon, max_lon) &&
         ExportChartAreaOfGpsView(*document, path, min_lat, max_lat, min_lon, max_lon, max_size,
                                  copyright);
}

bool WriteRouteProfile(CObjRoute& route, const std::string& path, int width, int height) {
  CProfileWindow pane(&route, 0, -1);
  pane.SetClientSize(width, height);
  vd::ui::Image image(width, height, 0xFFFFFFFF);
  {
    vd::ui::Surface surface(image);
    pane.Draw(surface);
  }
  // bytesPerLine counts bytes; dividing by 4 gives the stride in four-byte pixels.
  const ptrdiff_t stride = image.qimage().bytesPerLine() / 4;
  return WriteBmpFile(path, width, height, image.Row(0), stride);
}

bool ReadBitmapSize(const std::string& path, int& width, int& height) {
  std::string bytes;
  // 54 bytes cover the two BMP headers, including the size fields at offsets 18 and 22.
  if (!vd::os::ReadWholeFile(path, bytes) || bytes.size() < 54 || bytes[0] != 'B' ||
      bytes[1] != 'M')
    return false;
  const int32_t w = ReadLe32(bytes, 18);
  const int32_t h = ReadLe32(bytes, 22);
  // A negative height, a top-down bitmap, is taken as its absolute value; INT32_MIN is refused
  // because std::abs of it overflows.
  if (w <= 0 || h == 0 || h == INT32_MIN) return false;
  width = w;
  height = std::abs(h);
  return true;
}
