#include "overlays/exchange/tagged_text_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "core/string_utils.h"
#include "core/text_tokenizer.h"
#include "overlays/exchange/gpx_xml_check.h"
#include "overlays/icon_library.h"
#include "overlays/obj_route.h"
#include "overlays/obj_text.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "overlays/object_list.h"
#include "overlays/overlay_file.h"
#include "overlays/undo_ring.h"
#include "platform/os/codepage.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"

namespace {

constexpr std::string_view kTrainerHeader = "[Timex Trainer Data File]";

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// The number of the line (from 1) that byte `at` of the text lies on; lines end as LineEnd
// ends them.
size_t LineNumberAt(std::string_view text, size_t at) {
  size_t line = 1;
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    line += text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'));
  }
  return line;
}

// The file's text in UTF-8, read and converted from the file's code page a piece at a time:
// each piece tells progress, the reading as the first of `parts` equal phases and the
// converting as the second, so that the bar moves through a file of a few long lines too. False
// when the file cannot be read; cancelled set (and false) when progress asked to stop. Text that
// is not read as the file has it is told in problems.
bool ReadFileText(const std::string& path, std::string& text, const ProgressFn& progress,
                  int parts, bool& cancelled, ReadProblems& problems) {
  constexpr size_t kPiece = size_t{1} << 20;
  vd::os::File file;
  if (!file.Open(path, vd::os::File::Mode::Read)) return false;
  const int64_t size = file.Size();
  if (size < 0) return false;
  std::string bytes;
  bytes.resize(static_cast<size_t>(size));
  ProgressSteps reading(ProgressShare(progress, 0, parts), size);
  size_t have = 0;
  while (have < bytes.size()) {
    if (!reading(static_cast<int64_t>(have))) {
      cancelled = true;
      return false;
    }
    const int64_t got = file.Read(bytes.data() + have, std::min(kPiece, bytes.size() - have));
    if (got < 0) return false;
    if (got == 0) break;  // the file became shorter meanwhile
    have += static_cast<size_t>(got);
  }
  bytes.resize(have);
  // Editors that save UTF-8 may mark it with a byte-order mark: such a file's text is UTF-8,
  // not the code page; a byte in it that is not UTF-8 is read as '?' and told.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (std::string_view(bytes).starts_with(kByteOrderMark)) {
    text = bytes.substr(kByteOrderMark.size());
    if (const size_t broken = vd::os::ScanUtf8(text).first_broken; broken != std::string::npos) {
      problems.Add(vd::os::FormatC(
          "line %zu: bytes that are not UTF-8 in a file marked as UTF-8 (the first 0x%02X); each "
          "was replaced by '?'",
          LineNumberAt(text, broken), static_cast<unsigned char>(text[broken])));
      ReplaceBrokenUtf8(text);
    }
    return true;
  }
  // Most programs write UTF-8 without a mark. Text that is UTF-8 all through, with characters
  // of more than one byte, is read as such: code-page text hardly ever is (its accented letters
  // stand alone, where UTF-8 has a lead byte and continuation bytes). A file with a byte that is
  // not UTF-8 is code-page text, as this program writes it, and reads as it always has (a
  // name of such a file that happens to look like UTF-8 too).
  if (const vd::os::Utf8Scan scan = vd::os::ScanUtf8(bytes);
      scan.first_multibyte != std::string::npos && scan.first_broken == std::string::npos) {
    text = std::move(bytes);
    return true;
  }
  // One byte is one character in the code page, so the pieces convert alone.
  ProgressSteps converting(ProgressShare(progress, 1, parts), static_cast<int64_t>(have));
  text.clear();
  text.reserve(have + have / 8);
  for (size_t at = 0; at < have; at += kPiece) {
    if (!converting(static_cast<int64_t>(at))) {
      cancelled = true;
      return false;
    }
    text += vd::os::Cp1252ToUtf8(std::string_view(bytes).substr(at, kPiece));
  }
  return true;
}

// A line as the user is shown it: its number and its first characters.
std::string LineText(size_t number, std::string_view line, const char* what) {
  constexpr size_t kShown = 60;
  std::string shown(line.substr(0, kShown));
  // Not in the middle of a character.
  while (shown.size() < line.size() && !shown.empty() &&
         (static_cast<unsigned char>(line[shown.size()]) & 0xC0) == 0x80) {
    shown.pop_back();
  }
  if (shown.size() < line.size()) shown += "...";
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';  // control bytes of a binary file
  }
  return "line " + std::to_string(number) + ": " + what + ": \"" + shown + "\"";
}

