// The icon library: built-in and custom slots, look-ups, coloured images, the archive block and
// the text-file lines, and what it does with names and numbers that come from files.
#include "overlays/icon_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "overlays/obj_icons.h"
#include "overlays/overlay_archive.h"
#include "platform/os/files.h"
#include "platform/ui/icon_bitmaps.h"
#include "platform/ui/responder.h"
#include "platform/ui/window_messages.h"
#include "tests/bitmap_fixture.h"
#include "tests/temp_dir.h"
#include "platform/ui/tests/recorded_boxes.h"

namespace {

using vd::ui::Argb;
using vd::ui::Image;
using vd::ui::MakeArgb;
using vd::ui::MakeColourRef;

// Colours are ARGB with alpha in the top byte. kBlack and kGrey are opaque and kClear is fully
// transparent, so in a colour layer only the grey pixel carries anything.
constexpr Argb kBlack = 0xFF000000;
constexpr Argb kGrey = 0xFF808080;
constexpr Argb kClear = 0x00000000;

// A w x h image of `fill` with a grey pixel at (1, 0) on a transparent layer, or no layer.
void WriteIcon(const std::string& stem, int w, int h, Argb fill, bool with_layer,
               const char* hot_spot) {
  // An ASSERT inside this void helper returns from the helper only. A failed write ends WriteIcon,
  // and the calling test goes on with whatever files exist.
  ASSERT_TRUE(Image(w, h, fill).SavePng(stem + ".png"));
  if (with_layer) {
    Image layer(w, h, kClear);
    layer.SetPixel(1, 0, kGrey);
    // The colour layer sits beside the image as "<stem>_c.png". The Marina and Striped tests read
    // the layer back from this name.
    ASSERT_TRUE(layer.SavePng(stem + "_c.png"));
  }
  if (hot_spot) {
    // The hot spot text is "x,y". SetUp writes "2,2" for Dot, and the built-in test reads back
    // hot_spot_x 2.
    ASSERT_TRUE(vd::os::SaveFileAtomically(stem + "_xy.txt", hot_spot));
  }
}

using vd::test::ReadFile;

// The bytes an archive stores.
std::string Store(const vd::test::TempDir& dir, const std::function<void(COverlayArchive&)>& write) {
  // The archive lives in its own block so that it is flushed and destroyed before the file is
  // closed and read back whole.
  const std::string path = dir.File("archive.bin");
  vd::os::File file;
  EXPECT_TRUE(file.Open(path, vd::os::File::Mode::CreateTruncate));
  {
    COverlayArchive archive(file, COverlayArchive::Mode::kStore);
    write(archive);
    archive.Flush();
  }
  file.Close();
  return ReadFile(path);
}

// The span only views the string's bytes. The string must outlive the span and any COverlayArchive
// reading from it.
std::span<const uint8_t> ByteSpan(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A built-in icon folder and a folder of custom icon files.
class IconLibraryTest : public ::testing::Test {
 protected:
  // The built-in files must exist before the library loads. Loading happens later, on EnsureLoaded
  // or on the first GetImage, as the colour test shows without calling EnsureLoaded.
  void SetUp() override {
    WriteIcon(icons_.File("Dot"), 4, 4, kBlack, false, "2,2");
    WriteIcon(icons_.File("Anchor"), 6, 6, kBlack, true, "3,5");
    // The @2x file has no hot-spot file of its own. The sharp library still reports hot_spot_x 3
    // for it, the single-size value from "Anchor_xy.txt".
    WriteIcon(icons_.File("Anchor@2x"), 12, 12, kBlack, true, nullptr);
    WriteIcon(icons_.File("Flag"), 4, 4, kBlack, false, nullptr);  // no hot spot: no image
    library_.SetIconFolder(icons_.path());
  }

  // A custom icon file "<name>.png" (with a layer and hot spot when asked).
  std::string CustomIcon(const std::string& name, Argb fill = MakeArgb(0xFF, 20, 200, 20),
                         bool with_layer = false, const char* hot_spot = nullptr) {
    // Custom icons are 8 x 6 pixels. With no hot-spot file the centre (4, 3) is used, as the Odd
    // case checks.
    WriteIcon(files_.File(name), 8, 6, fill, with_layer, hot_spot);
    return files_.File(name + ".png");
  }

  // icons_ holds the built-in folder and files_ holds the custom icon files, so the custom files
  // never show up as built-ins.
  vd::test::TempDir icons_;
  vd::test::TempDir files_;
  CIconLibrary library_;
  // An empty list is passed to DeleteIcon and MergeDuplicateNames, so their hooks have no objects
  // to change.
  ObjectList no_objects_;
};

TEST_F(IconLibraryTest, BuiltInSymbolsFillTheFirst32Slots) {
  library_.EnsureLoaded();
  for (int slot = 0; slot < CIconLibrary::kBuiltInCount; ++slot) {
    // For a built-in, the symbol number equals its slot index, and its name comes from
    // kBuiltInNames at the same index.
    EXPECT_EQ(library_.Entry(slot)->number, slot);
    EXPECT_EQ(library_.Entry(slot)->name, CIconLibrary::kBuiltInNames[slot]);
  }
  EXPECT_EQ(library_.Entry(6)->name, "Anchor");
  EXPECT_EQ(library_.Entry(31)->name, "Water");

  const CIconLibraryEntry& dot = *library_.Entry(0);
  ASSERT_TRUE(dot.image);
  EXPECT_FALSE(dot.has_colour_layer);
  EXPECT_EQ(dot.hot_spot_x, 2);
  const CIconLibraryEntry& anchor = *library_.Entry(6);
  ASSERT_TRUE(anchor.image);
  EXPECT_TRUE(anchor.has_colour_layer);
  EXPECT_FALSE(anchor.double_resolution);
  EXPECT_EQ(anchor.image->Width(), 6);
  EXPECT_EQ(anchor.hot_spot_y, 5);
  // HasImage reports stored image bytes, not a decoded image. Anchor has a decoded image but no
  // bytes, because built-ins are read from the folder.
  EXPECT_FALSE(anchor.HasImage());  // built-ins store no bytes
  EXPECT_FALSE(library_.Entry(10)->image);  // Flag has no "_xy.txt"
  EXPECT_FALSE(library_.Entry(20)->image);  // no files at all
  // Entry gives null outside the slot table on both sides, so callers must check it before
  // dereferencing.
  EXPECT_EQ(library_.Entry(400), nullptr);
  EXPECT_EQ(library_.Entry(-1), nullptr);

  // Above a display scale of 1.6 the double-size files serve where they exist.
  CIconLibrary sharp;
  sharp.SetIconFolder(icons_.path());
  sharp.SetDisplayScale(2.0f);
  sharp.EnsureLoaded();
  EXPECT_TRUE(sharp.Entry(6)->double_resolution);
  EXPECT_EQ(sharp.Entry(6)->image->Width(), 12);
  EXPECT_EQ(sharp.Entry(6)->hot_spot_x, 3);  // single-size pixels
  // Dot has no @2x file, so even at this scale it keeps its 4-pixel single-size image.
  EXPECT_FALSE(sharp.Entry(0)->double_resolution);
  EXPECT_EQ(sharp.Entry(0)->image->Width(), 4);
}

TEST_F(IconLibraryTest, SlotOfKeepsTheFileIconApart) {
  library_.EnsureLoaded();
  // -1 maps to slot -1 rather than to the fallback 0, and GetImage returns null for it.
  EXPECT_EQ(library_.SlotOf(-1), -1);
  EXPECT_EQ(library_.SlotOf(6), 6);
  EXPECT_EQ(library_.SlotOf(1234567), 0);  // unknown: "Dot"
  // Slot -1 never reaches the entries.
  EXPECT_EQ(library_.GetImage(library_.SlotOf(-1), 0xFF), nullptr);
  // Slot 400 is past the table, so GetImage returns null there, just as Entry does.
  EXPECT_EQ(library_.GetImage(400, 0xFF), nullptr);
}

TEST_F(IconLibraryTest, SymbolByNameMatchesNamePrefixesThenKeywords) {
  // A custom icon named "Harbour" with number 100000 lets name look-ups reach custom entries as
  // well as built-ins.
  ASSERT_TRUE(library_.LoadIconFile(CustomIcon("Harbour"), 100000));
  const struct {
    const char* name;
    int32_t number;
  } cases[] = {
      {"Dot", 0},           {"Dots", 0},        {"buoy_can north", 20},
      {"ANCHORAGE", 6},     {"Xylophone", 28},  {"My campsite", 11},
      {"Parking lot", 3},   {"Trailhead", 30},  {"harbour west", 100000},
      {"nothing at all", 0}, {"", 0},
  };
  // Inputs that begin with a slot's name match it whatever their case, as "ANCHORAGE" gives 6 and
  // "harbour west" gives the custom 100000. The others depend on keywords, and unmatched text
  // gives 0.
  for (const auto& c : cases) EXPECT_EQ(library_.SymbolByName(c.name), c.number) << c.name;
}

TEST(IconLibraryColourTest, DefaultColoursOfSymbolNumbers) {
  // Numbers not listed here, such as -1 and 123456, get the same fallback value 0x0000ff as 1 and
  // 31.
  const std::map<int32_t, vd::ui::ColourRef> cases = {
      {0, 0xff0000},  {3, 0xff0000},  {11, 0x00ff00}, {14, 0x00ff00}, {20, 0x00ff00},
      {23, 0x00ff00}, {22, 0x00ffff}, {1, 0x0000ff},  {31, 0x0000ff}, {-1, 0x0000ff},
      {123456, 0x0000ff}};
  for (const auto& [number, colour] : cases) {
    EXPECT_EQ(CIconLibrary::SymbolDefaultColour(number), colour) << number;
  }
}

TEST_F(IconLibraryTest, ColouredImagesAreMadeOnceAndOnlyForSymbolsWithALayer) {
  // GetImage loads the built-ins itself when needed. It caches coloured images per slot and
  // colour, so a repeated request returns the same pointer.
  const std::shared_ptr<const Image> red = library_.GetImage(6, MakeColourRef(255, 0, 0));
  ASSERT_TRUE(red);
  EXPECT_EQ(red, library_.GetImage(6, MakeColourRef(255, 0, 0)));  // cached
  const std::shared_ptr<const Image> blue = library_.GetImage(6, MakeColourRef(0, 0, 255));
  ASSERT_TRUE(blue);
  EXPECT_NE(red, blue);
  EXPECT_EQ(red->Pixel(1, 0), MakeArgb(0xFF, 255, 0, 0));  // grey layer pixel takes the hue
  EXPECT_EQ(blue->Pixel(1, 0), MakeArgb(0xFF, 0, 0, 255));
  // Pixel (0, 0) is transparent in the layer, so it keeps the base image's black in every coloured
  // copy.
  EXPECT_EQ(red->Pixel(0, 0), kBlack);
  // The uncoloured image shows the layer in its own colours.
  EXPECT_EQ(library_.Entry(6)->image->Pixel(1, 0), kGrey);

  // Without a layer the colour makes no difference.
  EXPECT_EQ(library_.GetImage(0, MakeColourRef(255, 0, 0)), library_.Entry(0)->image);
  // Flag has no hot spot and so no image. A colour cannot make one up.
  EXPECT_EQ(library_.GetImage(10, MakeColourRef(255, 0, 0)), nullptr);

  // A slot that changes loses its coloured images.
  ASSERT_TRUE(library_.LoadIconFile(CustomIcon("Mooring", kBlack, true), 5000));
  // SlotOf finds the slot of number 5000. Reloading 5000 below reuses this slot, so the same slot
  // index is asked again.
  const int slot = library_.SlotOf(5000);
  const std::shared_ptr<const Image> first = library_.GetImage(slot, MakeColourRef(255, 0, 0));
  ASSERT_TRUE(first);
  // The same number loaded again replaces the entry in place. The slot's cached coloured images
  // must be dropped, or the old pixels would be returned.
  ASSERT_TRUE(library_.LoadIconFile(CustomIcon("Mooring2", MakeArgb(0xFF, 1, 2, 3), true), 5000));
  const std::shared_ptr<const Image> second = library_.GetImage(slot, MakeColourRef(255, 0, 0));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Pixel(0, 0), MakeArgb(0xFF, 1, 2, 3));
  // Images are handed out as shared_ptr, so the image from before the reload keeps its pixels
  // while the caller holds it.
  EXPECT_EQ(first->Pixel(0, 0), kBlack);  // a caller's image stays valid
}

TEST_F(IconLibraryTest, CustomIconKeepsItsBytesLayerAndHotSpot) {
  const std::string path = CustomIcon("Marina", MakeArgb(0xFF, 200, 20, 20), true, "1,4");
  ASSERT_TRUE(library_.LoadIconFile(path, 777));
  const int slot = library_.SlotOf(777);
  // The first custom icon goes to slot kBuiltInCount, the first slot after the 32 built-ins.
  EXPECT_EQ(slot, CIconLibrary::kBuiltInCount);  // the first custom slot
  const CIconLibraryEntry& entry = *library_.Entry(slot);
  EXPECT_EQ(entry.name, "Marina");
  EXPECT_EQ(entry.extension, "png");
  // image_bytes is the file's content unchanged. The archive writer stores these bytes, so the
  // icon can be rebuilt later without the file.
  EXPECT_EQ(std::string(entry.image_bytes.begin(), entry.image_bytes.end()), ReadFile(path));
  EXPECT_EQ(std::string(entry.layer_bytes.begin(), entry.layer_bytes.end()),
            ReadFile(files_.File("Marina_c.png")));
  EXPECT_TRUE(entry.HasImage());
  EXPECT_TRUE(entry.has_colour_layer);
  EXPECT_FALSE(entry.double_resolution);
  EXPECT_EQ(entry.hot_spot_x, 1);
  EXPECT_EQ(entry.hot_spot_y, 4);
  // For this custom icon the default colour equals the image's fill of 200, 20, 20, not a value
  // from the number table.
  EXPECT_EQ(entry.default_colour, MakeColourRef(200, 20, 20));

  // Without "_xy.txt" the hot spot is the image's centre; an odd extension is not kept.
  ASSERT_TRUE(vd::os::RenameFile(CustomIcon("Odd"), files_.File("Odd.p$g")));
  ASSERT_TRUE(library_.LoadIconFile(files_.File("Odd.p$g"), 778));
  const CIconLibraryEntry& odd = *library_.Entry(library_.SlotOf(778));
  EXPECT_EQ(odd.hot_spot_x, 4);
  EXPECT_EQ(odd.hot_spot_y, 3);
  EXPECT_EQ(odd.extension, "");
  EXPECT_FALSE(odd.has_colour_layer);
}

TEST_F(IconLibraryTest, LoadRefusesReservedNumbersAndBadFilesWithoutChangingAnything) {
  const std::string path = CustomIcon("Buoy");
  // -1 and every built-in number from 0 to 31 are refused. The two checks that follow show the
  // refusals left slots 1 and 6 untouched.
  for (int32_t number : {-1, 0, 1, 6, 31}) {
    EXPECT_FALSE(library_.LoadIconFile(path, number)) << number;
  }
  EXPECT_EQ(library_.Entry(6)->name, "Anchor");
  EXPECT_EQ(library_.Entry(1)->number, 1);
  // 32 equals kBuiltInCount, the lowest number a custom icon may take.
  EXPECT_TRUE(library_.LoadIconFile(path, 32));  // the first number custom icons may have

  ASSERT_TRUE(library_.LoadIconFile(path, 900));
  ASSERT_TRUE(vd::os::SaveFileAtomically(files_.File("broken.png"), "not an image"));
  // A decode failure or a missing file returns false before anything is replaced, so slot 900
  // still holds Buoy.
  EXPECT_FALSE(library_.LoadIconFile(files_.File("broken.png"), 900));
  EXPECT_FALSE(library_.LoadIconFile(files_.File("missing.png"), 900));
  EXPECT_EQ(library_.Entry(library_.SlotOf(900))->name, "Buoy");  // the old icon stays
}

TEST_F(IconLibraryTest, IconsLoadedInOneSecondGetDistinctNumbers) {
  const std::string path = CustomIcon("Spot");
  // With no number given, LoadIconFile picks one itself. Three loads in a row must not repeat a
  // number, even within the same second.
  ASSERT_TRUE(library_.LoadIconFile(path));
  ASSERT_TRUE(library_.LoadIconFile(path));
  ASSERT_TRUE(library_.LoadIconFile(path));
  std::set<int32_t> numbers;
  // No other custom icons exist, so the three loads fill slots 32, 33 and 34 in order.
  for (int slot = 32; slot < 35; ++slot) numbers.insert(library_.Entry(slot)->number);
  EXPECT_EQ(numbers.size(), 3u);
  for (int32_t n : numbers) EXPECT_GE(n, CIconLibrary::kBuiltInCount);
}

TEST_F(IconLibraryTest, AFullLibraryOverwritesTheLastSlot) {
  const std::string path = CustomIcon("Many");
  // Slots are taken in order from 32. The 368 numbers 1000 to 1367 therefore end exactly at
  // kLastSlot, and Entry(400) gives null.
  for (int32_t number = 1000; number < 1000 + 368; ++number) {
    ASSERT_TRUE(library_.LoadIconFile(path, number));
  }
  EXPECT_EQ(library_.SlotOf(1000 + 367), CIconLibrary::kLastSlot);
  // With no free slot, the new icon replaces whatever is in kLastSlot. Number 1367 then falls back
  // to slot 0, while 1366 keeps its slot.
  ASSERT_TRUE(library_.LoadIconFile(CustomIcon("Extra"), 99999));
  EXPECT_EQ(library_.SlotOf(99999), CIconLibrary::kLastSlot);
  EXPECT_EQ(library_.SlotOf(1000 + 367), 0);
  EXPECT_EQ(library_.SlotOf(1000 + 366), CIconLibrary::kLastSlot - 1);
}

TEST_F(IconLibraryTest, DeleteRunsTheSlotResetHookFirstAndNeverTouchesSlotZero) {
  ASSERT_TRUE(library_.LoadIconFile(CustomIcon("Gone"), 4242));
  const int slot = library_.SlotOf(4242);
  std::vector<int> reset_slots;
  std::string name_seen;
  // The reset hook reads the entry's name inside the call, which proves the slot still holds
  // "Gone" when the hook runs. The merge hook is left unset.
  library_.SetMarkHooks(
      [&](ObjectList&, int s) {
        reset_slots.push_back(s);
        name_seen = library_.Entry(s)->name;
      },
      nullptr);
  EXPECT_TRUE(library_.DeleteIcon(4242, no_objects_));
  EXPECT_EQ(reset_slots, std::vector<int>{slot});
  EXPECT_EQ(name_seen, "Gone");
  // After deletion the number resolves to the fallback slot 0, and the freed slot has no image for
  // any colour.
  EXPECT_EQ(library_.SlotOf(4242), 0);
  EXPECT_EQ(library_.GetImage(slot, 0), nullptr);

  // A second delete, the built-in 0 and -1 all return false without calling the hook. reset_slots
  // stays at one call.
  EXPECT_FALSE(library_.DeleteIcon(4242, no_objects_));
  EXPECT_FALSE(library_.DeleteIcon(0, no_objects_));
  EXPECT_FALSE(library_.DeleteIcon(-1, no_objects_));
  EXPECT_EQ(reset_slots.size(), 1u);
  EXPECT_EQ(library_.Entry(0)->name, "Dot");

  // Clear empties even the built-in slots, which have blank names until the next use reloads them.
  library_.Clear();
  EXPECT_EQ(library_.Entry(0)->name, "");
  EXPECT_EQ(library_.GetImage(6, 0xFF)->Width(), 6);  // the next use loads the built-ins again
}

TEST_F(IconLibraryTest, DuplicateNamesMergeIntoTheFirst) {
  ASSERT_TRUE(library_.LoadIconFile(CustomIcon("Buoy"), 500));
  ASSERT_TRUE(library_.LoadIconFile(CustomIcon("Other"), 501));
  // "BUOY" differs from "Buoy" only in case. "anchor" matches the built-in "Anchor".
  ASSERT_TRUE(library_.LoadIconFile(CustomIcon("BUOY"), 502));
  ASSERT_TRUE(library_.LoadIconFile(CustomIcon("anchor"), 503));
  std::map<int32_t, int32_t> mapping;
  library_.SetMarkHooks(nullptr, [&](ObjectList&, const std::map<int32_t, int32_t>& m) {
    mapping = m;
  });
  library_.MergeDuplicateNames(no_objects_);
  // The hook gets a map from each dropped number to the one it merged into. 502 goes to the first
  // "Buoy", 500, and 503 goes to the built-in 6. Built-ins always win.
  EXPECT_EQ(mapping, (std::map<int32_t, int32_t>{{502, 500}, {503, 6}}));
  // The dropped number falls back to slot 0, while 500 and the unrelated 501 keep their slots.
  EXPECT_EQ(library_.SlotOf(502), 0);
  EXPECT_NE(library_.SlotOf(500), 0);
  EXPECT_NE(library_.SlotOf(501), 0);

  mapping.clear();
  // Once every name is unique, a second pass leaves the mapping empty.
  library_.MergeDuplicateNames(no_objects_);
  EXPECT_TRUE(mapping.empty());
}

TEST_F(IconLibraryTest, ArchiveBlockCarriesCustomIconsToAnotherLibrary) {
  vd::test::TempDir dir;
  ASSERT_TRUE(library_.LoadIconFile(CustomIcon("Marina", MakeArgb(0xFF, 9, 9, 200), true, "2,1"),
                                    123456));
  // Unlike -1, a negative number such as -7 is accepted for a custom icon and survives the archive
  // round trip.
  ASSERT_TRUE(library_.LoadIconFile(CustomIcon("Plain"), -7));
  const std::string bytes = Store(dir, [&](COverlayArchive& a) { library_.WriteCustomIcons(a); });

  CIconLibrary other;
  other.SetIconFolder(icons_.path());
  // The second library reads from a view of the stored bytes. BytesLeft of 0 shows the block was
  // consumed exactly, up to its closing 0.
  COverlayArchive in(ByteSpan(bytes));
  other.ReadCustomIcons(in);
  EXPECT_EQ(in.BytesLeft(), 0u);
  for (int32_t number : {123456, -7}) {
    const CIconLibraryEntry& a = *library_.Entry(library_.SlotOf(number));
    const CIconLibraryEntry& b = *other.Entry(other.SlotOf(number));
    EXPECT_EQ(b.number, number);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.hot_spot_x, a.hot_spot_x);
    EXPECT_EQ(b.hot_spot_y, a.hot_spot_y);
    EXPECT_EQ(b.image_bytes, a.image_bytes);
    EXPECT_EQ(b.layer_bytes, a.layer_bytes);
    EXPECT_EQ(b.extension, "png");
    EXPECT_EQ(b.has_colour_layer, a.has_colour_layer);
    EXPECT_EQ(b.default_colour, a.default_colour);
    ASSERT_TRUE(b.image);
    // Beyond the fields, the decoded pixels must match, so the stored bytes alone rebuild the same
    // image.
    EXPECT_EQ(b.image->qimage(), a.image->qimage());
  }
  EXPECT_TRUE(other.Entry(other.SlotOf(123456))->has_colour_layer);
}

