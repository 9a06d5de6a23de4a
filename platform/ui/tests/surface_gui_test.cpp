// The painting surface drawn into an in-memory image: chosen pixels are checked against the
// pixel rules of the drawing model (end pixels, rectangle edges, pen widths under a mapping,
// background mode, clip, inverting raster operation, blits, text).
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/colour.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/palette_image.h"
#include "platform/ui/surface.h"

namespace vd::ui {
namespace {

constexpr Argb kOpaqueWhite = 0xFFFFFFFF;
constexpr Argb kBlack = 0xFF000000;
// ColourRef values are built from red, green and blue, while Argb values are compared as
// 0xAARRGGBB. Green uses 200 so that it is compared only through ArgbFromColourRef.
constexpr ColourRef kRed = MakeColourRef(255, 0, 0);
constexpr ColourRef kGreen = MakeColourRef(0, 200, 0);
constexpr ColourRef kBlue = MakeColourRef(0, 0, 255);

// Opaque white is the untouched state: most tests read a white pixel as one that no drawing
// reached.
Image WhiteImage(int w = 40, int h = 40) { return Image(w, h, kOpaqueWhite); }

// Text pixels are antialiased, so a pixel counts as drawn ink when all three channels are below
// 128 rather than exactly black.
bool IsDark(Argb c) { return ArgbRed(c) < 128 && ArgbGreen(c) < 128 && ArgbBlue(c) < 128; }

TEST(SurfaceTest, FillRectCoversTheWholeRectangleInTheColourRefColour) {
  Image image = WhiteImage();
  {
    Surface s(image);
    ASSERT_TRUE(s.IsValid());
    // A Rect is left, top, right, bottom. The fill covers x 2..5 and y 3..7, so the right column 6
    // and the bottom row 8 stay white.
    s.FillRect({2, 3, 6, 8}, kRed);
  }
  EXPECT_EQ(image.Pixel(2, 3), 0xFFFF0000u);  // red in the low byte of a ColourRef
  EXPECT_EQ(image.Pixel(5, 7), 0xFFFF0000u);
  EXPECT_EQ(image.Pixel(6, 7), kOpaqueWhite);
  EXPECT_EQ(image.Pixel(5, 8), kOpaqueWhite);
  EXPECT_EQ(image.Pixel(1, 3), kOpaqueWhite);
}

// For each case, the start pixel and the pixel one step before the end must be black, and the end
// pixel itself white, whatever the direction. From (20,20) to (10,20) the last pixel drawn is
// (11,20).
TEST(SurfaceTest, LinesDrawTheirStartAndLeaveOutTheirEnd) {
  struct Case {
    Point from, to, last_drawn;
  };
  const Case cases[] = {
      {{1, 1}, {9, 1}, {8, 1}},        // horizontal
      {{30, 2}, {30, 12}, {30, 11}},   // vertical
      {{20, 20}, {10, 20}, {11, 20}},  // right to left
      {{2, 20}, {12, 30}, {11, 29}},   // diagonal
  };
  for (const Case& c : cases) {
    Image image = WhiteImage();
    {
      Surface s(image);
      s.MoveTo(c.from);
      s.LineTo(c.to);
    }
    EXPECT_EQ(image.Pixel(c.from.x, c.from.y), kBlack) << c.from.x << "," << c.from.y;
    EXPECT_EQ(image.Pixel(c.last_drawn.x, c.last_drawn.y), kBlack);
    EXPECT_EQ(image.Pixel(c.to.x, c.to.y), kOpaqueWhite) << c.to.x << "," << c.to.y;
  }
}

// Two paths are drawn once as one Polyline call and once as MoveTo followed by LineTo calls. The
// results must match: each joint flips exactly once, and the last point stays unflipped.
TEST(SurfaceTest, PolylinesAndLineChainsDrawEachJointOnceAndLeaveOutTheirLastPoint) {
  // Inverting shows how often a pixel was drawn: once turns black to white, twice back.
  const Point right_down[] = {{5, 5}, {15, 5}, {15, 15}};
  const Point left_up[] = {{35, 30}, {25, 30}, {25, 20}, {20, 25}};
  for (bool chain_of_lines : {false, true}) {
    Image image = WhiteImage();
    {
      Surface s(image);
      // A black start makes a single inversion read as opaque white and a double one as black
      // again.
      s.FillRect({0, 0, 40, 40}, MakeColourRef(0, 0, 0));
      s.SetRasterOp(RasterOp::Invert);
      for (std::span<const Point> points :
           {std::span<const Point>(right_down), std::span<const Point>(left_up)}) {
        if (chain_of_lines) {
          s.MoveTo(points[0]);
          for (size_t i = 1; i < points.size(); ++i) s.LineTo(points[i]);
        } else {
          s.Polyline(points);
        }
      }
    }
    // The listed points are the starts, the joints and the pixels just before each path's last
    // point, for example (15,14) below the joint (15,5)-(15,15) and (21,24) on the diagonal from
    // (25,20) to (20,25). Each must have been inverted exactly once.
    for (Point p : {Point{5, 5}, Point{15, 5}, Point{15, 14}, Point{35, 30}, Point{25, 30},
                    Point{25, 21}, Point{25, 20}, Point{21, 24}}) {
      EXPECT_EQ(image.Pixel(p.x, p.y), kOpaqueWhite) << p.x << "," << p.y << " chain " << chain_of_lines;
    }
    EXPECT_EQ(image.Pixel(15, 15), kBlack);  // the ends
    EXPECT_EQ(image.Pixel(20, 25), kBlack);
  }
}

TEST(SurfaceTest, LinesReachingFarOutsideTheDeviceDrawOnlyTheirVisiblePart) {
  Image image = WhiteImage(60, 4);
  Image diagonal = WhiteImage(20, 20);
  {
    Surface s(diagonal);
    // Along the whole line y = x + 2, so (7,9) lies on it and (7,7) does not. The ends are
    // 4,000,000,000 apart on each axis, more than a 32-bit int holds, yet the visible part must
    // still land on the right pixels.
    s.MoveTo({-2000000000, -1999999998});
    s.LineTo({2000000000, 2000000002});
  }
  EXPECT_EQ(diagonal.Pixel(7, 9), kBlack);
  EXPECT_EQ(diagonal.Pixel(7, 7), kOpaqueWhite);
  {
    Surface s(image);
    // A transparent background leaves the dash gaps white, so a gap can be told from a drawn
    // pixel.
    s.SetBackgroundMode(BackgroundMode::Transparent);
    s.MoveTo({-2000000000, 1});
    s.LineTo({2000000000, 1});
    s.SelectPen({LineStyle::Dash, 0, 0});
    s.MoveTo({-20, 2});  // 20 pixels of the dash pattern lie left of the image
    s.LineTo({60, 2});
  }
  EXPECT_EQ(image.Pixel(0, 1), kBlack);
  EXPECT_EQ(image.Pixel(59, 1), kBlack);
  EXPECT_EQ(image.Pixel(3, 2), kOpaqueWhite);  // pattern pixel 23: a gap
  EXPECT_EQ(image.Pixel(4, 2), kBlack);  // pattern pixel 0 again
}

// A solid pen outlines x and y from left to right-1, with the null brush leaving the inside white.
// A null pen fills one pixel less: {20,2,26,8} covers x 20..24 and y 2..6. The ellipse's outline
// and fill keep inside the same edges.
TEST(SurfaceTest, RectangleAndEllipseKeepInsideTheirRightAndBottomEdges) {
  Image image = WhiteImage();
  {
    Surface s(image);
    s.SelectBrush(Brush::Null());
    s.Rectangle({2, 2, 8, 8});
    s.SelectPen({LineStyle::Null, 0, 0});
    s.SelectBrush(Brush::Solid(kRed));
    s.Rectangle({20, 2, 26, 8});  // null pen: one pixel smaller
    s.SelectPen({LineStyle::Solid, 0, 0});
    s.SelectBrush(Brush::Solid(kBlue));
    s.Ellipse({2, 20, 12, 30});
  }
  EXPECT_EQ(image.Pixel(2, 2), kBlack);
  EXPECT_EQ(image.Pixel(7, 7), kBlack);
  EXPECT_EQ(image.Pixel(8, 8), kOpaqueWhite);
  EXPECT_EQ(image.Pixel(5, 5), kOpaqueWhite);  // null brush
  EXPECT_EQ(image.Pixel(20, 2), 0xFFFF0000u);
  EXPECT_EQ(image.Pixel(24, 6), 0xFFFF0000u);
  EXPECT_EQ(image.Pixel(25, 7), kOpaqueWhite);
  EXPECT_EQ(image.Pixel(7, 25), 0xFF0000FFu);  // filled inside
  EXPECT_EQ(image.Pixel(2, 25), kBlack);       // outline at the left edge
  EXPECT_EQ(image.Pixel(11, 25), kBlack);      // and at right - 1
  EXPECT_EQ(image.Pixel(12, 25), kOpaqueWhite);
}

// The viewport extent of 3 makes each logical unit three device pixels in these checks. The fill
// of {0,0,2,2} reaches device pixel 5 but not 6. The zero-width line at logical y 5 is the single
// device row 15.
TEST(SurfaceTest, MappingScalesCoordinatesButAZeroWidthPenStaysOnePixel) {
  Image image = WhiteImage();
  {
    Surface s(image);
    Mapping m;
    m.viewport_extent = {3, 3};
    s.SetMapping(m);
    s.FillRect({0, 0, 2, 2}, kRed);
    s.MoveTo({1, 5});
    s.LineTo({8, 5});
    s.SelectPen({LineStyle::Solid, 2, kBlue});  // two logical units: six pixels
    s.MoveTo({2, 10});
    s.LineTo({8, 10});
  }
  EXPECT_EQ(image.Pixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(image.Pixel(6, 6), kOpaqueWhite);
  EXPECT_EQ(image.Pixel(12, 15), kBlack);
  EXPECT_EQ(image.Pixel(12, 14), kOpaqueWhite);
  EXPECT_EQ(image.Pixel(12, 16), kOpaqueWhite);
  int blue_rows = 0;
  // Column 15 is logical x 5, inside the wide line from x 2 to 8. Counting blue rows there
  // measures the pen's thickness in device pixels.
  for (int y = 20; y < 40; ++y) blue_rows += image.Pixel(15, y) == 0xFF0000FFu;
  EXPECT_EQ(blue_rows, 6);
}

// The patterns apply to pens of width 0: Dash is 18 pixels on and 6 off, Dot is 3 on and 3 off,
// both counted from the line's first pixel at x 0.
TEST(SurfaceTest, ThinStyledPensUseTheFixedPixelPatterns) {
  struct Case {
    LineStyle style;
    std::vector<bool> pattern;  // one period, from the line's start
  };
  auto run = [](int on, int off) {
    std::vector<bool> v(on, true);
    v.insert(v.end(), off, false);
    return v;
  };
  const Case cases[] = {{LineStyle::Dash, run(18, 6)}, {LineStyle::Dot, run(3, 3)}};
  for (const Case& c : cases) {
    Image image = WhiteImage(60, 4);
    {
      Surface s(image);
      // A transparent background keeps the gaps white, so they read as off rather than as the
      // background colour.
      s.SetBackgroundMode(BackgroundMode::Transparent);
      s.SelectPen({c.style, 0, 0});
      s.MoveTo({0, 1});
      s.LineTo({60, 1});
    }
    for (size_t x = 0; x < c.pattern.size(); ++x) {
      EXPECT_EQ(image.Pixel(static_cast<int>(x), 1) == kBlack, c.pattern[x])
          << "style " << static_cast<int>(c.style) << " x " << x;
    }
  }
}

// A hatched brush over a green fill: the red hatch lines must show in both modes. The gaps must
// show the green below in transparent mode and the blue background colour in opaque mode.
TEST(SurfaceTest, HatchGapsShowWhatLiesBelowOnlyInTransparentMode) {
  for (BackgroundMode mode : {BackgroundMode::Transparent, BackgroundMode::Opaque}) {
    Image image = WhiteImage();
    {
      Surface s(image);
      s.FillRect({0, 0, 40, 40}, kGreen);
      s.SetBackgroundMode(mode);
      s.SetBackgroundColour(kBlue);
      s.SelectPen({LineStyle::Null, 0, 0});
      s.SelectBrush(Brush::BackwardDiagonalHatch(kRed));
      // With the null pen, {0,0,33,33} fills x and y 0..31, exactly the 32 x 32 area counted
      // below.
      s.Rectangle({0, 0, 33, 33});
    }
    int red = 0, green = 0, blue = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const Argb p = image.Pixel(x, y);
        red += p == 0xFFFF0000u;
        green += p == ArgbFromColourRef(kGreen);
        blue += p == 0xFF0000FFu;
      }
    }
    EXPECT_GT(red, 0);
    if (mode == BackgroundMode::Transparent) {
      EXPECT_GT(green, 0);
      EXPECT_EQ(blue, 0);
    } else {
      EXPECT_EQ(green, 0);
      EXPECT_GT(blue, 0);
    }
  }
}

// The saved clip is {5,5,15,15}; intersecting it with {10,0,40,40} narrows the red fill to x
// 10..14. Restore brings back the saved clip, and a second Restore fails because nothing more is
// saved. The blue fill then covers the whole first clip, red part included. After RemoveClip, the
// green fill reaches (30,30).
TEST(SurfaceTest, ClippedDrawingStaysInsideTheClipAndRestoreBringsTheOldClipBack) {
  Image image = WhiteImage();
  {
    Surface s(image);
    s.SetClipRect({5, 5, 15, 15});
    s.Save();
    s.IntersectClipRect({10, 0, 40, 40});
    s.FillRect({0, 0, 40, 40}, kRed);
    ASSERT_TRUE(s.Restore());
    EXPECT_FALSE(s.Restore());
    s.FillRect({0, 0, 40, 40}, kBlue);  // the first clip again
    s.RemoveClip();
    s.FillRect({30, 30, 40, 40}, kGreen);
  }
  EXPECT_EQ(image.Pixel(4, 10), kOpaqueWhite);
  EXPECT_EQ(image.Pixel(15, 10), kOpaqueWhite);
  EXPECT_EQ(image.Pixel(10, 4), kOpaqueWhite);
  EXPECT_EQ(image.Pixel(5, 5), 0xFF0000FFu);
  EXPECT_EQ(image.Pixel(14, 14), 0xFF0000FFu);
  EXPECT_EQ(image.Pixel(30, 30), ArgbFromColourRef(kGreen));
}

TEST(SurfaceTest, SaveAndRestoreBringBackPenAndModes) {
  Image image = WhiteImage();
  {
    Surface s(image);
    s.Save();
    s.SelectPen({LineStyle::Solid, 0, kRed});
    s.SetRasterOp(RasterOp::Invert);
    s.Restore();
    // SelectPen and SetRasterOp each return the previous setting, so these calls read what Restore
    // left: a pen of colour 0 and the CopyPen operation.
    EXPECT_EQ(s.SelectPen({}).colour, 0u);
    EXPECT_EQ(s.SetRasterOp(RasterOp::CopyPen), RasterOp::CopyPen);
    s.MoveTo({0, 0});
    s.LineTo({5, 0});
  }
  EXPECT_EQ(image.Pixel(2, 0), kBlack);
}

// Inverting 0x102030 gives 0xEFDFCF. The rectangle outline and the line invert the pixels below
// them, while FillRect paints plain red despite the Invert operation. Drawing the same outline and
// line again inverts them back to the fill colour, checked also at the outline's far corner
// (15,15).
TEST(SurfaceTest, InvertingTwiceRestoresThePixelsAndFillsAreNotInverted) {
  Image image = WhiteImage();
  {
    Surface s(image);
    s.FillRect({0, 0, 40, 40}, MakeColourRef(0x10, 0x20, 0x30));
    EXPECT_EQ(s.SetRasterOp(RasterOp::Invert), RasterOp::CopyPen);
    s.SelectBrush(Brush::Null());
    s.Rectangle({5, 5, 16, 16});
    s.MoveTo({20, 2});
    s.LineTo({20, 12});
    s.FillRect({30, 30, 35, 35}, kRed);
  }
  EXPECT_EQ(image.Pixel(5, 5), 0xFFEFDFCFu);
  EXPECT_EQ(image.Pixel(20, 5), 0xFFEFDFCFu);
  EXPECT_EQ(image.Pixel(31, 31), 0xFFFF0000u);
  {
    Surface s(image);
    s.SetRasterOp(RasterOp::Invert);
    s.SelectBrush(Brush::Null());
    s.Rectangle({5, 5, 16, 16});
    s.MoveTo({20, 2});
    s.LineTo({20, 12});
  }
  EXPECT_EQ(image.Pixel(5, 5), 0xFF102030u);
  EXPECT_EQ(image.Pixel(15, 15), 0xFF102030u);
  EXPECT_EQ(image.Pixel(20, 5), 0xFF102030u);
}

// The centre of the five-pointed star is enclosed twice by its edges. Alternate mode leaves it
// white and Winding mode fills it, while the tip near (20,8) is filled in both modes.
TEST(SurfaceTest, PolygonFillModeDecidesTheCentreOfAStar) {
  const Point star[] = {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}};
  for (FillMode mode : {FillMode::Alternate, FillMode::Winding}) {
    Image image = WhiteImage();
    {
      Surface s(image);
      s.SelectPen({LineStyle::Null, 0, 0});
      s.SelectBrush(Brush::Solid(kRed));
      s.SetFillMode(mode);
      s.Polygon(star);
    }
    EXPECT_EQ(image.Pixel(20, 20) == 0xFFFF0000u, mode == FillMode::Winding);
    EXPECT_EQ(image.Pixel(20, 8), 0xFFFF0000u);  // a point of the star
  }
}

