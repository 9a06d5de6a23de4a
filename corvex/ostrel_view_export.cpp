// Export Image: a chart area with its overlays, relief shading and border scales written as an
// image file.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <optional>
#include <string>

#include "charts/old_quick_chart.h"
#include "charts/quick_chart_header.h"
#include "core/persistent_value.h"
#include "core/ui/file_dialog_folders.h"
#include "corvex/bmp_file.h"
#include "corvex/chart_view_link.h"
#include "corvex/ostrel_doc.h"
#include "corvex/ostrel_view.h"
#include "corvex/print_options.h"
#include "platform/os/files.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/image.h"
#include "platform/ui/message_box.h"
#include "platform/ui/surface.h"

namespace {

// Height of the label font used for the grid and border drawn onto the exported image.
constexpr int kExportFontHeight = 14;
constexpr int kExportLabelSize = 12;
constexpr int kJpegQuality = 90;
// The largest image written: its bitmap file must stay below 4 GiB.
constexpr int64_t kMaxExportPixels = (int64_t{UINT32_MAX} - 54) / 4;

// Compares from the last character backwards, folding case through uint8_t so that negative char
// values never reach std::tolower; an empty suffix always matches.
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                    [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
}

// Picks the format from the file name alone: "map.JPEG" is written as JPEG at quality 90, while
// ".bmp", any other extension or none at all goes to the bitmap writer.
bool SaveImage(const std::string& path, const vd::ui::Image& image) {
  if (EndsWithNoCase(path, ".png")) return image.SavePng(path);
  if (EndsWithNoCase(path, ".jpg") || EndsWithNoCase(path, ".jpeg")) {
    return image.SaveJpeg(path, kJpegQuality);
  }
  return WriteBmpFile(path, image.Width(), image.Height(), image.Row(0), image.Width());
}

}  // namespace

bool COstrelView::ExportImage(const std::string& path, int x, int y, int width, int height,
                              int zoom_shift, bool relief, bool edge, std::string& copyright) {
  // Zoom shifts 0 to 6 are accepted, so one output pixel spans from 1 up to 64 chart pixels.
  if (!chart_ || width <= 0 || height <= 0 || zoom_shift < 0 || zoom_shift > 6) return false;
  const CPrintOptions options = CPrintOptions::Load();
  // Each side that the print options enable gains a margin of kExportBorder pixels around the
  // chart area.
  const int top = options.Has(CPrintOptions::kBorderTop) ? kExportBorder : 0;
  const int right = options.Has(CPrintOptions::kBorderRight) ? kExportBorder : 0;
  const int bottom = options.Has(CPrintOptions::kBorderBottom) ? kExportBorder : 0;
  const int left = options.Has(CPrintOptions::kBorderLeft) ? kExportBorder : 0;
  // The sums are taken in 64 bits and tested before the casts to int below, so large sizes are
  // refused rather than wrapped.
  const int64_t full_width = int64_t(width) + left + right;
  const int64_t full_height = int64_t(height) + top + bottom;
  if (full_width > INT32_MAX || full_height > INT32_MAX ||
      full_width * full_height > kMaxExportPixels) {
    return false;
  }
  // The borders flag chooses the fill colour of the whole image, margins included.
  const bool borders = (options.flags & CPrintOptions::kBorders) != 0;
  vd::ui::Image image(int(full_width), int(full_height), borders ? 0xFFFFFFFF : 0xFF000000);
  if (image.IsNull()) return false;
  // No tile job may read the chart while it renders.
  FlushTiles();
  const vd::ui::Rect inner{left, top, left + width, top + height};
  // The chart fills only the inner rectangle; the margins keep the fill colour.
  chart_->RenderArea(image.Row(0), image.Width(), {inner.left, inner.top, inner.right, inner.bottom},
                     zoom_shift, x, y);
  // The scale is 2^-zoom_shift, and the origin is moved back by the margins in chart pixels, so
  // image pixel (left, top) lands on chart pixel (x, y); with zoom_shift 2 and left 30, the origin
  // x is x - 120.
  DrawOverlaysOnImage(
      image,
      {std::ldexp(1.0, -zoom_shift),
       {x - left * (1 << zoom_shift), y - top * (1 << zoom_shift)}},
      1);
  // Shading runs after the overlays have been drawn, and only over the inner rectangle.
  if (relief) {
    ApplyReliefShading(image.Row(0), image.Width(), inner, zoom_shift, x, y, edge);
  }
  if (borders || options.Has(CPrintOptions::kGridLines)) {
    vd::ui::Surface dc(image);
    dc.SelectFont({.height = kExportFontHeight});
    // The chart rectangle is the inner size scaled back up to chart pixels, clamped to 32 bits.
    DrawGridAndBorder(dc,
                      {x, y, Clamp32(x + (int64_t(width) << zoom_shift)),
                       Clamp32(y + (int64_t(height) << zoom_shift))},
                      inner, kExportLabelSize, options);
  }
  chart_->GetHeaderString(kQctCopyright, copyright);
  return SaveImage(path, image);
}

