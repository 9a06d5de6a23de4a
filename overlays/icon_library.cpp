/*
 * Keeps the program-wide table of mark symbols. Built-in symbols are read from the icon folder
 * into the first slots, and custom icons are decoded from image files, text-file "IC" lines or
 * overlay archives into the rest. Every way in for a custom icon fills a LoadedIcon, and Install
 * moves it into a slot chosen by its number, so all loaders share one placement rule. EmptySlot
 * clears an entry together with its cached coloured images, and GetImage fills that cache lazily.
 * SymbolByName, GetImage and the loaders run EnsureLoaded first. Marks are changed only through
 * the two hooks given to SetMarkHooks.
 */
#include "overlays/icon_library.h"

#include <algorithm>
#include <limits>

#include "app/app_common.h"
#include "core/path_utils.h"
#include "core/string_utils.h"
#include "core/text_tokenizer.h"
#include "core/ui/message_boxes.h"
#include "overlays/obj_icons.h"
#include "overlays/overlay_archive.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/numbers.h"
#include "platform/ui/geometry.h"
#include "platform/ui/icon_bitmaps.h"
#include "platform/ui/message_box.h"

namespace {

// SlotOf gives -1 for this number and IsCustomNumber rejects it, so no icon can be installed under
// it.
constexpr int32_t kFileIcon = -1;  // a mark showing its linked file's icon; no slot of its own
// The symbols SymbolByName falls back to for names holding CAMP, PARKING and TRAIL; they are the
// indices of "Tent", "Car" and "Foot" in kBuiltInNames.
constexpr int32_t kTent = 11;
constexpr int32_t kCar = 3;
constexpr int32_t kFoot = 30;
// The display scale must exceed this, not merely reach it, for LoadBuiltIn to try the @2x files:
// at exactly 1.6 the single-size file is used.
constexpr float kDoubleSizeScale = 1.6f;
constexpr size_t kMaxExtension = 8;
// A hot-spot file larger than this many bytes is not read at all.
constexpr uint64_t kMaxHotSpotFile = 256;
// Written first in the archive's custom-icon block; reading takes 0 as the older layout without
// layers or extension, and anything above 0 as this one.
constexpr int32_t kBlockVersion = 1;

// The extension as stored: letters and digits only, at most 8 of them; anything else is
// dropped, so a name read from a file can never turn into a path.
std::string SafeExtension(std::string_view ext) {
  // An empty result means no extension is stored; WriteIconLines and ReadCustomIcons then use
  // "bmp".
  if (ext.empty() || ext.size() > kMaxExtension ||
      !std::all_of(ext.begin(), ext.end(), IsAsciiAlnum)) {
    return {};
  }
  return std::string(ext);
}

// Puts exactly one '/' between folder and name unless the folder already ends in one; an empty
// folder leaves the name unchanged.
std::string JoinPath(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return folder.back() == '/' ? folder + std::string(name) : folder + "/" + std::string(name);
}

// A file name from a text file, relative to that file's folder, as a path below the folder
// ('\' read as '/'); nullopt when it could leave the folder.
std::optional<std::string> RelativeFileName(std::string name) {
  // Backslashes are turned first, so the checks below also catch "..\" parts and names rooted with
  // '\'.
  ReplaceCharInString(name, '\\', '/');
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // a drive prefix
  // Any ".." part refuses the name, even when a later part would lead back inside: "a/../b" is
  // refused.
  for (const std::string& part : SplitString(name, "/")) {
    if (part == "..") return std::nullopt;
  }
  return name;
}

// Why an icon file gave no image, naming it: "the icon file "<path>" was not found" and the like.
std::string IconFileFault(const std::string& path) {
  vd::os::File file;
  // The causes are tried in order: existence, then a regular file that opens for reading. Only a
  // file that passes both is blamed as not an image.
  const char* cause = !vd::os::FileExists(path) ? "was not found"
                      : !vd::os::IsRegularFile(path) || !file.Open(path, vd::os::File::Mode::Read)
                          ? "could not be read"
                          : "is not an image";
  return "the icon file \"" + path + "\" " + cause;
}

// The "x,y" of a hot-spot file; nullopt when it is missing or holds no such pair.
std::optional<vd::ui::Point> ReadHotSpot(const std::string& path) {
  const std::optional<uint64_t> size = vd::os::FileSize(path);
  std::string text;
  // The size is checked before reading, so a large file named like a hot spot is never read whole.
  if (!size || *size > kMaxHotSpotFile || !vd::os::ReadWholeFile(path, text)) return std::nullopt;
  int64_t x = 0, y = 0;
  size_t used = 0;
  // `used` tells where the base-10 x ended, so the spaces and comma after it can be found.
  if (!vd::os::ParseInt64(text, x, 10, &used)) return std::nullopt;
  std::string_view rest = SkipSpaces(std::string_view(text).substr(used));
  if (rest.empty() || rest.front() != ',') return std::nullopt;
  if (!vd::os::ParseInt64(rest.substr(1), y)) return std::nullopt;
  // Values outside the int32 range are pulled to its ends rather than wrapped: "5000000000,3"
  // gives x = 2147483647.
  const auto clamp = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()));
  };
  return vd::ui::Point{clamp(x), clamp(y)};
}