// The arc starts on the ray from the centre toward (30,15) and ends on the ray toward (15,0).
// Going anticlockwise, it passes only through the upper-right quarter. Going clockwise, it takes
// the long way through the lower half and leaves the upper-right quarter empty.
TEST(SurfaceTest, ArcRunsAnticlockwiseUnlessToldOtherwise) {
  for (bool clockwise : {false, true}) {
    Image image = WhiteImage();
    {
      Surface s(image);
      // From the ray to the right to the ray upwards.
      s.Arc({0, 0, 31, 31}, {30, 15}, {15, 0}, clockwise);
    }
    int upper_right = 0, lower_half = 0;
    for (int y = 0; y < 31; ++y) {
      for (int x = 0; x < 31; ++x) {
        if (image.Pixel(x, y) != kBlack) continue;
        if (x > 16 && y < 14) ++upper_right;
        if (y > 17) ++lower_half;
      }
    }
    EXPECT_EQ(upper_right > 0, !clockwise);
    EXPECT_EQ(lower_half > 0, clockwise);
  }
}

TEST(SurfaceTest, BlitsCopyPaletteIndicesAsColoursAndStretchingDoublesPixels) {
  PaletteImage tile(2, 2);
  // Palette entries 0..2 come from byte quads in blue, green, red, unused order, and entry 3 is
  // set directly. Each index i must show as colours[i].
  const uint8_t quads[] = {0,   0,   255, 0,   // index 0: red (blue, green, red, unused)
                           0,   255, 0,   0,   // 1: green
                           255, 0,   0,   0};  // 2: blue
  tile.SetPaletteFromRgbQuads(quads, 3);
  tile.SetPaletteEntry(3, MakeColourRef(1, 2, 3));
  tile.Row(0)[0] = 0;
  tile.Row(0)[1] = 1;
  tile.Row(1)[0] = 2;
  tile.Row(1)[1] = 3;
  const std::array<Argb, 4> colours = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF010203};

  Image image = WhiteImage();
  {
    Surface s(image);
    s.SetRasterOp(RasterOp::Invert);  // blits are plain copies whatever the raster operation
    s.Blit(Point{1, 1}, tile);
    // The 2 x 2 tile stretched into a 4 x 4 rectangle turns each source pixel into a 2 x 2 block:
    // source (x,y) covers (10+2x, 10+2y) to (11+2x, 11+2y).
    s.StretchBlit({10, 10, 14, 14}, tile, {0, 0, 2, 2});
  }
  for (int i = 0; i < 4; ++i) {
    const int x = i % 2, y = i / 2;
    EXPECT_EQ(image.Pixel(1 + x, 1 + y), colours[i]) << i;
    for (int dy = 0; dy < 2; ++dy) {
      for (int dx = 0; dx < 2; ++dx) {
        EXPECT_EQ(image.Pixel(10 + 2 * x + dx, 10 + 2 * y + dy), colours[i]) << i;
      }
    }
  }
  // (3,1) and (14,10) lie just right of the plain and the stretched copy, so neither copy may
  // spill past its edge.
  EXPECT_EQ(image.Pixel(3, 1), kOpaqueWhite);
  EXPECT_EQ(image.Pixel(14, 10), kOpaqueWhite);
  EXPECT_EQ(tile.ToImage().Pixel(1, 1), colours[3]);
}