// The point count a route or track record declares (the field after name, category, visible
// and locked), when it holds a number.
std::optional<int64_t> DeclaredPointCount(std::string_view line) {
  TextTokenizer fields(line);
  for (int skipped = 0; skipped < 5; ++skipped) {
    if (!fields.NextToken()) return std::nullopt;
  }
  int64_t count = 0;
  const std::optional<std::string> text = fields.NextToken();
  if (!text || !vd::os::ParseInt64(*text, count)) return std::nullopt;
  return count;
}

size_t PointsRead(const COstrelObject& container) {
  if (const auto* route = dynamic_cast<const CObjRoute*>(&container)) return route->points().size();
  if (const auto* track = dynamic_cast<const CObjTrack*>(&container)) return track->points().size();
  return 0;
}

// A route or track record and the point count its line declares, told when the points read
// for it come to another number (a file cut short, or a count that is plainly wrong).
struct DeclaredPoints {
  const COstrelObject* container = nullptr;
  size_t line_number = 0;
  std::optional<int64_t> declared;

  void Check(ReadProblems& problems) const {
    if (!container || !declared) return;
    const size_t read = PointsRead(*container);
    if (*declared >= 0 && static_cast<uint64_t>(*declared) == read) return;
    problems.Add(vd::os::FormatC("line %zu: the %s \"%s\" declares %lld points; %zu %s kept",
                                 line_number, dynamic_cast<const CObjRoute*>(container) ? "route" : "track",
                                 container->name.c_str(), static_cast<long long>(*declared), read,
                                 read == 1 ? "was" : "were"));
  }
};

// The checks of a record that was read: a name of absurd length is cut, and a mark beyond the
// 180th meridian is put on the same meridian within -180..180, each told with its line.
void CheckRecord(COstrelObject& object, size_t line_number, ReadProblems& problems) {
  if (const size_t had = CutImportedName(object.name)) {
    problems.Add(vd::os::FormatC("line %zu: a name of %zu bytes; its first %zu were kept",
                                 line_number, had, object.name.size()));
  }
  auto* mark = dynamic_cast<CObjWaypoint*>(&object);
  if (!mark || (mark->position.lon >= -180.0 && mark->position.lon <= 180.0)) return;
  const double given = mark->position.lon;
  mark->position.lon += given > 180.0 ? -360.0 : 360.0;
  problems.Add(vd::os::FormatC("line %zu: a mark at longitude %.6f, kept at %.6f (the same meridian)",
                               line_number, given, mark->position.lon));
}

// The fields the records of each tag hold, the tag first (its version with it): those a reader
// takes. A record with more holds what this program cannot keep, which is told.
size_t FieldsRead(std::string_view tag) {
  static constexpr std::pair<std::string_view, size_t> kFields[] = {
      {"WP", 15}, {"TX", 20}, {"TK", 14}, {"TP", 9}, {"RT", 7}, {"RP", 2}};
  for (const auto& [known, fields] : kFields) {
    if (tag == known) return fields;
  }
  return 0;
}

// The fields of a record line, its tag among them.
size_t FieldCount(std::string_view line) {
  TextTokenizer fields(line);
  size_t count = 0;
  while (fields.NextToken()) ++count;
  return count;
}

// Tells a record of more fields than its tag's records hold; the fields read are kept.
void CheckFieldCount(std::string_view tag, std::string_view line, size_t line_number,
                     ReadProblems& problems) {
  const size_t read = FieldsRead(tag);
  if (read == 0) return;
  const size_t count = FieldCount(line);
  if (count <= read) return;
  problems.Add(vd::os::FormatC("line %zu: a record of %zu fields; those after the first %zu were "
                               "not read",
                               line_number, count, read));
}

// The end of the line starting at pos: a line feed, a carriage return and line feed, or a
// carriage return alone (as older systems end lines) ends it. next is where the next line
// starts; ended is false when the text ends inside the line.
size_t LineEnd(std::string_view text, size_t pos, size_t& next, bool& ended) {
  const size_t end = text.find_first_of("\r\n", pos);
  if (end == std::string_view::npos) {
    next = text.size();
    ended = false;
    return text.size();
  }
  ended = true;
  next = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  return end;
}