// A block written byte by byte: the version, then the icons given, then 0.
struct BlockIcon {
  // The fields are raw bytes written as given. Nothing checks them, so tests can place bad images,
  // names and extensions into a block.
  int32_t number;
  std::string name;
  std::string image;
  std::string layer;
  std::string extension;
};

// The layout is an int32 version, then for each icon its number, a hot spot of 1 and 2, the name,
// and the image size and bytes. From version 1 on, the layer size and bytes and the extension
// follow. A 0 ends the list.
std::string Block(const vd::test::TempDir& dir, int32_t version,
                  const std::vector<BlockIcon>& icons) {
  return Store(dir, [&](COverlayArchive& a) {
    a.WriteInt32(version);
    for (const BlockIcon& icon : icons) {
      a.WriteInt32(icon.number);
      a.WriteInt32(1);
      a.WriteInt32(2);
      a.WriteString(icon.name);
      a.WriteInt32(static_cast<int32_t>(icon.image.size()));
      a.WriteBytes(icon.image.data(), icon.image.size());
      if (version > 0) {
        a.WriteInt32(static_cast<int32_t>(icon.layer.size()));
        a.WriteBytes(icon.layer.data(), icon.layer.size());
        a.WriteString(icon.extension);
      }
    }
    a.WriteInt32(0);
  });
}