TEST(SurfaceTest, A32BitBlitIgnoresTheFourthByteAndClampsTheSource) {
  Image source(4, 4, 0x00123456);  // the byte above blue left at 0, as renderers leave it
  source.SetPixel(3, 3, 0x80ABCDEF);
  Image image = WhiteImage();
  {
    Surface s(image);
    s.Blit(Point{0, 0}, source);
    // The source rectangle {2,2,6,6} maps onto the 8 x 8 destination at two pixels per source
    // pixel. Only source columns and rows 2 and 3 exist, so destination pixels 10..13 are copied
    // and 14 onward stay white.
    s.StretchBlit({10, 10, 18, 18}, source, {2, 2, 6, 6});  // half lies outside the source
  }
  // The source's alpha bytes of 0x00 and 0x80 are not carried over: each copied pixel reads back
  // with alpha 0xFF and the same red, green and blue.
  EXPECT_EQ(image.Pixel(0, 0), 0xFF123456u);
  EXPECT_EQ(image.Pixel(3, 3), 0xFFABCDEFu);
  EXPECT_EQ(image.Pixel(10, 10), 0xFF123456u);
  EXPECT_EQ(image.Pixel(13, 13), 0xFFABCDEFu);
  EXPECT_EQ(image.Pixel(14, 14), kOpaqueWhite);
}

