// A chart view exports chart areas as image files and prints boxes of the chart onto pages;
// the print options come from the profile and are kept within the dialog's ranges.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/app_common.h"
#include "charts/old_quick_chart.h"
#include "overlays/outline/old_chart_outline.h"
#include "core/persistent_value.h"
#include "corvex/bmp_file.h"
#include "corvex/ostrel_view.h"
#include "corvex/print_options.h"
#include "corvex/tests/ostrel_view_test_support.h"
#include "platform/os/files.h"
#include "platform/ui/image.h"
#include "platform/ui/print_document.h"
#include "platform/ui/surface.h"
#include "tests/chart_fixture.h"
#include "tests/pdf_words.h"
#include "tests/temp_dir.h"

namespace {

uint32_t LittleEndian32(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}
uint16_t U16(const std::string& bytes, size_t offset) {
  uint16_t v = 0;
  std::memcpy(&v, bytes.data() + offset, 2);
  return v;
}

class PrintExportTest : public vd::test::ViewOnTestChart {
 protected:
  uint32_t ChartColour(int x, int y) const { return ChartRgb(x, y); }
  uint32_t Expected(int s, int x0, int y0, int i, int j) const {
    return MeanRgb(s, x0, y0, i, j);
  }
  std::string Export(const std::string& name, int s, int x, int y, int w, int h) {
    const std::string out = dir.File(name);
    std::string copyright = "stale";
    EXPECT_TRUE(view->ExportImage(out, x, y, w, h, s, false, false, copyright));
    std::string bytes;
    EXPECT_TRUE(vd::os::ReadWholeFile(out, bytes));
    return bytes;
  }

};

TEST_F(PrintExportTest, BitmapHoldsTheAreaBottomRowFirst) {
  struct Case {
    int s, x, y, w, h;
  };
  const Case cases[] = {{0, 64, 32, 40, 30}, {1, 128, 64, 24, 16}, {0, 480, 360, 48, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shift " << c.s << " at " << c.x << "," << c.y);
    const std::string bmp = Export("area.bmp", c.s, c.x, c.y, c.w, c.h);
    ASSERT_EQ(bmp.size(), kBmpHeaderSize + size_t(c.w) * size_t(c.h) * 4);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    const std::pair<size_t, uint32_t> header[] = {
        {2, uint32_t(bmp.size())}, {6, 0},  {10, 54},  {14, 40}, {18, uint32_t(c.w)},
        {22, uint32_t(c.h)},       {30, 0}, {34, 0},   {38, 300}, {42, 300},
        {46, 0},                   {50, 0}};
    for (const auto& [offset, value] : header) EXPECT_EQ(LittleEndian32(bmp, offset), value) << offset;
    EXPECT_EQ(U16(bmp, 26), 1);
    EXPECT_EQ(U16(bmp, 28), 32);
    for (int j = 0; j < c.h; ++j) {
      const size_t row = kBmpHeaderSize + size_t(c.h - 1 - j) * size_t(c.w) * 4;
      for (int i = 0; i < c.w; ++i) {
        ASSERT_EQ(LittleEndian32(bmp, row + 4 * size_t(i)) & 0xFFFFFF, Expected(c.s, c.x, c.y, i, j))
            << "pixel " << i << "," << j;
      }
    }
  }
}

TEST_F(PrintExportTest, BorderScalesAddWhiteMargins) {
  struct Case {
    int32_t flags;
    int left, top, extra_w, extra_h;
  };
  const Case cases[] = {{CPrintOptions::kBorderLeft, 16, 0, 16, 0},
                        {CPrintOptions::kBorderTop | CPrintOptions::kBorderRight, 0, 16, 16, 16},
                        {CPrintOptions::kBorders, 16, 16, 32, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    CPrintOptions options;
    options.flags = c.flags;
    options.Save();
    const int w = 40, h = 30;
    const std::string bmp = Export("bordered.bmp", 0, 64, 32, w, h);
    const int full_w = w + c.extra_w, full_h = h + c.extra_h;
    ASSERT_EQ(LittleEndian32(bmp, 18), uint32_t(full_w));
    ASSERT_EQ(LittleEndian32(bmp, 22), uint32_t(full_h));
    auto pixel = [&](int i, int j) {
      return LittleEndian32(bmp, kBmpHeaderSize + (size_t(full_h - 1 - j) * size_t(full_w) + size_t(i)) * 4) &
             0xFFFFFF;
    };
    // Without a position formatter no scale is drawn: the margins stay white.
    for (int j = 0; j < full_h; ++j) {
      for (int i = 0; i < full_w; ++i) {
        const bool inside = i >= c.left && i < c.left + w && j >= c.top && j < c.top + h;
        ASSERT_EQ(pixel(i, j), inside ? Expected(0, 64, 32, i - c.left, j - c.top) : 0xFFFFFFu)
            << i << "," << j;
      }
    }
  }
}

TEST_F(PrintExportTest, ImageFormatFollowsTheFileName) {
  for (const char* name : {"area.png", "area.JPG", "area.jpeg"}) {
    SCOPED_TRACE(name);
    std::string copyright;
    ASSERT_TRUE(view->ExportImage(dir.File(name), 0, 0, 32, 24, 0, false, false, copyright));
    const auto image = vd::ui::Image::Load(dir.File(name));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width(), 32);
    EXPECT_EQ(image->Height(), 24);
    if (std::string(name) == "area.png") {
      EXPECT_EQ(image->Pixel(5, 7) & 0xFFFFFF, Expected(0, 0, 0, 5, 7));
    }
  }
}

TEST_F(PrintExportTest, FailedExportsWriteNothing) {
  std::string copyright;
  struct Case {
    std::string path;
    int w, h, s;
  };
  const Case cases[] = {{dir.File("missing/area.bmp"), 16, 16, 0},
                        {dir.File("empty.bmp"), 0, 16, 0},
                        {dir.File("shift.bmp"), 16, 16, -1},
                        {dir.File("huge.bmp"), 40000, 40000, 0}};  // over 4 GiB as a bitmap
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(view->ExportImage(c.path, 0, 0, c.w, c.h, c.s, false, false, copyright));
    EXPECT_FALSE(vd::os::FileExists(c.path));
  }
}

// An image that cannot be written (full disk, failed sync or rename, refused open) leaves the
// image saved before whole, and errno says why for the message that names the file.
TEST_F(PrintExportTest, FailedWriteKeepsTheOldImageAndTheReason) {
  std::string copyright;
  const std::string path = dir.File("area.bmp");
  ASSERT_TRUE(view->ExportImage(path, 0, 0, 16, 16, 0, false, false, copyright));
  std::string old_bytes;
  ASSERT_TRUE(vd::os::ReadWholeFile(path, old_bytes));
  const vd::os::FileFault faults[] = {{vd::os::FileCall::kWrite, 1, true, ENOSPC, "area.bmp"},
                                      {vd::os::FileCall::kSync, 1, true, EIO, "area.bmp"},
                                      {vd::os::FileCall::kRename, 1, true, EXDEV, "area.bmp"},
                                      {vd::os::FileCall::kOpen, 1, true, EACCES, "area.bmp"}};
  for (const vd::os::FileFault& fault : faults) {
    SCOPED_TRACE(fault.error);
    vd::os::InjectFileFault(fault);
    errno = 0;
    const bool written = view->ExportImage(path, 0, 0, 32, 24, 0, false, false, copyright);
    const int error = errno;
    vd::os::ClearFileFaults();
    EXPECT_FALSE(written);
    EXPECT_EQ(error, fault.error);
    std::string bytes;
    ASSERT_TRUE(vd::os::ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes, old_bytes);
  }
}

TEST(PrintResolutionTest, CoarsestShiftWithinTheResolution) {
  struct Case {
    int box_width, page_width, resolution;
    int shift, magnify;
  };
  const Case cases[] = {
      {9000, 800, 450, 2, 3},  // 1125 pixels per inch: 281 at shift 2
      {400, 800, 450, 0, 1},   // 50 pixels per inch
      {3600, 800, 450, 0, 5},  // exactly 450
      {3608, 800, 450, 1, 2},  // 451: halved to 225
      {9000, 0, 450, 0, 1},    // no page: nothing to scale to
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.box_width << " on " << c.page_width);
    const auto result = COstrelView::ChoosePrintResolution(c.box_width, c.page_width, c.resolution);
    EXPECT_EQ(result.shift, c.shift);
    EXPECT_EQ(result.magnify, c.magnify);
  }
}

