#pragma once
// Test support: a chart window of the running program on a plain chart of one colour, so that
// what the program draws over the chart shows, and the window's pixels once its tiles are drawn.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "charts/old_quick_chart.h"
#include "corvex/ostrel_doc.h"
#include "corvex/ostrel_view.h"
#include "corvex/ui/chart_view_widget.h"
#include "corvex/ui/tests/corvex_home.h"
#include "tests/chart_fixture.h"

namespace vd::test {

struct PlainChart {
  static constexpr double kNorth = 50.0;
  static constexpr double kWest = -5.0;
  static constexpr double kDegreesPerPixel = 1.0 / 3600.0;
  static constexpr int kSide = 256;                // pixels each way
  static constexpr uint8_t kPaletteIndex = 64;     // red 191, green 128, blue 64

  static double Lat(double y) { return kNorth - y * kDegreesPerPixel; }
  static double Lon(double x) { return kWest + x * kDegreesPerPixel; }
};

// Writes the plain chart into the home folder; its path ("" when it can't be written).
inline std::string WritePlainChart(const CorvexHome& home) {
  ChartFixture chart;
  chart.width = chart.height = PlainChart::kSide / 64;
  chart.image.assign(PlainChart::kSide * PlainChart::kSide, PlainChart::kPaletteIndex);
  chart.georef = ChartFixture::LinearGeoref(PlainChart::kNorth, PlainChart::kWest,
                                            PlainChart::kDegreesPerPixel);
  const std::string path = home.File("plain.qct");
  return WriteChartFixture(path, chart) ? path : "";
}

inline CChartViewWidget* WidgetOf(const CDocView* view) {
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* chart_widget = dynamic_cast<CChartViewWidget*>(widget);
    if (chart_widget && chart_widget->view() == view) return chart_widget;
  }
  return nullptr;
}

// The plain chart in a new chart window of the document, sized and with its chart; null when
// it does not come.
inline COstrelView* OpenPlainChartWindow(COstrelDoc& document, const CorvexHome& home) {
  auto* view = dynamic_cast<COstrelView*>(document.OpenChartInNewWindow(WritePlainChart(home)));
  if (!view || !WidgetOf(view)) return nullptr;
  if (!ProcessEventsUntil([&] { return view->client_size().cx > 100 && view->chart(); }))
    return nullptr;
  return view;
}

// The client point of a position in the view.
inline vd::ui::Point ClientOf(const COstrelView& view, double lat, double lon) {
  ScreenPoint pixel;
  if (!view.chart() || !view.chart()->LatLonToPixel(lat, lon, pixel)) return {-1, -1};
  return view.ChartToClient({pixel.x, pixel.y});
}

// The window's pixels once its tiles are drawn.
inline QImage WindowPixels(COstrelView& view) {
  ProcessEventsUntil([&] { return view.QueuedTileCount() == 0; });
  CChartViewWidget* widget = WidgetOf(&view);
  return widget ? widget->grab().toImage() : QImage();
}

// The window's pixels once its tiles are in and a paint more changes nothing.
inline QImage SettledPixels(COstrelView& view) {
  QImage last = WindowPixels(view);
  for (int i = 0; i < 20; ++i) {
    DrainEvents();
    QImage next = WindowPixels(view);
    if (next == last) break;
    last = std::move(next);
  }
  return last;
}

// The middle of the box of the pixels that pass the test anywhere in the image (a pixel's
// middle at +0.5); none when no pixel passes.
template <class Test>
std::optional<std::pair<double, double>> BoxMiddle(const QImage& image, Test test) {
  int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (!test(image.pixelColor(x, y))) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (left > right) return std::nullopt;
  return std::pair{(left + right + 1) / 2.0, (top + bottom + 1) / 2.0};
}

// The grey ring of a mark shown with its circle.
inline bool Ring(QColor c) {
  return std::abs(c.red() - 128) < 16 && std::abs(c.green() - 128) < 16 &&
         std::abs(c.blue() - 128) < 16;
}

}  // namespace vd::test