TEST(SurfaceTest, TextMeasuresAndWrapsByWords) {
  Image image = WhiteImage(200, 200);
  Surface s(image);
  s.SelectFont({"Arial", -20});
  const Size one = s.MeasureText("Word");
  const Size two = s.MeasureText("Word Word");
  EXPECT_GT(one.cx, 0);
  EXPECT_GT(one.cy, 0);
  EXPECT_GT(two.cx, one.cx);
  EXPECT_EQ(two.cy, one.cy);

  // With kDrawTextCalcRect, DrawText returns the text's height and moves the rectangle's bottom to
  // fit it. Three words fit on one line within 180 pixels.
  Rect single{10, 10, 190, 10};
  const int single_height =
      s.DrawText("Word Word Word", single, kDrawTextCalcRect | kDrawTextWordBreak);
  EXPECT_EQ(single_height, one.cy);
  EXPECT_EQ(single.bottom, 10 + one.cy);
  EXPECT_LE(single.Width(), 180);

  // A width of one word plus 2 pixels holds only one word per line, so the three words wrap to
  // three lines. The rectangle's width shrinks to the widest line, one word.
  Rect narrow{10, 10, 10 + one.cx + 2, 10};
  const int wrapped = s.DrawText("Word Word Word", narrow, kDrawTextCalcRect | kDrawTextWordBreak);
  EXPECT_EQ(wrapped, 3 * one.cy);
  EXPECT_EQ(narrow.bottom - narrow.top, 3 * one.cy);
  EXPECT_EQ(narrow.Width(), one.cx);

  Rect lines{0, 0, 0, 0};
  // A bare "\n" and "\r\n" each start a new line, while kDrawTextSingleLine keeps the text on one
  // line.
  EXPECT_EQ(s.DrawText("a\nb\r\nc", lines, kDrawTextCalcRect), 3 * one.cy);
  Rect one_line{0, 0, 0, 0};
  EXPECT_EQ(s.DrawText("a\nb", one_line, kDrawTextCalcRect | kDrawTextSingleLine), one.cy);

  // Without kDrawTextNoPrefix the ampersand is not drawn and the measure equals that of "Word".
  // With it, the ampersand counts as a character and the text is wider.
  Rect prefixed{0, 0, 0, 0};
  s.DrawText("&Word", prefixed, kDrawTextCalcRect);
  EXPECT_EQ(prefixed.Width(), one.cx);
  Rect literal{0, 0, 0, 0};
  s.DrawText("&Word", literal, kDrawTextCalcRect | kDrawTextNoPrefix);
  EXPECT_GT(literal.Width(), one.cx);
}