// An image too large for an icon (here 171 bytes claiming 1 x 16.7 million pixels), as the
// image or the colour layer of an icon file, a text file's icon line or an icon of an overlay
// file: refused with its name, and every other icon and the library as they were.
TEST_F(IconLibraryTest, ImageTooLargeForAnIconIsRefusedByNameAndTheRestLoads) {
  // While answering is in scope, message boxes go to boxes.texts instead of the screen. The test
  // later counts them.
  vd::test::RecordedBoxes boxes;
  vd::ui::ScopedResponder answering{&boxes};
  const std::string tall = vd::test::BitmapFile(1, 1 << 24, 171);
  // 1 << 24 is 16777216, the height BitmapFile is told to claim.
  const std::string too_large = "\" is too large for an icon: it is 1 x 16777216 pixels";
  ASSERT_TRUE(library_.LoadIconFile(CustomIcon("Buoy"), 900));
  ASSERT_TRUE(vd::os::SaveFileAtomically(files_.File("Tall.bmp"), tall));
  CustomIcon("Striped");
  // Striped gets an ordinary image but a colour layer that is too large. The refusal must name the
  // layer file, not the icon file.
  ASSERT_TRUE(vd::os::SaveFileAtomically(files_.File("Striped_c.png"), tall));
  const struct {
    std::string path;  // the icon file
    std::string named;  // the file the refusal names
  } files[] = {{files_.File("Tall.bmp"), files_.File("Tall.bmp")},
               {files_.File("Striped.png"), files_.File("Striped_c.png")}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    std::string refusal;
    EXPECT_FALSE(library_.LoadIconFile(f.path, 900, &refusal));
    // A find result of 0 means the refusal begins with this text, which names the offending file
    // by its full path.
    EXPECT_EQ(refusal.find("The image \"" + f.named + too_large), 0u) << refusal;
    EXPECT_EQ(library_.Entry(library_.SlotOf(900))->name, "Buoy");
    // Without a refusal string the load still fails, and number 901 gets no slot at all.
    EXPECT_FALSE(library_.LoadIconFile(f.path, 901));
    EXPECT_EQ(library_.SlotOf(901), 0);
  }
  std::string refusal;
  // The icon line names "Tall.bmp" relative to files_. The refusal gives the full path, joined to
  // that folder.
  EXPECT_FALSE(library_.ReadIconLine("IC01,902,\"Tall.bmp\"", files_.path(), &refusal));
  EXPECT_EQ(refusal.find("The image \"" + files_.File("Tall.bmp") + too_large), 0u) << refusal;
  // Other faults are no size refusal.
  EXPECT_FALSE(library_.LoadIconFile(files_.File("missing.png"), 903, &refusal));
  EXPECT_EQ(refusal, "");

  // An overlay file's icons: the one too large is passed over, the user told once, the icons
  // before and after it kept.
  vd::test::TempDir dir;
  const std::string png = ReadFile(CustomIcon("Small"));
  // The too-large icons sit between good ones, to show that reading goes on past them and keeps
  // the ones on both sides.
  const std::string bytes = Block(dir, 1,
                                  {{4001, "Before", png, "", "png"},
                                   {4002, "Tall", tall, "", "bmp"},
                                   {4003, "Layered", png, tall, "png"},
                                   {4004, "After", png, "", "png"}});
  CIconLibrary other;
  other.SetIconFolder(icons_.path());
  COverlayArchive in(ByteSpan(bytes));
  other.ReadCustomIcons(in);
  EXPECT_EQ(in.BytesLeft(), 0u);
  EXPECT_EQ(other.Entry(other.SlotOf(4001))->name, "Before");
  EXPECT_EQ(other.Entry(other.SlotOf(4004))->name, "After");
  EXPECT_EQ(other.SlotOf(4002), 0);
  EXPECT_EQ(other.SlotOf(4003), 0);
  // A single message box collects every refused icon of the block. Its lines name each image by
  // the icon's name and extension, "_c" marking a layer.
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0].find("Some icons of this file were not loaded:\nThe image \"Tall.bmp" +
                                too_large),
            0u)
      << boxes.texts[0];
  EXPECT_NE(boxes.texts[0].find("\nThe image \"Layered_c.png" + too_large), std::string::npos)
      << boxes.texts[0];
}