// The bytes of a file worth storing with an icon: 1 to kMaxStoredFileSize of them.
std::vector<uint8_t> ReadStoredBytes(const std::string& path) {
  const std::optional<uint64_t> size = vd::os::FileSize(path);
  std::string bytes;
  // An empty file or one above kMaxStoredFileSize gives no bytes. The icon can still show from its
  // decoded image, but the writers then have no bytes to save for it.
  if (!size || *size == 0 || *size > CIconLibrary::kMaxStoredFileSize ||
      !vd::os::ReadWholeFile(path, bytes)) {
    return {};
  }
  return {bytes.begin(), bytes.end()};
}

// The image an icon decoder gave; when it refused one too large for an icon, the refusal
// naming `file` is added.
std::optional<vd::ui::Image> NoteOversized(std::optional<vd::ui::Image> image, QSize oversized,
                                           const std::string& file,
                                           std::vector<std::string>& refusals) {
  // Only a decoder that failed and reported a valid size counts as an oversize refusal; other
  // failures add nothing here and are left for the caller to judge.
  if (!image && oversized.isValid()) refusals.push_back(vd::ui::OversizedIconText(file, oversized));
  return image;
}

// The decoded image of stored bytes, named as `file` in a refusal.
std::optional<vd::ui::Image> DecodeBytes(const std::vector<uint8_t>& bytes,
                                         const std::string& file,
                                         std::vector<std::string>& refusals) {
  // Empty bytes, as for an icon stored without its file or without a layer, give no image without
  // calling the decoder and add no refusal.
  if (bytes.empty()) return std::nullopt;
  QSize oversized;
  return NoteOversized(vd::ui::DecodeBitmapWithWhiteKey(bytes, &oversized), oversized, file,
                       refusals);
}

// The icon image of a file.
std::optional<vd::ui::Image> LoadImageFile(const std::string& path,
                                           std::vector<std::string>& refusals) {
  QSize oversized;
  return NoteOversized(vd::ui::LoadBitmapWithWhiteKey(path, &oversized), oversized, path,
                       refusals);
}