void COstrelView::OnExportImage() {
  if (!chart_) return;
  // The visible area, clipped to the chart.
  const int64_t view_right = origin_.x + ShiftLeftByZoom(client_.cx, zoom_);
  const int64_t view_bottom = origin_.y + ShiftLeftByZoom(client_.cy, zoom_);
  const int x = std::max(origin_.x, 0), y = std::max(origin_.y, 0);
  const int right = int(std::min<int64_t>(view_right, chart_->width()));
  const int bottom = int(std::min<int64_t>(view_bottom, chart_->height()));
  // The export stops when the window shows no part of the chart.
  if (right <= x || bottom <= y) return;
  // The flag is true when the view reaches past any chart edge; it is passed on to the relief
  // shading.
  const bool edge = origin_.x < 0 || origin_.y < 0 || view_right >= chart_->width() ||
                    view_bottom >= chart_->height();
  CImageExportChoice choice = CImageExportChoice::Load();
  // Without a COstrelDoc frame host, no choice dialog appears and the stored choice is used as it
  // stands.
  auto* doc = dynamic_cast<COstrelDoc*>(&document_);
  if (CChartFrameHost* host = doc ? doc->frame_host() : nullptr) {
    if (!host->ChooseImageExport(right - x, bottom - y, choice)) return;
  }
  const int shift = std::clamp(choice.shift, 0, CImageExportChoice::kMaxShift);
  // A visible width of 100 chart pixels with shift 7 gives 0 output pixels, so nothing is
  // exported.
  if (((right - x) >> shift) <= 0 || ((bottom - y) >> shift) <= 0) return;
  const std::optional<std::string> path = vd::GetSaveFilePathOfKind(
      window_.DialogOwner(), vd::kImageFiles, "Export Image",
      "True-color bitmap (*.bmp)|*.bmp|PNG image (*.png)|*.png|JPEG image (*.jpg)|*.jpg||",
      "bmp");
  if (!path) return;
  std::string copyright;
  if (!ExportImage(*path, x, y, (right - x) >> shift, (bottom - y) >> shift, shift,
                   choice.relief, edge, copyright)) {
    // errno is read right after the failure, before the message box can change it.
    const int error = errno;
    vd::ui::RunMessageBox(window_.DialogOwner(),
                          "Failed to write the image file: " + *path + "\n" +
                              vd::os::SaveFailureReason(*path, error),
                          "Corvex", vd::ui::kMbOk | vd::ui::kMbIconError);
  }
}

namespace {

// The chart window whose chart shows a place best: the GPS view when its chart holds it, else
// the first such window, else the first georeferenced one.
COstrelView* ChartViewFor(COstrelDoc& document, double lat, double lon) {
  // A view holds the place when its georeferenced chart maps it to a pixel inside the chart's
  // bounds.
  auto holds = [&](COstrelView* view) {
    if (!view || !view->chart() || !view->chart()->HasGeoreference()) return false;
    double x = 0, y = 0;
    view->chart()->LatLonToPixelF(lat, lon, x, y);
    return x >= 0 && y >= 0 && x < view->chart()->width() && y < view->chart()->height();
  };
  if (auto* gps = dynamic_cast<COstrelView*>(document.GetGPSView()); holds(gps)) return gps;
  COstrelView* any = nullptr;
  for (CDocView* each : document.views()) {
    auto* view = dynamic_cast<COstrelView*>(each);
    if (holds(view)) return view;
    // The first georeferenced view is kept as the fallback even when it does not hold the place.
    if (!any && view && view->chart() && view->chart()->HasGeoreference()) any = view;
  }
  return any;
}

}  // namespace

bool ExportChartAreaOfGpsView(COstrelDoc& document, const std::string& file, double lat1,
                              double lat2, double lon1, double lon2, int max_size,
                              std::string& copyright) {
  if (max_size <= 0) return false;
  // The view is chosen by the box's centre, not by its corners.
  COstrelView* view = ChartViewFor(document, (lat1 + lat2) / 2, (lon1 + lon2) / 2);
  if (!view) return false;
  // The chart pixels of the four corners give the box, widened on every side by a sixteenth.
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (double lat : {lat1, lat2}) {
    for (double lon : {lon1, lon2}) {
      double x = 0, y = 0;
      view->chart()->LatLonToPixelF(lat, lon, x, y);
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) ||
      !std::isfinite(bottom))
    return false;
  // A 320 × 160 pixel box gains 20 pixels on each side; any box gains at least 1, the sixteenth of
  // the 16-pixel floor.
  const double margin = std::max({right - left, bottom - top, 16.0}) / 16;
  left -= margin;
  top -= margin;
  right += margin;
  bottom += margin;
  // This cap keeps the ceil results and the later casts to int in range.
  if (right - left > 1e9 || bottom - top > 1e9) return false;
  const int64_t width = static_cast<int64_t>(std::ceil(right - left));
  const int64_t height = static_cast<int64_t>(std::ceil(bottom - top));
  int shift = 0;
  while ((width >> shift) > max_size || (height >> shift) > max_size) ++shift;
  if (shift > 6) return false;  // the export's coarsest zoom
  // The flooring puts the corner on a whole chart pixel, and the size after shifting is at least
  // 1; the export is made without relief shading.
  return view->ExportImage(file, static_cast<int>(std::floor(left)),
                           static_cast<int>(std::floor(top)),
                           std::max<int>(1, static_cast<int>(width >> shift)),
                           std::max<int>(1, static_cast<int>(height >> shift)), shift, false,
                           false, copyright);
}