TEST_F(IconLibraryTest, ArchiveBlockOfVersion0HasBmpAndNoLayer) {
  vd::test::TempDir dir;
  const std::string png = ReadFile(CustomIcon("Old"));
  // Version 0 writes no layer or extension. The reader assumes "bmp" although these bytes are PNG,
  // and the image still decodes.
  const std::string bytes = Block(dir, 0, {{4000, "Old", png, "", ""}});
  COverlayArchive in(ByteSpan(bytes));
  library_.ReadCustomIcons(in);
  const CIconLibraryEntry& entry = *library_.Entry(library_.SlotOf(4000));
  EXPECT_EQ(entry.extension, "bmp");
  EXPECT_TRUE(entry.layer_bytes.empty());
  EXPECT_FALSE(entry.has_colour_layer);
  EXPECT_TRUE(entry.image);
}

TEST_F(IconLibraryTest, ArchiveBlockSkipsBuiltInNumbersAndKeepsNamesOutOfPaths) {
  vd::test::TempDir dir;
  const std::string png = ReadFile(CustomIcon("Good"));
  // The block holds a built-in number, the file-icon number -1, bytes that are no image, and a
  // name and an extension containing path parts. Every record is still read in full.
  const std::string bytes = Block(dir, 1,
                                  {{6, "Fake anchor", png, "", "png"},
                                   {-1, "File icon", png, "", "png"},
                                   {4001, "Broken", "not an image", "", "png"},
                                   {4002, "../../escape", png, png, "png/../../x"}});
  COverlayArchive in(ByteSpan(bytes));
  library_.ReadCustomIcons(in);
  EXPECT_EQ(in.BytesLeft(), 0u);  // every icon's bytes were passed over or read
  EXPECT_EQ(library_.Entry(6)->name, "Anchor");
  // The undecodable "Broken" icon is passed over, so 4001 falls back to slot 0.
  EXPECT_EQ(library_.SlotOf(4001), 0);
  const CIconLibraryEntry& escape = *library_.Entry(library_.SlotOf(4002));
  EXPECT_EQ(escape.name, "../../escape");  // a name, never a path
  // An extension containing separators is dropped, just like the odd extension in the custom icon
  // test.
  EXPECT_EQ(escape.extension, "");

  // Exporting it writes only inside the export folder, under a safe name.
  vd::test::TempDir parent;
  const std::string folder = parent.File("export");
  ASSERT_TRUE(vd::os::MakeFolders(folder));
  std::string lines;
  ASSERT_TRUE(library_.WriteIconLines(lines, {library_.SlotOf(4002)}, folder));
  // On export the name is reduced to "escape" and the empty extension becomes "bmp". The line
  // names only the file inside the folder.
  EXPECT_EQ(lines, "IC01,4002,\"escape.bmp\"\n");
  std::vector<vd::os::DirEntry> written;
  ASSERT_TRUE(vd::os::ListFolder(folder, written));
  std::vector<std::string> names;
  for (const auto& e : written) names.push_back(e.name);
  // The image, the colour layer and the hot-spot file all land inside the export folder.
  EXPECT_EQ(names, (std::vector<std::string>{"escape.bmp", "escape_c.bmp", "escape_xy.txt"}));
  std::vector<vd::os::DirEntry> beside;
  ASSERT_TRUE(vd::os::ListFolder(parent.path(), beside));
  // The parent folder holds only "export", so nothing was written beside it.
  EXPECT_EQ(beside.size(), 1u);
}