// Whether a line the file ends inside (no line end after it) may have lost its end: a record
// of fewer fields than its tag's records hold whose last field is a number or an unclosed
// quoted text (a time of 17000000 from one of 1700000000). A record of all its fields, or one
// whose last field is a closed quoted text, is complete as it stands.
bool MayBeCut(std::string_view tag, std::string_view line) {
  const size_t full = FieldsRead(tag);
  if (full == 0) return true;
  if (FieldCount(line) >= full) return false;
  const std::string_view end = line.substr(0, line.find_last_not_of(" \t") + 1);
  return !end.ends_with('"') || std::count(end.begin(), end.end(), '"') % 2 != 0;
}

// The object a line starting a new record makes, or null for other lines.
COstrelObject* NewObjectFor(std::string_view tag) {
  if (tag == "WP") return new CObjWaypoint;
  if (tag == "TX") return new CObjText;
  if (tag == "TK") return new CObjTrack;
  if (tag == "RT") return new CObjRoute;
  return nullptr;
}

}  // namespace

bool ExportTextFile(const std::string& path, const ObjectList& list, std::string* error) {
  SetCurrentOverlayFolderFromPath(path);
  const std::string folder = CurrentOverlayFolder();

  std::string text;
  std::set<int> symbol_slots;
  for (COstrelObject* object : list) {
    if (const auto* mark = dynamic_cast<const CObjWaypoint*>(object)) {
      symbol_slots.insert(mark->symbol_slot());
    }
  }
  // Icon files that can't be written leave their marks with the default symbol on import;
  // the text itself is still worth saving.
  CIconLibrary::Get().WriteIconLines(text, symbol_slots, folder);

  // A route's points are referred to by short name: its marks get names no other mark of the
  // file has, so that a reader finds each point whichever of the file's marks it looks at.
  UniqueNameIndex names(ObjectList{}, true);
  for (COstrelObject* object : list) {
    if (object->IsExportable() && object->IsKindOf(CObjWaypoint::kClass)) names.Add(*object);
  }
  for (COstrelObject* object : list) {
    if (auto* route = dynamic_cast<CObjRoute*>(object); route && route->IsExportable()) {
      route->NamePointsApart(names);
    }
  }

  bool all_written = true;
  for (COstrelObject* object : list) {
    if (object->IsExportable()) all_written &= object->WriteText(text);
  }

  const std::string bytes = ToCrLf(vd::os::Utf8ToCp1252(text));
  if (!vd::os::SaveFileAtomically(path, bytes)) {
    SetError(error, "Failed to open export file: " + path);
    return false;
  }
  return all_written;
}