std::vector<uint8_t> ReadBlock(COverlayArchive& archive) {
  const int32_t size = archive.ReadInt32();
  // The count is checked against the bytes the archive still holds before the buffer is sized, so
  // a damaged count can't ask for a huge allocation; a negative count is refused the same way.
  if (size < 0 || static_cast<uint64_t>(size) > archive.BytesLeft()) {
    throw COverlayArchiveException(COverlayArchiveException::kBadCount,
                                   "icon image larger than the archive");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  ReadArchiveExact(archive, bytes.data(), bytes.size());
  return bytes;
}

void WriteBlock(COverlayArchive& archive, const std::vector<uint8_t>& bytes) {
  // The count is written even for no bytes, so the reader always finds a size; 0 makes an empty
  // block that ReadBlock returns as empty.
  archive.WriteInt32(static_cast<int32_t>(bytes.size()));
  if (!bytes.empty()) archive.WriteBytes(bytes.data(), bytes.size());
}

bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return vd::os::SaveFileAtomically(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

// A custom icon read and decoded, not yet in a slot.
struct CIconLibrary::LoadedIcon {
  // Must pass IsCustomNumber before Install; both loaders check it.
  int32_t number = 0;
  std::string name;
  std::optional<vd::ui::Point> hot_spot;  // the image's centre when none
  // Bytes kept for writing out, apart from the decoded base and layer used for drawing.
  std::vector<uint8_t> image_bytes;
  std::vector<uint8_t> layer_bytes;
  std::string extension;
  std::optional<vd::ui::Image> base;
  std::optional<vd::ui::Image> layer;
};

const char* const CIconLibrary::kBuiltInNames[kBuiltInCount] = {
    "Dot",      "House",    "Fuel",       "Car",          "Fish",       "Boat",
    "Anchor",   "Wreck",    "Exit",       "Skull",        "Flag",       "Tent",
    "MOB",      "Deer",     "First_aid",  "Trackback",    "TinyDot",    "Triangle",
    "Square",   "Circle",   "Buoy_can",   "Buoy_conical", "Buoy_round", "Geocache",
    "Buoy_cardinal", "Person", "Pin",     "Warning",      "X",          "G_Pin",
    "Foot",     "Water"};

// Every slot starts free (number 0), so EnsureLoaded finds slot 1 empty and loads the built-ins on
// first use.
CIconLibrary::CIconLibrary() : entries_(kSlotCount) {}

CIconLibrary& CIconLibrary::Get() {
  static CIconLibrary library;
  return library;
}

void CIconLibrary::SetMarkHooks(SlotResetHook slot_reset, RenumberHook renumber) {
  slot_reset_hook_ = std::move(slot_reset);
  renumber_hook_ = std::move(renumber);
}

std::string CIconLibrary::BuiltInFolder() const {
  // A folder set by SetIconFolder wins; otherwise the app's program folder is used when it has
  // one, else the OS's program folder.
  if (!icon_folder_.empty()) return icon_folder_;
  const CAppCommon* app = CAppCommon::Instance();
  return (app && !app->program_folder.empty() ? app->program_folder : vd::os::ProgramFolder()) +
         "/Icons";
}

void CIconLibrary::EnsureLoaded() {
  // Slot 1 ("House") is the test because slot 0's number is 0 whether loaded or free. After a
  // load, slot 1 holds 1 even when its files were missing, since LoadBuiltIn sets the number
  // before reading anything.
  if (entries_[1].number != 0) return;
  for (int slot = 0; slot < kBuiltInCount; ++slot) LoadBuiltIn(slot);
}

void CIconLibrary::LoadBuiltIn(int slot) {
  // The slot is cleared first, which also drops coloured images made from its old image.
  EmptySlot(slot);
  CIconLibraryEntry& entry = entries_[slot];
  entry.number = slot;
  entry.name = kBuiltInNames[slot];
  const std::string stem = BuiltInFolder() + "/" + entry.name;
  const std::optional<vd::ui::Point> hot_spot = ReadHotSpot(stem + "_xy.txt");
  // Without a hot-spot file the slot keeps its number and name but gets no image, so GetImage
  // returns null for it.
  if (!hot_spot) return;
  entry.hot_spot_x = hot_spot->x;
  entry.hot_spot_y = hot_spot->y;
  for (const bool double_size : {true, false}) {
    if (double_size && display_scale_ <= kDoubleSizeScale) continue;
    const std::string path = stem + (double_size ? "@2x.png" : ".png");
    // Base and layer are kept on the entry so GetImage can recolour the layer later; a second pass
    // overwrites them when the first composition failed.
    entry.base = vd::ui::LoadBitmapWithWhiteKey(path);
    entry.layer = vd::ui::LoadBitmapWithWhiteKey(vd::ui::ColourLayerPath(path));
    std::optional<vd::ui::Image> image =
        vd::ui::ComposeIconLayers(entry.base, entry.layer, std::nullopt);
    if (!image) continue;
    entry.image = std::make_shared<const vd::ui::Image>(std::move(*image));
    entry.has_colour_layer = entry.layer.has_value();
    // Set only for the file that gave the image, so a failed @2x attempt never marks a single-size
    // image.
    entry.double_resolution = double_size;
    return;
  }
}

int CIconLibrary::SlotOf(int32_t number) const {
  // -1 is kept apart from the 0 of an unknown number, so the caller can show the linked file's
  // icon.
  if (number == kFileIcon) return -1;
  // A built-in symbol sits in the slot of its number, and the slots before it hold other
  // built-in numbers.
  if (number >= 0 && number < kBuiltInCount && entries_[number].number == number) return number;
  // Otherwise every slot is searched and the first match wins. 0 comes back both for number 0 and
  // for numbers held nowhere, so callers needing a real slot test for a result above 0.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (entries_[slot].number == number) return slot;
  }
  return 0;
}

int32_t CIconLibrary::SymbolByName(std::string_view name) {
  EnsureLoaded();
  // Entries are tried in slot order, and the first whose whole name is a prefix of the given name
  // wins, case ignored: "Dots" matches "Dot" in slot 0, while "Do" matches nothing.
  for (const CIconLibraryEntry& entry : entries_) {
    if (!entry.name.empty() && entry.name.size() <= name.size() &&
        EqualsNoCase(name.substr(0, entry.name.size()), entry.name)) {
      return entry.number;
    }
  }
  // The keywords are tried only when no entry matched, in the order CAMP, PARKING, TRAIL, anywhere
  // in the name: "Trail camp" gives kTent.
  std::string upper(name);
  StringToUpper(upper);
  if (upper.find("CAMP") != std::string::npos) return kTent;
  if (upper.find("PARKING") != std::string::npos) return kCar;
  if (upper.find("TRAIL") != std::string::npos) return kFoot;
  return 0;
}

vd::ui::ColourRef CIconLibrary::SymbolDefaultColour(int32_t number) {
  // The cases are built-in symbol numbers; every other number, custom ones included, takes the
  // default.
  switch (number) {
    case 0:
    case 3:
      return 0xff0000;
    case 11:
    case 14:
    case 20:
    case 23:
      return 0x00ff00;
    case 22:
      return 0x00ffff;
    default:
      return 0x0000ff;
  }
}

std::shared_ptr<const vd::ui::Image> CIconLibrary::GetImage(int slot, vd::ui::ColourRef colour) {
  EnsureLoaded();
  if (slot < 0 || slot >= kSlotCount) return nullptr;
  const CIconLibraryEntry& entry = entries_[slot];
  // Without a colour layer the colour is ignored and one shared image serves every colour; a slot
  // without an image returns null here.
  if (!entry.image || !entry.has_colour_layer) return entry.image;
  // Only the low 24 bits form the cache key, so colours that differ only in the top byte share one
  // cached image.
  colour &= 0xFFFFFF;
  // The map reference creates a null entry on first lookup and is filled in place; a failed
  // composition leaves it null, so the next call tries again.
  std::shared_ptr<const vd::ui::Image>& coloured = coloured_[{slot, colour}];
  if (!coloured) {
    std::optional<vd::ui::Image> image = vd::ui::ComposeIconLayers(entry.base, entry.layer, colour);
    if (image) coloured = std::make_shared<const vd::ui::Image>(std::move(*image));
  }
  return coloured;
}

const CIconLibraryEntry* CIconLibrary::Entry(int slot) const {
  return slot >= 0 && slot < kSlotCount ? &entries_[slot] : nullptr;
}

bool CIconLibrary::IsCustomNumber(int32_t number) const {
  // Custom numbers are every int32 outside 0..31 except -1: -5 qualifies, and 0 never does.
  return number != kFileIcon && (number < 0 || number >= kBuiltInCount);
}

int32_t CIconLibrary::FreshNumber() const {
  // Two icons loaded within one second would share the time; the later one takes the next
  // number that is free.
  uint32_t number = static_cast<uint32_t>(vd::os::NowSeconds1970());
  // Seconds beyond the int32 range turn negative in the cast, and negatives other than -1 still
  // count as custom. Numbers held by a slot above 0 are stepped over.
  while (!IsCustomNumber(static_cast<int32_t>(number)) ||
         SlotOf(static_cast<int32_t>(number)) > 0) {
    ++number;
  }
  return static_cast<int32_t>(number);
}

bool CIconLibrary::LoadIconFile(const std::string& path, std::optional<int32_t> number,
                                std::string* refusal) {
  // Cleared up front, so an empty refusal after false means no oversize was found.
  if (refusal) refusal->clear();
  EnsureLoaded();
  LoadedIcon icon;
  // A given number is taken as it is, even one a slot already holds; Install then replaces that
  // icon.
  icon.number = number ? *number : FreshNumber();
  // Checked before any file is read, so a bad number leaves the library untouched.
  if (!IsCustomNumber(icon.number)) return false;
  const std::string layer_path = vd::ui::ColourLayerPath(path);
  std::vector<std::string> refusals;
  // Both are decoded before either is judged, so an oversized layer is reported even when the base
  // is fine; the first refusal is the one returned.
  icon.base = LoadImageFile(path, refusals);
  icon.layer = LoadImageFile(layer_path, refusals);
  // An icon is refused whole when its image or its layer is too large.
  if (!refusals.empty()) {
    if (refusal) *refusal = refusals.front();
    return false;
  }
  // Either image alone is enough: a layer file with no base still makes an icon.
  if (!icon.base && !icon.layer) return false;
  icon.name = GetPathTitle(path);
  icon.image_bytes = ReadStoredBytes(path);
  // The layer's bytes are kept only when the layer decoded.
  if (icon.layer) icon.layer_bytes = ReadStoredBytes(layer_path);
  icon.extension = SafeExtension(GetPathExtension(path));
  // The hot-spot file is named after the image's title, in the image's own folder:
  // "icons/boat.png" looks for "icons/boat_xy.txt".
  icon.hot_spot = ReadHotSpot(JoinPath(GetPathDirectory(path), icon.name + "_xy.txt"));
  Install(std::move(icon));
  return true;
}

void CIconLibrary::Install(LoadedIcon icon) {
  int slot = SlotOf(icon.number);
  // A slot above 0 that holds the number is reused. Otherwise the first custom slot with number 0
  // is taken, and when all 368 custom slots are in use, the last slot is overwritten.
  if (slot <= 0) {
    slot = kLastSlot;
    for (int free = kBuiltInCount; free < kSlotCount; ++free) {
      if (entries_[free].number == 0) {
        slot = free;
        break;
      }
    }
  }
  EmptySlot(slot);
  CIconLibraryEntry& entry = entries_[slot];
  // Both callers make sure base or layer is present before Install, and this composition and the
  // uses of *image below rely on that.
  std::optional<vd::ui::Image> image = vd::ui::ComposeIconLayers(icon.base, icon.layer, std::nullopt);
  entry.number = icon.number;
  entry.name = std::move(icon.name);
  const vd::ui::Point hot_spot =
      icon.hot_spot.value_or(vd::ui::Point{image->Width() / 2, image->Height() / 2});
  entry.hot_spot_x = hot_spot.x;
  entry.hot_spot_y = hot_spot.y;
  entry.has_colour_layer = icon.layer.has_value();
  entry.default_colour = vd::ui::GetMostSaturatedColour(*image);
  entry.image = std::make_shared<const vd::ui::Image>(std::move(*image));
  entry.image_bytes = std::move(icon.image_bytes);
  entry.layer_bytes = std::move(icon.layer_bytes);
  entry.extension = std::move(icon.extension);
  entry.base = std::move(icon.base);
  entry.layer = std::move(icon.layer);
}

void CIconLibrary::EmptySlot(int slot) {
  entries_[slot] = CIconLibraryEntry{};
  // Cache keys are (slot, colour) pairs ordered by slot first, so the range from (slot, 0) up to
  // (slot+1, 0) holds exactly this slot's coloured images.
  coloured_.erase(coloured_.lower_bound({slot, 0}), coloured_.lower_bound({slot + 1, 0}));
}

bool CIconLibrary::DeleteIcon(int32_t number, ObjectList& list) {
  const int slot = SlotOf(number);
  // Slot 0 comes back both for symbol 0 and for numbers held nowhere, so neither is ever removed.
  if (slot <= 0) return false;
  // The hook runs before the slot is emptied, while marks still point at it.
  if (slot_reset_hook_) slot_reset_hook_(list, slot);
  EmptySlot(slot);
  return true;
}

void CIconLibrary::Clear() {
  // Slot 1 is then free, so the next EnsureLoaded reloads the built-ins.
  entries_.assign(kSlotCount, CIconLibraryEntry{});
  coloured_.clear();
}

void CIconLibrary::MergeDuplicateNames(ObjectList& list) {
  std::map<std::string, int32_t> first_number;
  std::map<int32_t, int32_t> mapping;
  // Slots are visited in order, so the earliest slot with a name keeps it. Built-in slots come
  // first and keep their names even without an image, so a custom icon named "flag" merges into
  // symbol 10.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (entries_[slot].name.empty()) continue;
    std::string key = entries_[slot].name;
    StringToUpper(key);
    const auto [first, inserted] = first_number.emplace(key, entries_[slot].number);
    if (inserted) continue;
    mapping[entries_[slot].number] = first->second;
    EmptySlot(slot);
  }
  // The hook is called once with the whole mapping, and not at all when nothing merged.
  if (!mapping.empty() && renumber_hook_) renumber_hook_(list, mapping);
}