TEST_F(IconLibraryTest, MalformedArchiveBlockThrows) {
  vd::test::TempDir dir;
  const std::string png = ReadFile(CustomIcon("Good"));
  std::string block = Block(dir, 1, {{4000, "Good", png, "", "png"}});
  // The image size (after version, number, hot spot and the 5-byte name) made larger than
  // the bytes left, then negative.
  const size_t size_at = 4 + 4 + 8 + 5;
  for (int32_t size : {int32_t(png.size() + 100), int32_t(-5)}) {
    std::string bad = block;
    // The size is overwritten in host byte order. Each round uses a fresh library, so the earlier
    // round's throw leaves nothing behind.
    std::memcpy(bad.data() + size_at, &size, 4);
    CIconLibrary fresh;
    fresh.SetIconFolder(icons_.path());
    COverlayArchive in(ByteSpan(bad));
    EXPECT_THROW(fresh.ReadCustomIcons(in), COverlayArchiveException) << size;
  }
  // Cut short before the closing 0.
  const std::string cut = block.substr(0, block.size() - 2);
  COverlayArchive short_in(ByteSpan(cut));
  EXPECT_THROW(library_.ReadCustomIcons(short_in), COverlayArchiveException);
}

TEST_F(IconLibraryTest, IconLinesRoundTripThroughTheTextFolder) {
  // "Red buoy" exports as "Red_buoy". The second icon's "Red_buoy" would take the same file name,
  // so it gets its number as a suffix, "Red_buoy_601".
  ASSERT_TRUE(library_.LoadIconFile(CustomIcon("Red buoy", MakeArgb(0xFF, 200, 0, 0), true, "1,2"),
                                    600));
  ASSERT_TRUE(library_.LoadIconFile(CustomIcon("Red_buoy"), 601));  // the same safe name
  vd::test::TempDir folder;
  std::string lines;
  ASSERT_TRUE(library_.WriteIconLines(
      lines, {0, 6, library_.SlotOf(601), library_.SlotOf(600), 999}, folder.path()));
  EXPECT_EQ(lines,
            "IC01,600,\"Red_buoy.png\"\n"
            "IC01,601,\"Red_buoy_601.png\"\n");
  EXPECT_EQ(ReadFile(folder.File("Red_buoy_xy.txt")), "1,2\n");

  CIconLibrary other;
  other.SetIconFolder(icons_.path());
  std::string_view text = lines;
  // The loop relies on every line ending in '\n', as WriteIconLines' output does.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    EXPECT_TRUE(other.ReadIconLine(text.substr(0, end), folder.path()));
    text.remove_prefix(end + 1);
  }
  const CIconLibraryEntry& first = *other.Entry(other.SlotOf(600));
  // The name read back is the file stem "Red_buoy", not the original "Red buoy".
  EXPECT_EQ(first.name, "Red_buoy");
  EXPECT_TRUE(first.has_colour_layer);
  EXPECT_EQ(first.hot_spot_y, 2);
  EXPECT_EQ(first.image_bytes, library_.Entry(library_.SlotOf(600))->image_bytes);
  EXPECT_EQ(other.Entry(other.SlotOf(601))->name, "Red_buoy_601");
}