ExchangeRead ReadTextFile(const std::string& path, ObjectList& list,
                          const ObjectList* document_list, const ProgressFn& progress) {
  ExchangeRead result;
  // Reading, converting and the lines: three phases of the progress.
  std::string text;
  ReadProblems problems;
  if (!ReadFileText(path, text, progress, 3, result.cancelled, problems)) {
    if (!result.cancelled) result.error = "Failed to open import file: " + path;
    return result;
  }
  SetCurrentOverlayFolderFromPath(path);
  const std::string folder = CurrentOverlayFolder();

  ObjectList import_marks;  // newest first: a route's own marks come right before it
  COstrelObject* container = nullptr;
  std::vector<CObjTrack*> tracks;

  ProgressSteps steps(ProgressShare(progress, 2, 3), static_cast<int64_t>(text.size()));
  DeclaredPoints declared;
  size_t pos = 0;
  size_t line_number = 0;
  while (pos < text.size()) {
    if (!steps(static_cast<int64_t>(pos))) {
      result.cancelled = true;
      return result;
    }
    size_t next = 0;
    bool ended = false;
    const size_t end = LineEnd(text, pos, next, ended);
    std::string_view line(text.data() + pos, end - pos);
    pos = next;
    ++line_number;
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (!ended && line != kTrainerHeader && MayBeCut(line.substr(0, 2), line)) {
      // The file ends inside the line and its last value may be cut short: such a value is
      // not one.
      problems.Add(LineText(line_number, line, "a line cut off by the end of the file, not read"));
      break;
    }

    if (line == kTrainerHeader) {
      auto* track = new CObjTrack;
      track->AddRef();
      list.push_back(track);
      ++result.count;
      std::istringstream rest(pos < text.size() ? text.substr(pos) : std::string());
      track->ReadTrainerFile(rest);
      break;
    }
    const std::string_view tag = line.substr(0, 2);
    if (FieldsRead(tag) != 0 && line.find('\0') != std::string_view::npos) {
      // A NUL would end the name wherever it is taken as C text: it is read as '?'.
      const auto first = text.begin() + (line.data() - text.data());
      std::replace(first, first + static_cast<std::ptrdiff_t>(line.size()), '\0', '?');
      problems.Add(LineText(line_number, line, "a NUL byte, read as '?'"));
    }
    CheckFieldCount(tag, line, line_number, problems);
    if (COstrelObject* object = NewObjectFor(tag)) {
      object->AddRef();
      list.push_back(object);
      auto* route = dynamic_cast<CObjRoute*>(object);
      const bool read = route ? route->ReadTextFrom(line, &import_marks, document_list)
                              : object->ReadText(line);
      if (!read) {
        list.pop_back();
        object->Release();
        problems.Add(LineText(line_number, line,
                              tag == "WP" ? "a mark without a valid position" : "not read"));
        // The points that follow belong to no record.
        container = nullptr;
        continue;
      }
      ++result.count;
      CheckRecord(*object, line_number, problems);
      if (auto* mark = dynamic_cast<CObjWaypoint*>(object)) {
        import_marks.push_front(mark);
      } else if (auto* track = dynamic_cast<CObjTrack*>(object)) {
        tracks.push_back(track);
        container = track;
      } else if (route) {
        container = route;
      }
      if (object == container) {
        declared.Check(problems);
        declared = {container, line_number, DeclaredPointCount(line)};
      }
    } else if (tag == "TP" || tag == "RP") {
      bool read = false;
      const char* what = "a point with no track or route before it";
      if (auto* route = dynamic_cast<CObjRoute*>(container)) {
        read = tag == "RP" && route->ReadTextFrom(line, &import_marks, document_list);
        what = tag == "RP" ? "a route point naming no mark read before it"
                           : "a track point inside a route";
      } else if (container) {
        const char* fault = tag == "TP" ? CObjTrack::TextPointFault(line) : nullptr;
        read = tag == "TP" && !fault && container->ReadText(line);
        what = fault             ? fault
               : tag == "TP" ? "a track point without a valid position"
                             : "a route point inside a track";
      }
      if (!read) problems.Add(LineText(line_number, line, what));
    } else if (tag == "IC") {
      // An icon file missing, unreadable, not an image or too large is named among the
      // problems; the rest of the file still reads.
      std::string refusal;
      if (!CIconLibrary::Get().ReadIconLine(line, folder, &refusal) && !refusal.empty()) {
        problems.Add(LineText(line_number, line, refusal.c_str()));
      }
    } else {
      problems.Add(LineText(line_number, line, "not a record of this file"));
    }
  }
  // A stop asked for while the last line was taken apart (a long one) still counts.
  if (!steps(static_cast<int64_t>(text.size()))) {
    result.cancelled = true;
    return result;
  }
  declared.Check(problems);
  for (CObjTrack* track : tracks) track->RecomputeTotals();
  if (!problems.empty()) {
    result.error = problems.Text((result.count > 0 ? "Not all of " : "Nothing could be read from ") +
                                path + (result.count > 0 ? " could be read:" : ":"));
  } else if (result.count == 0) {
    result.error = "No objects found in " + path;
  }
  return result;
}

int ImportTextFile(const std::string& path, COstrelDocBase& document, std::string* error,
                   const ProgressFn& progress, bool* cancelled) {
  if (!vd::os::FileExists(path) || vd::os::IsDirectory(path)) {
    SetError(error, "Failed to open import file: " + path);
    return 0;
  }
  ObjectList* document_list = document.GetObjectList();
  CCurrentOwnerScope owner(&document);
  CImportUndoStep step;
  ObjectList read;
  const ExchangeRead result = ReadTextFile(path, read, document_list, progress);
  if (cancelled) *cancelled = result.cancelled;
  if (result.cancelled) {
    for (COstrelObject* object : read) object->Release();
    return 0;
  }
  step.Save();
  if (!result.error.empty()) SetError(error, result.error);
  if (document_list) {
    document_list->splice(document_list->end(), read);
  } else {
    for (COstrelObject* object : read) object->Release();
  }
  document.UpdateAllViews(nullptr, kChangeAdded, nullptr);
  return result.count;
}