// Twelve W glyphs at 24 pixels do not fit in the 50-pixel-wide rectangle. Right-aligned and
// vertically centred, the line must still leave no dark pixel outside x 50..99 and y 10..49.
TEST(SurfaceTest, DrawTextStaysInItsRectangleAndAlignsItsLine) {
  Image image = WhiteImage(200, 60);
  {
    Surface s(image);
    s.SelectFont({"Arial", -24});
    s.SetBackgroundMode(BackgroundMode::Transparent);
    Rect r{50, 10, 100, 50};
    s.DrawText("WWWWWWWWWWWW", r, kDrawTextSingleLine | kDrawTextRight | kDrawTextVCenter);
  }
  int inside = 0, outside = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (!IsDark(image.Pixel(x, y))) continue;
      (x >= 50 && x < 100 && y >= 10 && y < 50 ? inside : outside)++;
    }
  }
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
}

TEST(SurfaceTest, OpaqueTextFillsItsCellWithTheBackgroundColour) {
  Image image = WhiteImage(100, 40);
  Size extent;
  {
    Surface s(image);
    // The argument is in tenths of a point: 9 points at 96 dots per inch is 9 * 96 / 72 = 12
    // pixels, returned as the negative, character-height form.
    EXPECT_EQ(s.FontHeightForPoints(90), -12);  // 9 points at 96 dots per inch
    s.SelectFont({"Arial", -20});
    s.SetBackgroundColour(kBlue);  // the background mode starts opaque
    s.SetTextColour(kRed);
    extent = s.MeasureText("i i");
    s.TextOut({10, 10}, "i i");
  }
  int blue = 0, red = 0, outside = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100; ++x) {
      const Argb p = image.Pixel(x, y);
      if (p == kOpaqueWhite) continue;
      blue += p == 0xFF0000FFu;
      red += ArgbRed(p) > 128 && ArgbBlue(p) < 128;
      // Pixels more than one past the measured extent from (10,10) count as outside the text cell.
      outside += x < 10 || x >= 10 + extent.cx + 1 || y < 10 || y >= 10 + extent.cy + 1;
    }
  }
  // With an opaque background, at least half of the cell measured by MeasureText must be exactly
  // the blue background, with red glyph pixels on it.
  EXPECT_GT(blue, extent.cx * extent.cy / 2);
  EXPECT_GT(red, 0);
  EXPECT_EQ(outside, 0);
}