TEST_F(PrintExportTest, PrintedBoxKeepsItsShapeOnThePage) {
  // A page of 400 x 400 units on an image: a box twice as wide as high fills the width and
  // half the height; the rest stays white.
  vd::ui::Image page(400, 400, 0xFFFFFFFF);
  {
    vd::ui::Surface dc(page);
    CPrintOptions options;
    ASSERT_TRUE(view->PrintBox(dc, {0, 0, 128, 64}, {0, 0, 400, 400}, options));
    EXPECT_FALSE(view->PrintBox(dc, {0, 0, 0, 64}, {0, 0, 400, 400}, options));
  }
  // 128 chart pixels over 4 inches: 32 per inch, shift 0; each chart pixel 3.125 units.
  for (const auto& [x, y] : {std::pair{10, 10}, {200, 150}, {399, 199}}) {
    const int cx = x * 128 / 400, cy = y * 128 / 400;
    EXPECT_EQ(page.Pixel(x, y) & 0xFFFFFF, ChartColour(cx, cy)) << x << "," << y;
  }
  for (const auto& [x, y] : {std::pair{10, 201}, {399, 399}}) {
    EXPECT_EQ(page.Pixel(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
  }
}

TEST_F(PrintExportTest, StoredPrintOptionsAreKeptWithinRange) {
  struct Case {
    int32_t scale, resolution;
    int16_t margin;
    int32_t line_width, copies;
    int32_t want_scale, want_resolution;
    int16_t want_margin;
    int32_t want_line_width, want_copies;
  };
  const Case cases[] = {
      {0, -5, -30, -1, 0, 1000, 50, 0, 0, 1},
      {20000, 300, 25, 2, 3, 20000, 300, 25, 2, 3},
      {INT32_MAX, 99999, 100, 5000, 5000, 9000000, 2000, 100, 1000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    CPrintOptions stored;
    stored.scale = c.scale;
    stored.resolution = c.resolution;
    stored.margins = {c.margin, c.margin, c.margin, c.margin};
    stored.grid_line_width = c.line_width;
    stored.copies = c.copies;
    stored.Save();
    const CPrintOptions loaded = CPrintOptions::Load();
    EXPECT_EQ(loaded.scale, c.want_scale);
    EXPECT_EQ(loaded.resolution, c.want_resolution);
    for (int16_t margin : loaded.margins) EXPECT_EQ(margin, c.want_margin);
    EXPECT_EQ(loaded.grid_line_width, c.want_line_width);
    EXPECT_EQ(loaded.copies, c.want_copies);
  }
  // A short record keeps the defaults past its end.
  const uint8_t short_record[4] = {0x50, 0xC3, 0, 0};  // 50000
  vd::SaveProfileBinary("print_settings", short_record, sizeof(short_record));
  const CPrintOptions partial = CPrintOptions::Load();
  EXPECT_EQ(partial.scale, 50000);
  EXPECT_EQ(partial.resolution, 450);
  EXPECT_EQ(partial.copies, 1);
}

// ---- Overlays and the position grid on the printed page ----

// An overlay object at one position between chart pixels that draws a line down the whole
// picture through the column the print maps it to.
class ColumnProbe : public COstrelObject {
 public:
  static constexpr vd::ui::ColourRef kColour = 0x00FF00;  // no colour of the test chart's
  ColumnProbe(double x, double y) : x_(x), y_(y) {}
  void PrepareView(CMappedObject& mapped, COldQuickChart*, CRubberBand&) override {
    mapped.SetPointCount(1);
    mapped.SetChartPosition(0, x_, y_);
    mapped.kind = CMappedObject::kPoints;
    mapped.Project();
  }
  void DrawAtZoom(vd::ui::Surface& dc, vd::ui::Graphics&, CMappedObject& mapped, int,
                  bool) override {
    const vd::ui::Point p = mapped.client_points()[0];
    dc.FillRect({p.x, -100000, p.x + 1, 100000}, kColour);
  }

 private:
  double x_, y_;
};

// Positions of overlays are mapped to the printed picture truncated toward zero, fraction and
// all: half a chart pixel before the box's edge is still in its first column, a pixel and a
// half before it is off the picture. At a coarser print resolution each picture column takes
// two chart pixels.
TEST_F(PrintExportTest, OverlaysAtTheBoxEdgeLandInTheColumnsTheirPositionsTruncateTo) {
  constexpr vd::ui::Rect kBox{64, 32, 164, 82};  // 100 x 50 chart pixels
  struct Case {
    int resolution;  // chart pixels per inch of paper at most: 400 keeps all, 20 halves
    double offset;   // chart pixels from the box's left edge
    int column;      // of the picture; -1: off it
  };
  const Case cases[] = {
      {400, -1.5, -1}, {400, -0.5, 0}, {400, 0.5, 0}, {400, 1.0, 1},
      {20, -2.5, -1},  {20, -1.5, 0},  {20, 1.5, 0},  {20, 2.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "resolution " << c.resolution << ", offset " << c.offset);
    auto* probe = document.Add(new ColumnProbe(kBox.left + c.offset, kBox.top + 20.25));
    view->OnUpdate(nullptr, kChangeAdded, probe);
    CPrintOptions options;
    options.resolution = c.resolution;
    // Four page units to a picture column at the full resolution, eight at half.
    vd::ui::Image page(400, 400, 0xFFFFFFFF);
    {
      vd::ui::Surface dc(page);
      ASSERT_TRUE(view->PrintBox(dc, kBox, {0, 0, 400, 400}, options));
    }
    const int units = c.resolution == 400 ? 4 : 8;
    std::vector<int> printed;
    for (int x = 0; x < 400; ++x)
      if ((page.Pixel(x, 100) & 0xFFFFFF) == 0x00FF00) printed.push_back(x);
    std::vector<int> expected;
    for (int x = c.column * units; c.column >= 0 && x < (c.column + 1) * units; ++x)
      expected.push_back(x);
    EXPECT_EQ(printed, expected);
    view->OnUpdate(nullptr, kChangeDeleted, probe);
    document.objects.remove(probe);
    probe->Release();
  }
}

// The test chart turned by kTurn about its top-left corner: the lines of the position grid
// cross the edges of a printed box at a slant. Positions are shown as signed degrees.
class PrintGridTest : public PrintExportTest {
 protected:
  static constexpr double kTurn = std::numbers::pi / 6;
  static constexpr double kNorth = 50.0, kWest = -5.0, kStep = 1.0 / 3600;  // degrees a pixel

  struct GridApp : CAppCommon {
    COstrelDocBase* FindFirstDocument() override { return nullptr; }
  };

  void SetUp() override {
    PrintExportTest::SetUp();
    const double sin = std::sin(kTurn), cos = std::cos(kTurn);
    // lat = north - step (x sin + y cos), lon = west + step (x cos - y sin), and back.
    GeorefPolynomial& g = fixture.georef;
    g = GeorefPolynomial{};
    g.forward.first[0] = (kNorth * sin - kWest * cos) / kStep;
    g.forward.first[1] = -sin / kStep;
    g.forward.first[2] = cos / kStep;
    g.forward.second[0] = (kNorth * cos + kWest * sin) / kStep;
    g.forward.second[1] = -cos / kStep;
    g.forward.second[2] = -sin / kStep;
    g.inverse.first[0] = kNorth;
    g.inverse.first[1] = -sin * kStep;
    g.inverse.first[2] = -cos * kStep;
    g.inverse.second[0] = kWest;
    g.inverse.second[1] = cos * kStep;
    g.inverse.second[2] = -sin * kStep;
    fixture.outline.clear();
    const std::string turned = dir.File("turned.qct");
    ASSERT_TRUE(WriteChartFixture(turned, fixture));
    ASSERT_TRUE(view->OpenChartFile(turned));
    if (view->outline()) view->outline()->visible = false;
    app.posn_format.value = 8;
  }

  // Chart column where the meridian `lon` crosses chart row y, and chart row where the
  // parallel `lat` crosses chart column x: from the georeference above.
  static double MeridianAtRow(double lon, double y) {
    return ((lon - kWest) / kStep + y * std::sin(kTurn)) / std::cos(kTurn);
  }
  static double ParallelAtColumn(double lat, double x) {
    return ((kNorth - lat) / kStep - x * std::sin(kTurn)) / std::cos(kTurn);
  }

  // The box printed as the program prints a page (units of 1/100 inch, the page's font) with
  // these options, onto the surface.
  void PrintPage(vd::ui::Surface& dc, const CPrintOptions& options, int dpi) {
    dc.SetMapping({{}, {100, 100}, {}, {dpi, dpi}});
    dc.SelectFont(vd::ui::Font{.height = 8});
    dc.SetTextColour(0x000000);
    dc.SetBackgroundMode(vd::ui::BackgroundMode::Opaque);
    dc.SetBackgroundColour(0xFFFFFF);
    ASSERT_TRUE(view->PrintBox(dc, kBox, kPage, options));
  }

  // 256 x 192 chart pixels on a page 6 inches wide: the picture fills the page's width.
  static constexpr vd::ui::Rect kBox{128, 96, 384, 288};
  static constexpr vd::ui::Rect kPage{100, 100, 700, 700};
  static constexpr vd::ui::Rect kPicture{100, 100, 700, 550};
  static constexpr double kUnitsPerPixel = 600.0 / 256;

  GridApp app;
};

// Every border label stands where the grid line it names meets that edge of the picture (to a
// fortieth of an inch), on all four edges of a grid that crosses them at a slant: judged on the
// printed page by an independent reader, against the chart's own georeference.
TEST_F(PrintGridTest, BorderLabelsStandWhereTheirLinesMeetTheEdge) {
  const std::string pdf = dir.File("grid.pdf");
  {
    vd::ui::PrintDocument document(pdf, 203.2, 203.2, 300);
    ASSERT_TRUE(document.StartDoc("grid"));
    vd::ui::Surface* page = document.StartPage();
    ASSERT_NE(page, nullptr);
    CPrintOptions options;
    options.flags = CPrintOptions::kBorders;
    PrintPage(*page, options, 300);
    ASSERT_TRUE(document.EndPage());
    ASSERT_TRUE(document.EndDoc());
  }
  constexpr double kUnitsPerPoint = 100.0 / 72;
  int top = 0, bottom = 0, left = 0, right = 0;
  for (const vd::test::PdfWord& word : vd::test::PdfWords(pdf)) {
    SCOPED_TRACE(word.text);
    size_t used = 0;
    double value = 0;
    try {
      value = std::stod(word.text, &used);
    } catch (const std::exception&) {
    }
    ASSERT_EQ(used, word.text.size()) << "only labels are printed";
    const double x = word.CentreX() * kUnitsPerPoint, y = word.CentreY() * kUnitsPerPoint;
    // On the page, where the label's line meets the edge its label stands on.
    double along = 0, expected = 0;
    if (y < kPicture.top || y > kPicture.bottom) {
      const int row = y < kPicture.top ? kBox.top : kBox.bottom;
      ++(y < kPicture.top ? top : bottom);
      along = x;
      expected = kPicture.left + (MeridianAtRow(value, row) - kBox.left) * kUnitsPerPixel;
    } else {
      ASSERT_TRUE(x < kPicture.left || x > kPicture.right);
      const int column = x < kPicture.left ? kBox.left : kBox.right;
      ++(x < kPicture.left ? left : right);
      along = y;
      expected = kPicture.top + (ParallelAtColumn(value, column) - kBox.top) * kUnitsPerPixel;
    }
    EXPECT_NEAR(along, expected, 2.5);
  }
  for (const int labels : {top, bottom, left, right}) EXPECT_GE(labels, 2);
}

// The ticks of each border scale reach out from the picture into the border: the picture
// printed with any one border scale is the picture printed without one, pixel for pixel (the
// ticks' feet may stand on its outermost row or column at that edge), and the border beside
// that edge holds its ticks and labels.
TEST_F(PrintGridTest, BorderTicksReachOutFromThePicture) {
  const auto print = [&](int32_t flags) {
    vd::ui::Image page(800, 800, 0xFFFFFFFF);
    CPrintOptions options;
    options.flags = flags;
    vd::ui::Surface dc(page);
    PrintPage(dc, options, 100);
    return page;
  };
  const vd::ui::Image bare = print(0);
  constexpr vd::ui::Rect p = kPicture;
  const struct {
    const char* edge;
    int32_t flag;
    vd::ui::Rect inside;  // the picture but the edge's own row or column
    vd::ui::Rect border;  // the room beside the edge
  } edges[] = {
      {"top", CPrintOptions::kBorderTop, {p.left, p.top + 1, p.right, p.bottom},
       {p.left, 0, p.right, p.top}},
      {"bottom", CPrintOptions::kBorderBottom, {p.left, p.top, p.right, p.bottom - 1},
       {p.left, p.bottom, p.right, 800}},
      {"left", CPrintOptions::kBorderLeft, {p.left + 1, p.top, p.right, p.bottom},
       {0, p.top, p.left, p.bottom}},
      {"right", CPrintOptions::kBorderRight, {p.left, p.top, p.right - 1, p.bottom},
       {p.right, p.top, 800, p.bottom}},
  };
  for (const auto& e : edges) {
    SCOPED_TRACE(e.edge);
    const vd::ui::Image page = print(e.flag);
    int changed = 0, ink = 0;
    for (int y = e.inside.top; y < e.inside.bottom; ++y)
      for (int x = e.inside.left; x < e.inside.right; ++x)
        changed += page.Pixel(x, y) != bare.Pixel(x, y);
    for (int y = e.border.top; y < e.border.bottom; ++y)
      for (int x = e.border.left; x < e.border.right; ++x)
        ink += (page.Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_EQ(changed, 0) << "pixels of the picture changed";
    EXPECT_GT(ink, 50) << "no scale beside the edge";
  }
}

}  // namespace