// An icon line loads a file below its folder only; a file it names that gives no image is
// named with the cause, for the text file's problems.
TEST_F(IconLibraryTest, IconLinesNeverReachOutsideTheirFolderAndNameFilesThatGiveNoImage) {
  vd::test::TempDir parent;
  const std::string folder = parent.File("texts");
  ASSERT_TRUE(vd::os::MakeFolders(folder));
  WriteIcon(parent.File("outside"), 4, 4, kBlack, false, nullptr);
  WriteIcon(folder + "/inside", 4, 4, kBlack, false, nullptr);
  // notes.png holds text, and shelf.png is a folder. They bring about the "not an image" and
  // "could not be read" causes below.
  ASSERT_TRUE(vd::os::SaveFileAtomically(folder + "/notes.png", "harbour notes"));
  ASSERT_TRUE(vd::os::MakeFolders(folder + "/shelf.png"));
  const std::string named = "the icon file \"" + folder + "/";
  const struct {
    std::string line;
    bool ok;
    std::string problem;
  } cases[] = {
      {"IC01,7000,\"inside.png\"", true, ""},
      {"IC01 , 0x1B59,\"inside.png\"", true, ""},  // 7001, C prefixes as the line format allows
      {"IC01,7002,\"../outside.png\"", false, ""},
      {"IC01,7003,\"..\\outside.png\"", false, ""},
      {"IC01,7004,\"" + parent.File("outside.png") + "\"", false, ""},
      {"IC01,7005,\"C:outside.png\"", false, ""},
      {"IC01,5,\"inside.png\"", false, ""},  // a built-in number
      {"IC01,7006", false, ""},
      {"IC01,abc,\"inside.png\"", false, ""},
      {"XX01,7007,\"inside.png\"", false, ""},
      {"IC01,99999999999,\"inside.png\"", false, ""},
      {"IC01,7008,\"missing.png\"", false, named + "missing.png\" was not found"},
      {"IC01,7009,\"notes.png\"", false, named + "notes.png\" is not an image"},
      {"IC01,7010,\"shelf.png\"", false, named + "shelf.png\" could not be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // problem starts non-empty, to show that ReadIconLine always overwrites it. Faults outside the
    // named file leave it empty, and so does success.
    std::string problem = "left over";
    EXPECT_EQ(library_.ReadIconLine(c.line, folder, &problem), c.ok);
    EXPECT_EQ(problem, c.problem);
  }
  // "0x1B59" with spaces around the comma loaded as 7001, while the three failing files left no
  // slot behind.
  EXPECT_NE(library_.SlotOf(7001), 0);
  for (int32_t number : {7008, 7009, 7010}) EXPECT_EQ(library_.SlotOf(number), 0) << number;
}

TEST(ObjIconsTest, SerializeCarriesTheProgramLibraryAndRemoveDropsTheObjects) {
  vd::test::TempDir icons;
  vd::test::TempDir dir;
  // The test uses the program-wide library and empties it first. Its own temporary folder replaces
  // the built-in folder.
  CIconLibrary& library = CIconLibrary::Get();
  library.SetIconFolder(icons.path());
  library.Clear();
  WriteIcon(dir.File("Custom"), 4, 4, kBlack, false, nullptr);
  ASSERT_TRUE(library.LoadIconFile(dir.File("Custom.png"), 31337));

  // CObjIcons is reference-counted. The AddRef and Release pair keeps it alive for exactly the
  // WriteObject call.
  auto* table = new CObjIcons;
  table->AddRef();
  const std::string bytes = Store(dir, [&](COverlayArchive& a) { a.WriteObject(table); });
  table->Release();

  // The library is cleared before reading, so finding 31337 afterwards proves that reading the
  // object restored the custom icon.
  library.Clear();
  ObjectList list;
  {
    COverlayArchive in(ByteSpan(bytes));
    CObjIcons* read = in.ReadObject<CObjIcons>();
    ASSERT_NE(read, nullptr);
    // The list takes a reference of its own on the read object, the same way it holds other below.
    read->AddRef();
    list.push_back(read);
  }
  EXPECT_NE(library.SlotOf(31337), 0);
  EXPECT_EQ(library.Entry(library.SlotOf(31337))->name, "Custom");

  auto* other = new COstrelObject;
  other->AddRef();
  list.push_back(other);
  // Only the CObjIcons entry is removed from the list. The other overlay object stays in its
  // place.
  RemoveIconObjects(list);
  EXPECT_EQ(list, ObjectList{other});
  other->Release();
  // The global library is cleared and its folder reset, so later tests start from an empty program
  // library.
  library.Clear();
  library.SetIconFolder({});
}

}  // namespace