TEST(SurfaceTest, RotatedTextLandsInTheRotatedArea) {
  Image image = WhiteImage(120, 120);
  Size extent;
  int ascent = 0, descent = 0;
  {
    Surface s(image);
    Font font{"Arial", -20};
    // The escapement is in tenths of a degree: 900 turns the run a quarter turn, so it reads
    // upward.
    font.escapement = 900;  // reads upwards
    s.SelectFont(font);
    s.SetTextAlign(kTextAlignLeft | kTextAlignBaseline);
    s.SetBackgroundMode(BackgroundMode::Transparent);
    extent = s.MeasureText("HHHH");
    const QFontMetrics fm(MakeQFont(font));
    ascent = fm.ascent();
    descent = fm.descent();
    s.TextOut({60, 100}, "HHHH");
  }
  int inside = 0, outside = 0;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 120; ++x) {
      if (!IsDark(image.Pixel(x, y))) continue;
      // With baseline alignment at (60,100), the turned run rises from y 100 through the measured
      // run length. Its ascent lies to the left of x 60 and its descent to the right, each allowed
      // one pixel of slack.
      const bool in =
          x >= 60 - ascent - 1 && x <= 60 + descent + 1 && y >= 100 - extent.cx - 1 && y <= 101;
      (in ? inside : outside)++;
    }
  }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  EXPECT_GT(extent.cx, 2 * extent.cy);  // the run is taller than wide once turned
}

