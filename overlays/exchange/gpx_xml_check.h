#pragma once
// The well-formedness test the GPX, LOC and TCX readers run before they build a tree: the tree
// reader accepts broken documents (a truncated download, an unescaped '&') without a word, and an
// import must refuse those with the place of the fault instead of bringing in part of a file.
#include <functional>
#include <string>
#include <string_view>

#include "core/work_progress.h"
#include "overlays/exchange/exchange_read.h"

// Empty when the bytes are one well-formed XML document: a single root element, balanced and
// matching tags, quoted attribute values without '<', an attribute named once in its tag,
// entity and character references of the form "&name;", "&#n;" or "&#xh;", closed comments,
// CDATA sections and processing instructions, no control character other than tab, line feed
// and carriage return, and nothing but blanks and those outside the root. Beyond
// well-formedness it refuses what the tree reader would silently drop or cut (a text, CDATA
// section or tag longer than kXmlMaxRun bytes, elements nested deeper than kXmlMaxDepth), a
// GPX point without both "lat" and "lon", and every value the GPX, LOC and TCX readers take
// that is not whole, to its last character (names matched in any case, as the readers match
// them): a "lat" or "lon" attribute or a "LatitudeDegrees" or "LongitudeDegrees" text that is
// not a number within -90..90 or -180..180 ("50,1", a decimal comma, is none); a height not
// within kMaxTrackAltitudeMetres of sea level; a time that is not a whole date and time from
// 1970 to 2106; a proximity, line opacity or width, heart rate, cadence, temperature or power
// that is not a number; a colour that is not six hexadecimal digits; an id after "vdid:" that
// is not up to 16 of them; an element holding an element where its value should be.
// Otherwise "line L, column C: what is wrong" (both counted from 1, columns in bytes); a file
// in UTF-16 is told apart from a broken one.
// progress, when given, hears of the bytes checked; when it asks to stop, the answer is not
// empty and says nothing.
// kept, when given, hears of what a reader keeps otherwise than the file has it, each as "line
// L: what": an entity reference other than the five XML predefines ("&name;" is not expanded:
// no declaration in the file is read, so that a file cannot pull in other files or grow without
// bound; the text keeps it as written), and bytes that are not well-formed UTF-8 in a text or
// attribute value of a document not declared in the Windows code page (the readers replace each
// with '?', ReplaceBrokenUtf8), one note a line for each kind; and each record its reader
// skips as its format has it, "line L: ..., not read": a LOC waypoint without a name or a
// "coord" with both "lat" and "lon", a TCX track point whose first Position lacks a
// coordinate.
std::string CheckXmlWellFormed(std::string_view bytes, const ProgressFn& progress = {},
                               ReadProblems* kept = nullptr);

// The length of the UTF-8 sequence at the start of text, 0 when it is not well-formed.
size_t Utf8SequenceLength(std::string_view text);
// Replaces each byte of text that starts no well-formed UTF-8 sequence with '?'; true when one
// was replaced.
bool ReplaceBrokenUtf8(std::string& text);

// An element an object's name is read from: "name" (GPX, LOC) or "Id" (TCX), with any prefix and
// in any case. The whole element from its start tag to its end tag, and the line it starts on.
struct XmlNameElement {
  std::string_view element;
  int line;
};
// Hands visit each such element of a document that passed CheckXmlWellFormed whose content (all
// between its tags, as the file holds it) is at least min_bytes long, as the element ends; stops
// once visit returns false. An import that cut a long name finds there the line to name.
void FindLongNameElements(std::string_view bytes, size_t min_bytes,
                          const std::function<bool(const XmlNameElement&)>& visit);