bool CIconLibrary::ReadIconLine(std::string_view line, const std::string& folder,
                                std::string* refusal) {
  if (refusal) refusal->clear();
  // "IC<version> , <number>": the number may carry a C prefix (0x.., 0..).
  if (line.substr(0, 2) != "IC") return false;
  int64_t version = 0, number = 0;
  size_t used = 0;
  if (!vd::os::ParseInt64(line.substr(2), version, 10, &used)) return false;
  const std::string_view rest = SkipSpaces(line.substr(2 + used));
  if (rest.empty() || rest.front() != ',') return false;
  // Numbers outside int32 are refused rather than truncated.
  if (!vd::os::ParseInt64(rest.substr(1), number, 0) ||
      number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  // The line is split again, and its third token is taken as the file name.
  TextTokenizer tokens(line);
  tokens.NextToken();
  tokens.NextToken();
  const std::optional<std::string> file = tokens.NextToken();
  if (!file) return false;
  const std::optional<std::string> relative = RelativeFileName(*file);
  if (!relative) return false;
  // The name is joined to the text file's folder only after RelativeFileName has refused absolute,
  // drive and ".." forms.
  const std::string path = JoinPath(folder, *relative);
  if (LoadIconFile(path, static_cast<int32_t>(number), refusal)) return true;
  // A file that gave no image for a number an icon may have is named with the cause.
  if (refusal && refusal->empty() && IsCustomNumber(static_cast<int32_t>(number))) {
    *refusal = IconFileFault(path);
  }
  return false;
}

bool CIconLibrary::WriteIconLines(std::string& out, const std::set<int>& symbol_slots,
                                  const std::string& folder) {
  bool ok = true;
  std::set<std::string> taken;  // upper-cased, so the files stay apart on any file system
  for (const int slot : symbol_slots) {
    // Slot 0 and slots out of range are passed over.
    if (slot < 1 || slot >= kSlotCount) continue;
    const CIconLibraryEntry& entry = entries_[slot];
    // Entries without stored bytes, including every built-in symbol, write neither a line nor
    // files.
    if (entry.number == 0 || !entry.HasImage()) continue;
    const std::string ext = entry.extension.empty() ? "bmp" : entry.extension;
    std::string file = MakeSafeFileName(entry.name);
    if (file.empty()) file = "icon";
    std::string key = file;
    StringToUpper(key);
    // An icon whose safe name matches an earlier one, case ignored, gets its number appended: a
    // second "Boat" numbered 77 becomes "Boat_77".
    if (!taken.insert(key).second) {
      StringAppendFormat(file, "_%d", entry.number);
      key = file;
      StringToUpper(key);
      taken.insert(key);
    }
    StringAppendFormat(out, "IC01,%d,\"%s.%s\"\n", entry.number, file.c_str(), ext.c_str());
    const std::string stem = JoinPath(folder, file);
    // Each file is attempted even after an earlier write failed; ok only records that one did.
    if (!entry.image_bytes.empty()) ok &= SaveBytes(stem + "." + ext, entry.image_bytes);
    if (!entry.layer_bytes.empty()) ok &= SaveBytes(stem + "_c." + ext, entry.layer_bytes);
    std::string hot_spot;
    // The hot spot is written as stored, in the "x,y" form that ReadHotSpot reads back.
    StringFormat(hot_spot, "%d,%d\n", entry.hot_spot_x, entry.hot_spot_y);
    ok &= vd::os::SaveFileAtomically(stem + "_xy.txt", hot_spot);
  }
  return ok;
}

void CIconLibrary::WriteCustomIcons(COverlayArchive& archive) const {
  archive.WriteInt32(kBlockVersion);
  // Only custom slots are written, and free ones are skipped. The closing 0 can't be mistaken for
  // an icon, since 0 is never a custom number.
  for (int slot = kBuiltInCount; slot < kSlotCount; ++slot) {
    const CIconLibraryEntry& entry = entries_[slot];
    if (entry.number == 0) continue;
    archive.WriteInt32(entry.number);
    archive.WriteInt32(entry.hot_spot_x);
    archive.WriteInt32(entry.hot_spot_y);
    archive.WriteString(entry.name);
    WriteBlock(archive, entry.image_bytes);
    WriteBlock(archive, entry.layer_bytes);
    archive.WriteString(entry.extension);
  }
  archive.WriteInt32(0);
}

void CIconLibrary::ReadCustomIcons(COverlayArchive& archive) {
  EnsureLoaded();
  const int32_t version = archive.ReadInt32();
  std::vector<std::string> refusals;
  // Each record is read in full before it is judged, so a skipped icon still leaves the archive at
  // the next record; a number 0 ends the block.
  for (int32_t number = archive.ReadInt32(); number != 0; number = archive.ReadInt32()) {
    LoadedIcon icon;
    icon.number = number;
    const int32_t x = archive.ReadInt32();
    const int32_t y = archive.ReadInt32();
    icon.hot_spot = vd::ui::Point{x, y};
    icon.name = archive.ReadString();
    icon.image_bytes = ReadBlock(archive);
    // Version 0 has no layer block or extension field, and its images are taken to be bmp.
    if (version > 0) {
      icon.layer_bytes = ReadBlock(archive);
      icon.extension = SafeExtension(archive.ReadString());
    } else {
      icon.extension = "bmp";
    }
    // Icons numbered like built-in symbols would replace them: their bytes are passed over.
    if (!IsCustomNumber(icon.number)) continue;
    const std::string file = icon.name + "." + (icon.extension.empty() ? "bmp" : icon.extension);
    // Refusals are counted before decoding, so only this icon's new ones decide whether it is
    // skipped.
    const size_t refused = refusals.size();
    icon.base = DecodeBytes(icon.image_bytes, file, refusals);
    icon.layer = DecodeBytes(icon.layer_bytes, vd::ui::ColourLayerPath(file), refusals);
    if (refusals.size() > refused || (!icon.base && !icon.layer)) continue;
    Install(std::move(icon));
  }
  if (!refusals.empty()) {
    // At most ten refusals are listed: 13 give ten lines and "(3 more like these)".
    constexpr size_t kListed = 10;
    std::string text = "Some icons of this file were not loaded:";
    for (size_t i = 0; i < refusals.size() && i < kListed; ++i) text += "\n" + refusals[i];
    if (refusals.size() > kListed) {
      text += "\n(" + std::to_string(refusals.size() - kListed) + " more like these)";
    }
    // The text goes in as the argument of "%s", so a '%' in an icon name isn't read as a format.
    FormatMessageBox(vd::ui::kMbIconError, "%s", text.c_str());
  }
}

void RemoveIconObjects(ObjectList& list) {
  for (auto it = list.begin(); it != list.end();) {
    // The object is erased before it is released, so the list never holds a released pointer;
    // erase's iterator continues the walk.
    if ((*it)->IsKindOf(CObjIcons::kClass)) {
      COstrelObject* icons = *it;
      it = list.erase(it);
      icons->Release();
    } else {
      ++it;
    }
  }
}