// With kTextAlignCenter | kTextAlignBottom, (100,40) is the middle of the cell's bottom edge. Ink
// must lie on both sides of x 100 and nowhere at or below y 40.
TEST(SurfaceTest, TextCentredOnAPointSpreadsBothWays) {
  Image image = WhiteImage(200, 60);
  {
    Surface s(image);
    s.SelectFont({"Arial", -20});
    s.SetTextAlign(kTextAlignCenter | kTextAlignBottom);
    s.TextOut({100, 40}, "HHHHHH");
  }
  int left = 0, right = 0, below = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (!IsDark(image.Pixel(x, y))) continue;
      (x < 100 ? left : right)++;
      below += y >= 40;
    }
  }
  EXPECT_GT(left, 20);
  EXPECT_GT(right, 20);
  EXPECT_EQ(below, 0);
}

// The window target: a widget paints through the painter of its paint event.
class PaintedWidget : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(Qt::green);
    painter.translate(10, 10);
    {
      Surface s(painter);
      s.FillRect({0, 0, 5, 5}, kRed);
      s.SelectPen({LineStyle::Solid, 0, kBlue});
      s.SetRasterOp(RasterOp::Invert);
      s.Save();
    }
    // The painter is as the surface found it.
    painter.drawPoint(20, 0);
  }
};

// grab() renders the widget through its paint event. The red fill at painter (0..4, 0..4) lands at
// device 10..14 because of the painter's translation.
TEST(SurfaceTest, AWindowPaintsThroughThePainterOfItsPaintEvent) {
  PaintedWidget widget;
  widget.resize(40, 40);
  const QImage shot = widget.grab().toImage();
  EXPECT_EQ(shot.pixel(10, 10), 0xFFFF0000u);  // in the painter's own coordinates
  EXPECT_EQ(shot.pixel(14, 14), 0xFFFF0000u);
  EXPECT_NE(shot.pixel(15, 15), 0xFFFF0000u);
  EXPECT_EQ(shot.pixel(30, 10), 0xFF00FF00u);
}

// Each face name, in any letter case, unknown or empty, resolves to the family its case lists.
// Qt's font matching must report that same family for the built QFont, so that family must be
// installed.
TEST(FontTest, FamiliesMapToInstalledStandIns) {
  struct Case {
    const char* face;
    const char* family;
  };
  const Case cases[] = {{"Arial", "Liberation Sans"},
                        {"ARIAL", "Liberation Sans"},
                        {"Times New Roman", "Liberation Serif"},
                        {"Courier New", "Liberation Mono"},
                        {"Tahoma", "Liberation Sans"},
                        {"No Such Face 42", "Liberation Sans"},
                        {"", "Liberation Sans"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveFontFamily(c.face), c.family) << c.face;
    EXPECT_EQ(QFontInfo(MakeQFont({c.face, -12})).family().toStdString(), c.family) << c.face;
  }
}

