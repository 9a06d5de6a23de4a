#include "overlays/exchange/gpx_xml_check.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "core/iso_time.h"
#include "core/xml_document.h"
#include "overlays/obj_track.h"
#include "platform/os/numbers.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == ':' || u >= 0x80;
}

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Whether a name is the word (of ASCII letters) in any case, as the readers match names.
// Inline, and settled by the lengths for most names: the check asks it of every element of a
// large file.
inline bool NameIs(std::string_view name, std::string_view word) {
  if (name.size() != word.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if ((name[i] | 0x20) != (word[i] | 0x20)) return false;
  }
  return true;
}

// "<name>", for messages.
std::string Tag(std::string_view name) {
  std::string tag;
  tag.reserve(name.size() + 2);
  tag += '<';
  tag += name;
  tag += '>';
  return tag;
}

std::string_view LocalName(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The values the GPX, LOC and TCX readers take from an element's text. Each must be whole: a
// reader that took a number from the digits its text starts with would make "50,1" (a decimal
// comma) 50 and "1,5e3" 1.
enum class ValueKind { kLatitude, kLongitude, kHeight, kTime, kNumber, kColour, kId };
struct ValueElement {
  std::string_view name;    // local name; names match in any case, as the readers match them
  std::string_view parent;  // the local name of the element it is read from; empty: any
  ValueKind kind;
  const char* what;         // the value as a message names it
};
constexpr ValueElement kValueElements[] = {
    {"ele", "", ValueKind::kHeight, "height"},
    {"time", "wpt", ValueKind::kTime, "time"},
    {"time", "rtept", ValueKind::kTime, "time"},
    {"time", "trkpt", ValueKind::kTime, "time"},
    {"Time", "Trackpoint", ValueKind::kTime, "time"},
    {"LatitudeDegrees", "", ValueKind::kLatitude, "latitude"},
    {"LongitudeDegrees", "", ValueKind::kLongitude, "longitude"},
    {"AltitudeMeters", "Trackpoint", ValueKind::kHeight, "height"},
    {"Proximity", "WaypointExtension", ValueKind::kNumber, "proximity"},
    {"color", "fill", ValueKind::kColour, "colour"},
    {"color", "line", ValueKind::kColour, "line colour"},
    {"opacity", "line", ValueKind::kNumber, "line opacity"},
    {"width", "line", ValueKind::kNumber, "line width"},
    {"hr", "TrackPointExtension", ValueKind::kNumber, "heart rate"},
    {"cad", "TrackPointExtension", ValueKind::kNumber, "cadence"},
    {"atemp", "TrackPointExtension", ValueKind::kNumber, "temperature"},
    {"Value", "HeartRateBpm", ValueKind::kNumber, "heart rate"},
    {"Cadence", "Trackpoint", ValueKind::kNumber, "cadence"},
    {"Watts", "TPX", ValueKind::kNumber, "power"},
    {"src", "wpt", ValueKind::kId, "id"},
    {"src", "rtept", ValueKind::kId, "id"},
    {"src", "rte", ValueKind::kId, "id"},
    {"src", "trk", ValueKind::kId, "id"},
};

constexpr ValueElement kLatitudeAttribute = {"lat", "", ValueKind::kLatitude, "latitude"};
constexpr ValueElement kLongitudeAttribute = {"lon", "", ValueKind::kLongitude, "longitude"};
// A "src" text naming one of this program's ids: the prefix, then the id in hexadecimal.
constexpr std::string_view kObjectIdPrefix = "vdid:";

// For each length of a name of kValueElements, the first letters (a bit each) of those names:
// most elements of a file are passed over by their length and first letter alone.
constexpr size_t kLongestValueName = 16;
constexpr uint32_t LetterBit(char c) { return uint32_t{1} << ((c | 0x20) - 'a'); }
constexpr auto kValueNameStarts = [] {
  std::array<uint32_t, kLongestValueName + 1> starts{};
  for (const ValueElement& value : kValueElements) starts[value.name.size()] |= LetterBit(value.name[0]);
  return starts;
}();

static_assert([] {
  for (const ValueElement& value : kValueElements) {
    if (value.name.empty() || value.name.size() > kLongestValueName) return false;
  }
  return true;
}());

const ValueElement* FindValueElement(std::string_view local, std::string_view parent) {
  if (local.empty() || local.size() > kLongestValueName) return nullptr;
  const char first = static_cast<char>(local[0] | 0x20);
  if (first < 'a' || first > 'z' || !(kValueNameStarts[local.size()] & LetterBit(first))) {
    return nullptr;
  }
  for (const ValueElement& value : kValueElements) {
    if (NameIs(local, value.name) && (value.parent.empty() || NameIs(parent, value.parent))) {
      return &value;
    }
  }
  return nullptr;
}

// The attributes a reader takes a position from; names match in any case, as the readers'.
bool IsLatitudeAttribute(std::string_view name) { return NameIs(name, "lat"); }
bool IsLongitudeAttribute(std::string_view name) { return NameIs(name, "lon"); }

// The file kinds whose records a reader skips when a part is missing, by their root element.
enum class RootKind { kOther, kLoc, kTcx };

class XmlScanner {
 public:
  XmlScanner(std::string_view bytes, const ProgressFn& progress)
      : s_(bytes), steps_(progress, static_cast<int64_t>(bytes.size())) {}

  // Name elements whose content is at least min_bytes long go to visit as they close; the scan
  // ends early once visit returns false.
  void WatchNames(size_t min_bytes, const std::function<bool(const XmlNameElement&)>* visit) {
    name_min_bytes_ = min_bytes;
    name_visit_ = visit;
  }

  // Notes kept what the readers keep otherwise than the file has it.
  void NoteKept(ReadProblems* kept) {
    kept_ = kept;
    // The tree converts a document in the Windows code page: every byte is a character there.
    const size_t end = s_.find("?>");
    if (s_.substr(0, 200).find("<?xml") == std::string_view::npos || end == std::string_view::npos) {
      return;
    }
    std::string declaration(s_.substr(0, end));
    for (char& c : declaration) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    check_utf8_ = declaration.find("windows-1252") == std::string::npos &&
                  declaration.find("iso-8859-1") == std::string::npos;
  }

  std::string Run() {
    if (s_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    // A file of another kind (binary data, an overlay file of a wrong name) is told as such,
    // not by the first byte XML would not allow.
    if (const size_t first = s_.find_first_not_of(" \t\r\n", pos_);
        first != std::string_view::npos && s_[first] != '<') {
      Fail("this is not an XML file: it does not begin with '<'", first);
      return error_;
    }
    // The tree reader would end a text at a NUL and make up what follows.
    for (size_t i = pos_; i < s_.size(); ++i) {
      const auto c = static_cast<unsigned char>(s_[i]);
      if (c < 0x20 && !IsBlank(static_cast<char>(c))) {
        Fail(vd::os::FormatC("a control character (byte 0x%02X), which XML does not allow", c), i);
        return error_;
      }
    }
    while (error_.empty() && !names_done_ && pos_ < s_.size()) {
      if (!steps_(static_cast<int64_t>(pos_))) return "stopped";
      if (s_[pos_] == '<') {
        Markup();
      } else {
        Text();
      }
    }
    if (error_.empty() && !names_done_) {
      if (!open_.empty()) {
        Fail("the file ends before <" + std::string(open_.back()) + "> is closed");
      } else if (!root_seen_) {
        Fail("no root element");
      }
    }
    return error_;
  }

 private:
  bool AtEnd() const { return pos_ >= s_.size(); }
  bool Next(std::string_view text) const { return s_.substr(pos_).starts_with(text); }

  // The fault is at `at` (the construct's start), or where reading stopped.
  void Fail(const std::string& what, size_t at = std::string_view::npos) {
    if (!error_.empty()) return;
    int line = 1;
    size_t line_start = 0;
    const size_t end = std::min(at == std::string_view::npos ? pos_ : at, s_.size());
    for (size_t i = 0; i < end; ++i) {
      if (s_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error_ = vd::os::FormatC("line %d, column %zu: ", line, end - line_start + 1) + what;
  }

  // The line (from 1) of a byte; counting goes on from the previous call when it is further on.
  int LineOf(size_t at) {
    if (at < counted_to_) {
      counted_to_ = 0;
      counted_line_ = 1;
    }
    for (; counted_to_ < at; ++counted_to_) {
      if (s_[counted_to_] == '\n') ++counted_line_;
    }
    return counted_line_;
  }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(s_[pos_])) ++pos_;
  }

  // Moves past the terminator; false (with the error set) when the file ends first.
  bool SkipPast(std::string_view terminator, const char* what, size_t start) {
    const size_t found = s_.find(terminator, pos_);
    if (found == std::string_view::npos) {
      Fail(std::string("unterminated ") + what, start);
      return false;
    }
    pos_ = found + terminator.size();
    return true;
  }

  std::string_view Name() {
    const size_t start = pos_;
    if (AtEnd() || !IsNameStart(s_[pos_])) return {};
    while (!AtEnd() && IsNameChar(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // At '&': a named, decimal or hexadecimal reference ending in ';'.
  bool Reference() {
    const size_t start = pos_++;
    bool ok = false;
    if (Next("#x")) {
      pos_ += 2;
      const size_t start = pos_;
      while (!AtEnd() && vd::os::HexDigit(s_[pos_]) >= 0) ++pos_;
      ok = pos_ > start;
    } else if (Next("#")) {
      ++pos_;
      const size_t start = pos_;
      while (!AtEnd() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      ok = pos_ > start;
    } else {
      ok = !Name().empty();
    }
    if (!ok || AtEnd() || s_[pos_] != ';') {
      Fail("'&' that starts no entity reference (write it as &amp;)", start);
      return false;
    }
    ++pos_;
    const std::string_view reference = s_.substr(start, pos_ - start);
    constexpr std::string_view kPredefined[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    if (kept_ && reference[1] != '#' &&
        std::find(std::begin(kPredefined), std::end(kPredefined), reference) ==
            std::end(kPredefined)) {
      Note(start, noted_entity_line_,
           "the entity reference " + std::string(reference.substr(0, 60)) +
               " is not expanded; the text keeps it as written");
    }
    return true;
  }

  // At a byte from 0x80 on in a text or value: moves past its character, noting a byte that
  // starts none.
  void HighByte() {
    const size_t length = check_utf8_ ? Utf8SequenceLength(s_.substr(pos_)) : 1;
    if (length > 0) {
      pos_ += length;
      return;
    }
    Note(pos_, noted_utf8_line_,
         vd::os::FormatC("bytes that are not UTF-8 (the first 0x%02X); each was replaced by '?'",
                         static_cast<unsigned char>(s_[pos_])));
    ++pos_;
  }

  // One note of a kind a line: noted_line is the last line noted of that kind.
  void Note(size_t at, int& noted_line, const std::string& what) {
    if (!kept_) return;
    const int line = LineOf(at);
    if (line == noted_line) return;
    noted_line = line;
    kept_->Add("line " + std::to_string(line) + ": " + what);
  }

  void Text() {
    const size_t start = pos_;
    while (error_.empty() && !AtEnd() && s_[pos_] != '<') {
      const char c = s_[pos_];
      if (open_.empty() && !IsBlank(c)) {
        Fail("text outside the root element");
      } else if (c == '&') {
        Reference();
      } else if (kept_ && static_cast<unsigned char>(c) >= 0x80) {
        HighByte();
      } else {
        ++pos_;
      }
    }
    if (error_.empty() && pos_ - start > kXmlMaxRun) {
      Fail(vd::os::FormatC("a text longer than %zu bytes", kXmlMaxRun), start);
    }
  }

  void Markup() {
    const size_t start = pos_;
    if (Next("<!--")) {
      pos_ += 4;
      SkipPast("-->", "comment", start);
    } else if (Next("<![CDATA[")) {
      if (open_.empty()) return Fail("CDATA section outside the root element");
      pos_ += 9;
      const size_t content = pos_;
      if (!SkipPast("]]>", "CDATA section", start)) return;
      if (kept_) {
        const size_t end = pos_;
        for (pos_ = content; pos_ + 3 < end;) {
          if (static_cast<unsigned char>(s_[pos_]) >= 0x80) {
            HighByte();
          } else {
            ++pos_;
          }
        }
        pos_ = end;
      }
      if (pos_ - start - 12 > kXmlMaxRun) {
        Fail(vd::os::FormatC("a CDATA section longer than %zu bytes", kXmlMaxRun), start);
      }
    } else if (Next("<?")) {
      pos_ += 2;
      SkipPast("?>", "processing instruction", start);
    } else if (Next("<!")) {
      Declaration();
    } else if (Next("</")) {
      EndTag(start);
    } else {
      StartTag(start);
    }
  }

  // <!DOCTYPE ...> with an optional internal subset in brackets.
  void Declaration() {
    if (root_seen_) return Fail("declaration after the root element");
    int brackets = 0;
    for (pos_ += 2; !AtEnd(); ++pos_) {
      const char c = s_[pos_];
      if (c == '[') ++brackets;
      if (c == ']') --brackets;
      if (c == '>' && brackets <= 0) {
        ++pos_;
        return;
      }
    }
    Fail("unterminated declaration");
  }

  void EndTag(size_t start) {
    pos_ += 2;
    const std::string_view name = Name();
    SkipBlanks();
    if (name.empty() || AtEnd() || s_[pos_] != '>') return Fail("malformed closing tag");
    if (open_.empty()) {
      return Fail("closing tag </" + std::string(name) + "> without an open element", start);
    }
    if (open_.back() != name) {
      return Fail("closing tag </" + std::string(name) + "> where </" + std::string(open_.back()) +
                      "> was expected",
                  start);
    }
    // The text of an element a reader takes a value from (it has no child elements: one that
    // starts is refused).
    if (const ValueElement* value = starts_.back().value;
        value && content_start_ != std::string_view::npos) {
      ValueText(*value, s_.substr(content_start_, start - content_start_), content_start_);
      if (!error_.empty()) return;
    }
    const size_t element_start = starts_.back().tag;
    const size_t content = starts_.back().content;
    EndOfElementInRecord(open_.size());
    open_.pop_back();
    starts_.pop_back();
    content_start_ = std::string_view::npos;
    ++pos_;
    if (name_visit_ && start - content >= name_min_bytes_ && IsNameElement(LocalName(name))) {
      names_done_ = !(*name_visit_)(
          {s_.substr(element_start, pos_ - element_start), LineOf(element_start)});
    }
  }

  // The elements an object's name is read from: "name" (GPX, LOC) and "Id" (TCX).
  static bool IsNameElement(std::string_view local) {
    const auto is = [local](const char* word) {
      return local.size() == std::strlen(word) &&
             strncasecmp(local.data(), word, local.size()) == 0;
    };
    return is("name") || is("id");
  }

  void StartTag(size_t start) {
    ++pos_;
    const std::string_view name = Name();
    if (name.empty()) return Fail("'<' that starts no tag (write it as &lt;)", start);
    if (open_.empty() && root_seen_) {
      return Fail("a second root element <" + std::string(name) + ">", start);
    }
    if (!starts_.empty() && starts_.back().value) {
      return Fail(Tag(open_.back()) + " holds the element " + Tag(name) +
                      ", where it should hold only its value",
                  start);
    }
    bool has_lat = false;
    bool has_lon = false;
    attributes_.clear();
    while (error_.empty()) {
      const size_t before = pos_;
      SkipBlanks();
      if (AtEnd()) return Fail("the file ends inside the tag <" + std::string(name) + ">");
      if (pos_ - start > kXmlMaxRun) {
        return Fail(vd::os::FormatC("a tag longer than %zu bytes", kXmlMaxRun), start);
      }
      const bool empty_element = Next("/>");
      if (empty_element || s_[pos_] == '>') {
        TagEnds(name, start, has_lat, has_lon, empty_element);
        if (!error_.empty()) return;
        pos_ += empty_element ? 2 : 1;
        root_seen_ = true;
        if (empty_element) {
          content_start_ = std::string_view::npos;
          return;
        }
        const std::string_view local = LocalName(name);
        const std::string_view parent = starts_.empty() ? std::string_view() : starts_.back().local;
        open_.push_back(name);
        starts_.push_back({start, pos_, local, FindValueElement(local, parent)});
        if (open_.size() > kXmlMaxDepth) {
          return Fail(vd::os::FormatC("elements nested deeper than %zu levels", kXmlMaxDepth),
                      start);
        }
        content_start_ = pos_;
        return;
      }
      if (pos_ == before) return Fail("attributes must be separated by blanks");
      const size_t attribute_start = pos_;
      bool lat = false;
      bool lon = false;
      const std::string_view attribute = Attribute(lat, lon);
      if (!error_.empty()) return;
      // Well-formed XML names an attribute once; and a reader takes the first position
      // attribute whatever its case, so a second one in another case would be passed over.
      const bool position = lat || lon;
      for (std::string_view seen : attributes_) {
        if (seen == attribute) {
          return Fail("the attribute \"" + std::string(attribute) + "\" is given twice in <" +
                          std::string(name) + ">",
                      attribute_start);
        }
        if (position && NameIs(seen, attribute)) {
          return Fail("the attribute \"" + std::string(attribute) + "\" repeats \"" +
                          std::string(seen) + "\" in <" + std::string(name) + ">",
                      attribute_start);
        }
      }
      attributes_.push_back(attribute);
      has_lat |= lat;
      has_lon |= lon;
    }
  }

  // At the end of a start tag (empty_element: "/>"), its attributes read.
  void TagEnds(std::string_view name, size_t start, bool has_lat, bool has_lon,
               bool empty_element) {
    const std::string_view local = LocalName(name);
    if (!root_seen_) {
      root_kind_ = NameIs(local, "loc")                      ? RootKind::kLoc
                   : NameIs(local, "TrainingCenterDatabase") ? RootKind::kTcx
                                                                   : RootKind::kOther;
    }
    // A GPX point without its position would be made up at 0,0 (or on the equator).
    if (NameIs(local, "wpt") || NameIs(local, "rtept") || NameIs(local, "trkpt")) {
      if (!has_lat || !has_lon) {
        return Fail(Tag(name) + " without a \"" + (has_lat ? "lon" : "lat") +
                        "\" attribute, so without a position",
                    start);
      }
    }
    StartOfElementInRecord(local, start, has_lat, has_lon);
    if (empty_element) EndOfElementInRecord(open_.size() + 1);
  }

  // ---- Records a reader skips when a part is missing: a LOC waypoint without its name or
  // position, a TCX track point without both coordinates. Each is told with its line.

  // An element starts at depth open_.size() + 1 (the root is at depth 1).
  void StartOfElementInRecord(std::string_view local, size_t start, bool has_lat, bool has_lon) {
    if (root_kind_ == RootKind::kOther) return;
    const size_t depth = open_.size() + 1;
    const std::string_view parent = starts_.empty() ? std::string_view() : starts_.back().local;
    if (record_.kind == RootKind::kOther) {
      const bool opens = root_kind_ == RootKind::kTcx
                             ? NameIs(local, "Trackpoint") && NameIs(parent, "Track")
                             : root_kind_ == RootKind::kLoc && NameIs(local, "waypoint") &&
                                   NameIs(parent, "loc");
      if (opens) record_ = {root_kind_, depth, start};
      return;
    }
    // The reader takes the first Position or coord child, and in the Position the first of
    // each coordinate.
    if (depth == record_.depth + 1) {
      if (record_.kind == RootKind::kTcx && !record_.part_seen && NameIs(local, "Position")) {
        record_.part_seen = true;
        record_.in_part = true;
      } else if (record_.kind == RootKind::kLoc) {
        record_.name_seen |= NameIs(local, "name");
        if (!record_.part_seen && NameIs(local, "coord")) {
          record_.part_seen = true;
          record_.has_lat = has_lat;
          record_.has_lon = has_lon;
        }
      }
    } else if (depth == record_.depth + 2 && record_.in_part) {
      record_.has_lat |= NameIs(local, "LatitudeDegrees");
      record_.has_lon |= NameIs(local, "LongitudeDegrees");
    }
  }

  // The element at that depth ends.
  void EndOfElementInRecord(size_t depth) {
    if (record_.kind == RootKind::kOther) return;
    if (depth == record_.depth + 1) record_.in_part = false;
    if (depth != record_.depth) return;
    const Record record = record_;
    record_ = {};
    if (!kept_) return;
    const char* why = nullptr;
    if (record.kind == RootKind::kTcx) {
      if (!record.part_seen || (!record.has_lat && !record.has_lon)) {
        why = "a track point without a position, not read";
      } else if (!record.has_lat || !record.has_lon) {
        why = !record.has_lat ? "a track point whose position has no latitude, not read"
                              : "a track point whose position has no longitude, not read";
      }
    } else if (!record.name_seen) {
      why = "a waypoint without a name, not read";
    } else if (!record.part_seen) {
      why = "a waypoint without a position (no <coord>), not read";
    } else if (!record.has_lat || !record.has_lon) {
      why = !record.has_lat ? "a waypoint whose <coord> has no \"lat\", so no position, not read"
                            : "a waypoint whose <coord> has no \"lon\", so no position, not read";
    }
    if (why) kept_->Add("line " + std::to_string(LineOf(record.start)) + ": " + why);
  }

  // The text of a value a reader takes (an element's content or an attribute's value) must be
  // the value whole; `at` is where it starts. Empty, it gives none (but a coordinate).
  void ValueText(const ValueElement& value, std::string_view text, size_t at) {
    text = Trim(text);
    // A value written as a CDATA section reads as its content.
    constexpr std::string_view kCdataStart = "<![CDATA[", kCdataEnd = "]]>";
    if (text.size() >= kCdataStart.size() + kCdataEnd.size() && text.starts_with(kCdataStart) &&
        text.ends_with(kCdataEnd)) {
      text = Trim(text.substr(kCdataStart.size(),
                              text.size() - kCdataStart.size() - kCdataEnd.size()));
    }
    const bool coordinate =
        value.kind == ValueKind::kLatitude || value.kind == ValueKind::kLongitude;
    if (text.empty() && !coordinate) return;
    const std::string shown(text.substr(0, 40));
    switch (value.kind) {
      case ValueKind::kLatitude:
      case ValueKind::kLongitude:
      case ValueKind::kHeight:
      case ValueKind::kNumber: {
        double number = 0.0;
        if (!vd::os::ParseWholeDouble(text, number) || !std::isfinite(number)) {
          return Fail(NotANumber(value.what, text), at);
        }
        const double limit = value.kind == ValueKind::kLatitude    ? 90.0
                             : value.kind == ValueKind::kLongitude ? 180.0
                             : value.kind == ValueKind::kHeight
                                 ? static_cast<double>(kMaxTrackAltitudeMetres)
                                 : std::numeric_limits<double>::infinity();
        if (std::fabs(number) <= limit) return;
        if (value.kind == ValueKind::kHeight) {
          return Fail(vd::os::FormatC("%s %s is further than %.0f m from sea level", value.what,
                                      shown.c_str(), limit),
                      at);
        }
        return Fail(vd::os::FormatC("%s %s is outside -%g..%g", value.what, shown.c_str(), limit,
                                    limit),
                    at);
      }
      case ValueKind::kTime: {
        const std::optional<double> time = ParseWholeIsoTime(text);
        if (!time) {
          return Fail("time \"" + shown + "\" is not a date and time such as " +
                          "2020-06-01T12:00:00Z",
                      at);
        }
        const double seconds = std::floor(*time);
        if (seconds < 0 || seconds > std::numeric_limits<uint32_t>::max()) {
          Fail("time " + shown + " is outside 1970-01-01 to 2106-02-07", at);
        }
        return;
      }
      case ValueKind::kColour: {
        const std::string_view digits = text.starts_with('#') ? text.substr(1) : text;
        if (digits.size() != 6 || !std::all_of(digits.begin(), digits.end(), [](char c) {
              return vd::os::HexDigit(c) >= 0;
            })) {
          Fail(std::string(value.what) + " \"" + shown +
                   "\" is not six hexadecimal digits (rrggbb)",
               at);
        }
        return;
      }
      case ValueKind::kId: {
        // Only a text naming one of this program's ids; any other source is kept as text.
        const size_t prefix = text.find(kObjectIdPrefix);
        if (prefix == std::string_view::npos) return;
        const std::string_view digits = text.substr(prefix + kObjectIdPrefix.size());
        if (digits.empty() || digits.size() > 16 ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return vd::os::HexDigit(c) >= 0; })) {
          Fail("id \"" + shown + "\" is not \"vdid:\" and a hexadecimal number of up to 16 digits",
               at);
        }
        return;
      }
    }
  }

  // "<what> "<text>" is not a number", and why when a decimal comma stands for the point.
  static std::string NotANumber(const char* what, std::string_view text) {
    std::string message =
        vd::os::FormatC("%s \"%.40s\" is not a number", what, std::string(text).c_str());
    std::string with_point(text);
    std::replace(with_point.begin(), with_point.end(), ',', '.');
    double number = 0.0;
    if (with_point != text && vd::os::ParseWholeDouble(with_point, number)) {
      message += ": it is written with a decimal comma, and numbers in this file take a point";
    }
    return message;
  }

  static std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
  }

  // The attribute's name, empty when it is malformed (the error set); lat and lon tell
  // whether it is a position's.
  std::string_view Attribute(bool& lat, bool& lon) {
    const size_t name_start = pos_;
    const std::string_view name = Name();
    if (name.empty()) return Fail("malformed attribute"), std::string_view();
    SkipBlanks();
    if (AtEnd() || s_[pos_] != '=') return Fail("attribute without '='"), std::string_view();
    ++pos_;
    SkipBlanks();
    if (AtEnd() || (s_[pos_] != '"' && s_[pos_] != '\'')) {
      return Fail("attribute value without quotes"), std::string_view();
    }
    const char quote = s_[pos_++];
    const size_t value_start = pos_;
    while (error_.empty()) {
      if (AtEnd()) return Fail("unterminated attribute value"), std::string_view();
      const char c = s_[pos_];
      if (c == quote) {
        const std::string_view value = s_.substr(value_start, pos_ - value_start);
        lat = IsLatitudeAttribute(name);
        lon = IsLongitudeAttribute(name);
        if (lat) ValueText(kLatitudeAttribute, value, name_start);
        if (lon) ValueText(kLongitudeAttribute, value, name_start);
        ++pos_;
        return error_.empty() ? name : std::string_view();
      }
      if (c == '<') return Fail("'<' inside an attribute value"), std::string_view();
      if (c == '&') {
        Reference();
      } else if (kept_ && static_cast<unsigned char>(c) >= 0x80) {
        HighByte();
      } else {
        ++pos_;
      }
    }
    return {};
  }

  std::string_view s_;
  ProgressSteps steps_;
  size_t pos_ = 0;
  std::vector<std::string_view> open_;
  // Where each open element's start tag and content begin.
  struct Start {
    size_t tag;
    size_t content;
    std::string_view local;     // the name without its prefix
    const ValueElement* value;  // when a reader takes a value from the element's text
  };
  std::vector<Start> starts_;
  // Where the content of the innermost open element starts, while it has no child element.
  size_t content_start_ = std::string_view::npos;
  bool root_seen_ = false;
  std::string error_;
  size_t name_min_bytes_ = 0;
  const std::function<bool(const XmlNameElement&)>* name_visit_ = nullptr;
  bool names_done_ = false;
  size_t counted_to_ = 0;
  int counted_line_ = 1;
  ReadProblems* kept_ = nullptr;
  bool check_utf8_ = true;
  int noted_entity_line_ = 0;
  int noted_utf8_line_ = 0;
  // The attributes of the tag being read.
  std::vector<std::string_view> attributes_;
  RootKind root_kind_ = RootKind::kOther;
  // The record open, and what of its parts was seen; kind kOther when none is.
  struct Record {
    RootKind kind = RootKind::kOther;
    size_t depth = 0;
    size_t start = 0;
    bool part_seen = false;  // its Position (TCX) or coord (LOC)
    bool in_part = false;
    bool has_lat = false;
    bool has_lon = false;
    bool name_seen = false;  // LOC
  };
  Record record_;
};

}  // namespace

size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  uint32_t code = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

bool ReplaceBrokenUtf8(std::string& text) {
  bool replaced = false;
  for (size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
    } else if (const size_t length = Utf8SequenceLength(std::string_view(text).substr(at))) {
      at += length;
    } else {
      text[at++] = '?';
      replaced = true;
    }
  }
  return replaced;
}

std::string CheckXmlWellFormed(std::string_view bytes, const ProgressFn& progress,
                               ReadProblems* kept) {
  // Two bytes per character, with a byte-order mark or without: then the document's first
  // character, '<' or a blank, comes with a zero byte.
  const auto starts_xml = [](char c) { return c == '<' || IsBlank(c); };
  const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
                     (bytes.size() >= 2 && ((bytes[0] == '\0' && starts_xml(bytes[1])) ||
                                            (starts_xml(bytes[0]) && bytes[1] == '\0')));
  if (utf16) {
    return "line 1, column 1: the file is written in UTF-16, which this reader does not take; "
           "save it as UTF-8";
  }
  XmlScanner scanner(bytes, progress);
  scanner.NoteKept(kept);
  return scanner.Run();
}

void FindLongNameElements(std::string_view bytes, size_t min_bytes,
                          const std::function<bool(const XmlNameElement&)>& visit) {
  XmlScanner scanner(bytes, {});
  scanner.WatchNames(min_bytes, &visit);
  scanner.Run();
}