// A negative height gives the character height, so -30 becomes a pixel size of 30. A positive
// height gives the cell height, so the pixel size is smaller and the metrics height comes out near
// 30. An extreme negative height still yields a positive pixel size.
TEST(FontTest, HeightsGiveTheCharacterOrTheCellHeight) {
  Font font{"Arial", -30};
  font.weight = kFontWeightBold;
  font.italic = true;
  const QFont character = MakeQFont(font);
  EXPECT_EQ(character.pixelSize(), 30);
  EXPECT_TRUE(character.bold());
  EXPECT_TRUE(character.italic());
  const QFont cell = MakeQFont({"Arial", 30});
  EXPECT_LT(cell.pixelSize(), 30);
  EXPECT_NEAR(QFontMetrics(cell).height(), 30, 1);
  EXPECT_GT(MakeQFont({"Arial", -2000000000}).pixelSize(), 0);
}

// A 32-bit blit lands in the same pixels whether the copy goes straight into the image (a
// whole-pixel translation, one clip rectangle) or through the painter (any other mapping).
// Both kinds of source: 32-bit pixels, and palette indices (each index i showing red i).
TEST(SurfaceTest, BlitsHonourMappingAndClipOnEveryPath) {
  Image source(4, 3, 0x00000000);
  PaletteImage indexed(4, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      // i = 10y + x + 1 runs from 1 to 24, so each pixel differs and none is 0. The 32-bit source
      // has alpha 0 and red i, and the palette image uses index i mapped to the same red. Both
      // must read back as colour(x, y), opaque.
      const int i = 10 * y + x + 1;
      source.SetPixel(x, y, 0x00010000u * uint32_t(i));
      indexed.Row(y)[x] = uint8_t(i);
      indexed.SetPaletteEntry(i, MakeColourRef(uint8_t(i), 0, 0));
    }
  }
  const auto colour = [](int x, int y) { return 0xFF000000u | 0x00010000u * uint32_t(10 * y + x + 1); };
  struct Case {
    const char* name;
    Mapping mapping;
    std::vector<Rect> clips;  // intersected one after the other; empty: no clip
    Point dest;
    int scale;                // device pixels per logical pixel
    Point device;             // where the source's corner lands
    Point clip_shift{0, 0};   // from logical clip coordinates to device ones
  };
  Mapping shifted;
  shifted.window_origin = {-5, -2};
  Mapping doubled;
  doubled.window_extent = {1, 1};
  doubled.viewport_extent = {2, 2};
  // A window origin of (-5,-2) moves logical (3,4) to device (8,6), and the same shift moves the
  // clip. A 1:2 window-to-viewport ratio puts (3,4) at (6,8) with each pixel doubled. The "off the
  // edge" case lands the corner at (-2,-1), cutting off part of the source.
  const Case cases[] = {
      {"plain", Mapping(), {}, {3, 4}, 1, {3, 4}},
      {"shifted", shifted, {}, {3, 4}, 1, {8, 6}},
      {"clipped", Mapping(), {{4, 4, 6, 6}}, {3, 4}, 1, {3, 4}},
      {"off the edge", Mapping(), {}, {-2, -1}, 1, {-2, -1}},
      {"shifted and clipped", shifted, {{4, 4, 6, 6}}, {3, 4}, 1, {8, 6}, {5, 2}},
      {"doubled", doubled, {}, {3, 4}, 2, {6, 8}},
  };
  for (const bool palette : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (palette ? ", palette" : ", 32-bit"));
      Image image = WhiteImage(20, 20);
      {
        Surface s(image);
        s.SetMapping(c.mapping);
        for (const Rect& clip : c.clips) s.IntersectClipRect(clip);
        if (palette) {
          s.Blit(c.dest, indexed);
        } else {
          s.Blit(c.dest, source);
        }
      }
      for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
          // Division by the scale maps a device pixel back to its source pixel. Negative offsets
          // never reach the check, because in_source first requires x and y to be at or past the
          // landing corner.
          const int sx = (x - c.device.x) / c.scale, sy = (y - c.device.y) / c.scale;
          const bool in_source = x >= c.device.x && y >= c.device.y && sx < 4 && sy < 3;
          bool in_clip = true;
          for (const Rect& clip : c.clips) {
            // Each clip is tested in logical coordinates, by shifting the device pixel back by
            // clip_shift. A pixel must lie inside every listed clip to be drawn.
            const int cx = x - c.clip_shift.x, cy = y - c.clip_shift.y;
            in_clip = in_clip && cx >= clip.left && cx < clip.right && cy >= clip.top &&
                      cy < clip.bottom;
          }
          const uint32_t expected = in_source && in_clip ? colour(sx, sy) : kOpaqueWhite;
          ASSERT_EQ(image.Pixel(x, y), expected) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vd::ui
