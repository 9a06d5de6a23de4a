// The tagged text file: export and import of whole files, the order and linking of records,
// the code page on disk, and lines other programs write.
#include "overlays/exchange/tagged_text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/persistent_value.h"
#include "overlays/category.h"
#include "overlays/icon_library.h"
#include "overlays/obj_route.h"
#include "overlays/obj_text.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "overlays/exchange/tests/exchange_test_support.h"
#include "overlays/tests/overlay_test_objects.h"
#include "overlays/undo_ring.h"
#include "platform/os/codepage.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"
#include "tests/temp_dir.h"

namespace {

using vd::test::ReleaseAll;

template <class T>
std::vector<T*> OfClass(const ObjectList& list) {
  return vd::test::ObjectsOf<T>(list);
}

// Fixture for each test: the profile and the app's temp folder point into a fresh temporary
// directory, and the fake document is made the app's document. Objects the reader produces go into
// read. Objects the test creates go into doc.objects. TearDown releases both lists, so a test that
// stops at a failed ASSERT still frees them.
class TaggedTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Point the default profile at this test's folder, so profile values read or written by the
    // code under test stay inside it.
    vd::SetProfileLocation(vd::kDefaultProfileKey, dir.path());
    app.temp_folder = dir.path();
    app.document = &doc;
  }
  void TearDown() override {
    // TearDown runs even after a failed ASSERT_*, so objects a test leaves in either list are
    // still released here.
    ReleaseAll(read);
    ReleaseAll(doc.objects);
    // Clear the static current route so the next test does not start with a pointer to a route
    // released above.
    CObjRoute::SetCurrent(nullptr);
  }

  CObjWaypoint* Mark(const std::string& name, double lat, double lon) {
    return doc.AddMark(name, lat, lon);
  }
  CObjRoute* Route(const std::string& name, const std::vector<CObjWaypoint*>& marks) {
    return doc.AddRoute(name, marks);
  }
  // Writes the bytes as a file and reads it.
  ExchangeRead ReadBytes(const std::string& bytes, const ObjectList* document_list = nullptr) {
    // Every call writes the same in.csv and overwrites the last one. That is why the expected
    // error texts name dir.File("in.csv").
    const std::string path = dir.File("in.csv");
    EXPECT_TRUE(vd::os::SaveFileAtomically(path, bytes));
    // Objects are appended to read, not put into a fresh list. The optional document list lets
    // route points name marks that are in the document rather than in the file.
    return ReadTextFile(path, read, document_list);
  }
  std::string FileBytes(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(vd::os::ReadWholeFile(path, bytes));
    return bytes;
  }

  vd::test::TempDir dir;
  vd::test::FakeApp app;
  vd::test::FakeDoc doc;
  // Declared after doc, so it is built after doc and destroyed before it.
  CCurrentOwnerScope owner{&doc};
  // Owns what ReadTextFile produced. Tests with several cases release it between cases, so each
  // case sees only its own objects.
  ObjectList read;
};

TEST_F(TaggedTextTest, ExportAndImportKeepEveryKindOfObject) {
  // The name holds a comma, double quotes and a non-ASCII letter, so field quoting and the code
  // page are both exercised.
  CObjWaypoint* free_mark = Mark("Café, \"quay\"", 51.5, -0.125);
  // The comment holds a line break, quotes, a literal '%' and an accented letter. On disk it must
  // stay within one record and come back byte for byte.
  free_mark->comment = "line one, with comma\nline two \"quoted\" 100% Café";
  free_mark->SetCategory("Harbours");
  free_mark->radius = 50.0f;
  free_mark->circle_mode = CObjWaypoint::kProximityAlarm;

  // Both route marks share a name: their short names must come out distinct and the route
  // must find each again.
  CObjWaypoint* buoy_a = Mark("Buoy", 50.0, 1.0);
  CObjWaypoint* buoy_b = Mark("Buoy", 50.1, 1.1);
  CObjRoute* route = Route("Passage", {buoy_a, buoy_b});
  route->leg_labels = true;

  CObjTrack* track = doc.Add(new CObjTrack);
  track->name = "Walk";
  track->AddPoint(10.0, 20.0, 1'000'000, 12.5f, 90, 3);
  track->AddPoint(10.01, 20.01, 1'000'060, 13.5f, 95, 4);

  CObjText* note = doc.Add(new CObjText);
  note->name = "Note";
  note->text = "Watch out: rocks, «shoals»";
  note->position = {45.0, 7.0};
  note->edit_state = CObjText::kNormal;

  const std::string path = dir.File("out.csv");
  std::string error;
  // Writes the document's six objects: three marks, one route, one track and one note.
  ASSERT_TRUE(ExportTextFile(path, doc.objects, &error)) << error;

  // Windows-1252 and CR LF on disk; route marks come just before their route.
  const std::string bytes = FileBytes(path);
  // The accented letter must be one code-page byte on disk, not its UTF-8 form; the next check
  // rules the UTF-8 form out.
  EXPECT_NE(bytes.find("Caf\xE9"), std::string::npos);
  EXPECT_EQ(bytes.find("Café"), std::string::npos);
  // The comment's characters are encoded from the same code page as the names.
  EXPECT_NE(bytes.find("100%25+Caf%e9"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("%c3%a9"), std::string::npos);
  EXPECT_NE(bytes.find("\r\n"), std::string::npos);
  // The first '\n' must sit right after the first '\r', so no bare LF line end comes before the
  // first CR LF.
  EXPECT_EQ(bytes.find("\n", 0), bytes.find("\r\n") + 1);
  // The route's first mark record, under its generated short name, must be written before the
  // route record that refers to it.
  EXPECT_LT(bytes.find("\"BUOY1\""), bytes.find("RT01,"));
  EXPECT_NE(buoy_a->short_name, buoy_b->short_name);

  const ExchangeRead result = ReadTextFile(path, read, nullptr);
  ASSERT_TRUE(result.error.empty()) << result.error;
  // Six objects come back: the free mark, the two route marks, the route, the track and the note.
  EXPECT_EQ(result.count, 6);

  const auto marks = OfClass<CObjWaypoint>(read);
  ASSERT_EQ(marks.size(), 3u);
  // Marks come back in file order. The free mark is first, and the route's marks follow because
  // they are written just before their route.
  const CObjWaypoint* cafe = marks[0];
  EXPECT_EQ(cafe->name, free_mark->name);
  EXPECT_EQ(cafe->comment, free_mark->comment);
  EXPECT_DOUBLE_EQ(cafe->position.lat, 51.5);
  EXPECT_DOUBLE_EQ(cafe->position.lon, -0.125);
  EXPECT_EQ(CCategory::GetNameOr(cafe->category()), "Harbours");
  EXPECT_FLOAT_EQ(cafe->radius, 50.0f);
  EXPECT_EQ(cafe->circle_mode, CObjWaypoint::kProximityAlarm);

  const auto routes = OfClass<CObjRoute>(read);
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0]->name, "Passage");
  EXPECT_TRUE(routes[0]->leg_labels);
  ASSERT_EQ(routes[0]->points().size(), 2u);
  // Route points must be the very mark objects read from the file, not copies, and must keep their
  // order.
  EXPECT_EQ(routes[0]->points()[0], marks[1]);
  EXPECT_EQ(routes[0]->points()[1], marks[2]);
  EXPECT_DOUBLE_EQ(routes[0]->points()[1]->position.lat, 50.1);

  const auto tracks = OfClass<CObjTrack>(read);
  ASSERT_EQ(tracks.size(), 1u);
  ASSERT_EQ(tracks[0]->points().size(), 2u);
  EXPECT_EQ(tracks[0]->points()[1].time, 1'000'060);
  EXPECT_EQ(tracks[0]->points()[1].heart_rate, 95);
  // The file carries only the points; total_distance must be worked out from them after reading.
  EXPECT_GT(tracks[0]->total_distance, 0.0);  // totals computed after reading

  const auto notes = OfClass<CObjText>(read);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->text, note->text);
}

TEST_F(TaggedTextTest, RouteRecordsLinkThisFilesMarksBeforeTheDocuments) {
  // The document already has a mark of the same short name: the file's own mark wins.
  CObjWaypoint* old_mark = Mark("Old", 1.0, 1.0);
  // A document mark whose short name matches the file's first mark. The route must not pick it.
  old_mark->short_name = "HOME";
  CObjWaypoint* only_in_doc = Mark("Doc", 2.0, 2.0);
  only_in_doc->short_name = "DOC";

  // Three route points are declared for "First". HOME resolves to the file's own mark and DOC to
  // the document's mark. NOWHERE matches neither, so only two points are kept. "Second" names HOME
  // again after a second mark of that short name.
  const ExchangeRead result = ReadBytes(
      "WP05,10.0,20.0,0,\"Home\",\"\",\"\",0.0,0,\"HOME\",1,0,\"Marks\",0,#0000ff\r\n"
      "RT01,\"First\",\"Routes\",1,0,3,0\r\n"
      "RP01,HOME\r\n"
      "RP01,DOC\r\n"
      "RP01,NOWHERE\r\n"
      "WP05,30.0,40.0,0,\"Home 2\",\"\",\"\",0.0,0,\"HOME\",1,0,\"Marks\",0,#0000ff\r\n"
      "RT01,\"Second\",\"Routes\",1,0,1,0\r\n"
      "RP01,HOME\r\n",
      &doc.objects);
  // Four objects are counted: the two marks and the two routes. The document mark linked into a
  // route is not counted.
  EXPECT_EQ(result.count, 4);
  EXPECT_EQ(result.error, "Not all of " + dir.File("in.csv") +
                              " could be read:\nline 5: a route point naming no mark read "
                              "before it: \"RP01,NOWHERE\"\n"
                              "line 2: the route \"First\" declares 3 points; 2 were kept");
  const auto marks = OfClass<CObjWaypoint>(read);
  const auto routes = OfClass<CObjRoute>(read);
  ASSERT_EQ(marks.size(), 2u);
  ASSERT_EQ(routes.size(), 2u);
  // DOC is found through the document list passed to ReadBytes, because no mark of the file has
  // that short name.
  EXPECT_EQ(routes[0]->points(), (std::vector<CObjWaypoint*>{marks[0], only_in_doc}));
  // The latest mark of the name is the one written with this route.
  EXPECT_EQ(routes[1]->points(), (std::vector<CObjWaypoint*>{marks[1]}));
}

// Marks of one short name in several routes, hidden or shown, shared or not: read back, every
// route holds its points where they were.
TEST_F(TaggedTextTest, RoutesComeBackWithTheirOwnPointsWhateverTheMarksAreCalled) {
  // One layout to export and read back: routes given as indexes into marks, how many marks to
  // create, and which of them are hidden.
  struct Case {
    const char* what;
    std::vector<std::vector<int>> routes;  // per route, its points as indexes of the marks
    int mark_count;                         // marks in no route are written as free marks
    std::vector<int> hidden;
  };
  // In the shared-mark cases, index 1 (and 0 in the first route) appears in two routes or twice in
  // one route. In the last case, marks 0 and 5 are free marks of the same name.
  const Case cases[] = {
      {"two routes, one name", {{0, 1}, {2, 3}}, 4, {}},
      {"a hidden mark and a shown one", {{0, 1, 2}}, 3, {0}},
      {"two hidden marks", {{0, 1, 2}}, 3, {0, 1}},
      {"hidden marks in two routes", {{0, 1}, {2, 3}}, 4, {0, 3}},
      {"a mark shared by two routes", {{0, 1, 0}, {2, 1, 3}}, 4, {2}},
      {"free marks of the name around", {{1, 2}, {3, 4}}, 6, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CObjWaypoint*> marks;
    for (int i = 0; i < c.mark_count; ++i) {
      // Every mark gets the same name and short name. Positions differ by index (mark 2 is at 42,
      // 5), so each point can still be told apart by where it is.
      CObjWaypoint* mark = Mark("WP0004", 40.0 + i, 3.0 + i);
      mark->short_name = "WP0004";
      marks.push_back(mark);
    }
    for (int i : c.hidden) marks[i]->visible = false;
    std::vector<std::vector<CLatLon>> expected;
    for (const std::vector<int>& points : c.routes) {
      std::vector<CObjWaypoint*> route_marks;
      expected.emplace_back();
      for (int i : points) {
        route_marks.push_back(marks[i]);
        expected.back().push_back(marks[i]->position);
      }
      // Each route is added to the document with its marks, in the order the case lists them.
      Route("Route", route_marks);
    }

    const std::string path = dir.File("routes.csv");
    std::string error;
    // The whole document is written to the same file every round, overwriting the last case's
    // file.
    ASSERT_TRUE(ExportTextFile(path, doc.objects, &error)) << error;
    const ExchangeRead result = ReadTextFile(path, read, nullptr);
    EXPECT_TRUE(result.error.empty()) << result.error;

    const auto routes = OfClass<CObjRoute>(read);
    const auto read_marks = OfClass<CObjWaypoint>(read);
    ASSERT_EQ(routes.size(), expected.size());
    for (size_t r = 0; r < routes.size(); ++r) {
      std::vector<CLatLon> got;
      for (const CObjWaypoint* mark : routes[r]->points()) {
        got.push_back(mark->position);
        // Whichever mark of the file a reader takes for the name, it is this point: a mark
        // of two routes is written with each, under one name.
        for (const CObjWaypoint* other : read_marks) {
          // Only marks of the file under the same short name are compared. Each must sit where the
          // route point sits, so no lookup by name can land on a different place.
          if (other->short_name != mark->short_name) continue;
          EXPECT_EQ(other->position.lat, mark->position.lat) << mark->short_name;
          EXPECT_EQ(other->position.lon, mark->position.lon) << mark->short_name;
        }
      }
      ASSERT_EQ(got.size(), expected[r].size()) << "route " << r;
      for (size_t p = 0; p < got.size(); ++p) {
        EXPECT_DOUBLE_EQ(got[p].lat, expected[r][p].lat) << "route " << r << " point " << p;
        EXPECT_DOUBLE_EQ(got[p].lon, expected[r][p].lon) << "route " << r << " point " << p;
      }
    }
    // Both lists are released so the next case exports and reads only its own marks and routes.
    ReleaseAll(read);
    ReleaseAll(doc.objects);
  }
}

TEST_F(TaggedTextTest, ReadsLinesAsOtherWritersProduceThem) {
  // A 10000-byte comment, read from a line that uses '|' as its separator.
  const std::string long_comment(10000, 'x');
  // Lines end in LF alone. Other lines use '|' instead of ',', and one has a tab and a space
  // before its numbers. The first track point appears before any track.
  const ExchangeRead result = ReadBytes(
      // An older mark without colour takes its symbol's default colour.
      "WP04,10.5,20.5,0,\"Old\",\"caf%E9\",\"\",0.0,0,\"OLD\",1,0,\"Marks\",0\n"
      // Out of range and unreadable positions make no mark.
      "WP05,90.0,20.0,0,\"Pole\"\n"
      "WP05,10.0,370.0,0,\"Far\"\n"
      "WPxx,abc,def\n"
      // Points before any track are ignored.
      "TP03,1.0,1.0,0.0,0,0,0,0,0\n"
      "TK02,\"T\",\"Tracks\",1,0,2,0,255,3600,300,15,10,\"\",1.0\n"
      "TP03,0.000000,0.000000,0.0,100,0,0,0,0\n"
      "TP03,5.0,6.0,7.0,200,0,0,0,0\n"
      "some other line\n"
      "WP05|11.0|21.0|0|\"Long\"|\"" + long_comment + "\"\n"
      "WP05,\t12.0, 22.0,0,\"Tabbed\"\n");
  // The lines left out are named, and the rest is read.
  EXPECT_EQ(result.error,
            "Not all of " + dir.File("in.csv") + " could be read:\n"
            "line 2: a mark without a valid position: \"WP05,90.0,20.0,0,\"Pole\"\"\n"
            "line 3: a mark without a valid position: \"WP05,10.0,370.0,0,\"Far\"\"\n"
            "line 4: a mark without a valid position: \"WPxx,abc,def\"\n"
            "line 5: a point with no track or route before it: \"TP03,1.0,1.0,0.0,0,0,0,0,0\"\n"
            "line 7: a track point at latitude 0, longitude 0, which this format takes for no "
            "point, not read: \"TP03,0.000000,0.000000,0.0,100,0,0,0,0\"\n"
            "line 9: not a record of this file: \"some other line\"\n"
            "line 6: the track \"T\" declares 2 points; 1 was kept");
  // Three marks survive: "Old", "Long" and "Tabbed". Together with the track, that makes the count
  // of 4 checked at the end.
  const auto marks = OfClass<CObjWaypoint>(read);
  ASSERT_EQ(marks.size(), 3u);
  // The WP04 record stops before a colour field, so the colour comes from symbol 0's default.
  EXPECT_EQ(marks[0]->colour, CIconLibrary::SymbolDefaultColour(0));
  // "%E9" is taken as one code-page byte and converted to UTF-8, giving a two-byte letter in the
  // comment.
  EXPECT_EQ(marks[0]->comment, "café");  // Windows-1252 bytes in the encoded comment
  EXPECT_EQ(marks[1]->comment, long_comment);
  // The tab and space before the numbers do not stop the position from being read.
  EXPECT_DOUBLE_EQ(marks[2]->position.lat, 12.0);
  const auto tracks = OfClass<CObjTrack>(read);
  ASSERT_EQ(tracks.size(), 1u);
  ASSERT_EQ(tracks[0]->points().size(), 1u);  // the point at 0/0 is dropped, and told
  // The surviving point is the one with time 200. The earlier point at 0/0 was refused and named
  // in the error.
  EXPECT_EQ(tracks[0]->points()[0].time, 200);
  EXPECT_EQ(result.count, 4);
}

// Files cut short or not of this kind at all are named with what was read of them; track
// points off the globe are refused with their line.
TEST_F(TaggedTextTest, TruncatedAndJunkFilesSayWhatWasRead) {
  // Every case reads from this path, which the expected messages name.
  const std::string path = dir.File("in.csv");
  struct Case {
    const char* what;
    std::string bytes;
    int count;
    std::string error;
  };
  // Expected texts: a file with some objects gets the "Not all of" heading, and a file with none
  // gets "Nothing could be read from". An empty file gets only "No objects found".
  const Case cases[] = {
      {"cut inside a track", "TK02,\"T\",\"Tracks\",1,0,2,0,255,3600,300,15,10,\"\",1.0\r\n"
                             "TP03,5.0,6.0,7.0,200,0,0,0,0\r\nTP03,5.",
       1, "Not all of " + path + " could be read:\nline 3: a line cut off by the end of the "
          "file, not read: \"TP03,5.\"\nline 1: the track \"T\" declares 2 points; 1 was kept"},
      {"points off the globe", "TK02,\"T\"\nTP03,95.0,6.0,7.0,200\nTP03,5.0,400.0,7.0,300\n",
       1, "Not all of " + path + " could be read:\n"
          "line 2: a track point without a valid position: \"TP03,95.0,6.0,7.0,200\"\n"
          "line 3: a track point without a valid position: \"TP03,5.0,400.0,7.0,300\""},
      {"not this kind of file", std::string("\x89PNG\r\n\x1a\n\0\0", 10), 0,
       "Nothing could be read from " + path + ":\nline 1: not a record of this file: "
       "\"\xE2\x80\xB0PNG\"\nline 2: not a record of this file: \"?\"\n"
       "line 3: a line cut off by the end of the file, not read: \"??\""},
      {"empty", "", 0, "No objects found in " + path},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ExchangeRead result = ReadBytes(c.bytes);
    EXPECT_EQ(result.count, c.count);
    EXPECT_EQ(result.error, c.error);
    ReleaseAll(read);
  }
  // Many bad lines: the first ten are listed, the rest counted.
  std::string many;
  // 25 bad lines: the first ten are listed and 25 - 10 = 15 are counted in the last line of the
  // message.
  for (int i = 0; i < 25; ++i) many += "XX01,junk\n";
  const ExchangeRead result = ReadBytes(many);
  EXPECT_TRUE(result.error.ends_with("line 10: not a record of this file: \"XX01,junk\"\n"
                                     "(15 more like these)"))
      << result.error;
}

// Comments and names come back exactly as they were written: the comment's bytes are taken
// in the file's code page, never guessed from what they look like.
TEST_F(TaggedTextTest, CommentsAndNamesComeBackAsWritten) {
  // Each text is used as both the name and the comment of one mark, so both encodings are checked
  // on the same bytes.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"ASCII", "Anchor here at high water"},
      {"Latin-1 letters", "Caf\u00e9 \u00d8resund \u00bd mile, na\u00efve"},
      {"Windows-1252 bytes that form UTF-8", "\u00c3\u00a9 and \u00e2\u20ac\u2122"},
      {"percent and quotes", "100% \"sure\", 50%25 + a+b, 'single'"},
      {"line breaks and separators", "one,two|three\tfour\nfive\r\nsix"},
  };
  // Marks are added in case order, and the reader is expected to return them in that order.
  for (const auto& c : cases) {
    CObjWaypoint* mark = Mark(c.text, 50.0, -1.0);
    mark->comment = c.text;
  }
  const std::string path = dir.File("comments.csv");
  // A null error pointer is accepted when the caller does not want the message.
  ASSERT_TRUE(ExportTextFile(path, doc.objects, nullptr));
  // The encoded comment is the Windows-1252 bytes: "\u00c3\u00a9" is written as its two bytes.
  EXPECT_NE(FileBytes(path).find("%c3%a9+and+%e2%80%99"), std::string::npos);
  const ExchangeRead result = ReadTextFile(path, read, nullptr);
  EXPECT_EQ(result.error, "");
  const auto marks = OfClass<CObjWaypoint>(read);
  // One mark per case, compared below by index.
  ASSERT_EQ(marks.size(), std::size(cases));
  for (size_t i = 0; i < marks.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(marks[i]->comment, cases[i].text);
    EXPECT_EQ(marks[i]->name, cases[i].text);
  }
}

// A file with accented names as most programs write it today, UTF-8 without a byte-order mark,
// reads to the same names as the same file in the code page and as the file this program
// writes of them; so does a UTF-8 file with CRLF line ends and one with characters the code page
// lacks. Comments are coded code-page bytes in every one of them, as the format has it.
TEST_F(TaggedTextTest, Utf8WithoutAMarkReadsAsTheCodePageFileOfTheSameNames) {
  // The last name holds characters that the code page has, though outside Latin-1. All four can be
  // written in the code page.
  const std::vector<std::string> names = {"caf\u00e9 \u00e9t\u00e9", "\u00d8resund",
                                          "na\u00efve \u00bd mile", "\u20ac 5 \u2019s"};
  std::string utf8, code_page;
  for (size_t i = 0; i < names.size(); ++i) {
    // Record i puts the mark at latitude i + 10.5, e.g. "10.5" for the first. "%%" makes FormatC
    // emit a literal '%', so each comment field is "Caf%e9", an encoded code-page byte.
    const std::string line = vd::os::FormatC("WP05,%zu.5,2.5,0,\"%s\",\"Caf%%e9\"\n", i + 10,
                                             names[i].c_str());
    utf8 += line;
    // The same lines, converted line by line to code-page bytes.
    code_page += vd::os::Utf8ToCp1252(line);
  }
  // Marks for the exporter's own file: same names, and a comment that must read back as the same
  // text as "Caf%e9".
  for (const std::string& name : names) Mark(name, 1.0, 2.0)->comment = "Caf\u00e9";
  const std::string written = dir.File("written.csv");
  ASSERT_TRUE(ExportTextFile(written, doc.objects, nullptr));
  // The file must be written in the code page, not UTF-8. The streamed message marks what a
  // failure here means.
  ASSERT_EQ(FileBytes(written).find("\xC3"), std::string::npos) << "written in the code page";
  // A file this program wrote whose first name is code-page text that looks like UTF-8 ("Ã©"
  // is the bytes of "é"): its other names, in the code page, keep it code-page text.
  const std::vector<std::string> look_alike = {"\u00c3\u00a9 and \u00e2\u20ac\u2122", "caf\u00e9"};
  ObjectList look_alike_marks;
  for (const std::string& name : look_alike) {
    auto* mark = new CObjWaypoint;
    mark->name = name;
    mark->position = {3.0, 4.0};
    // Cleared so the exporter writes these marks. The failure test further down shows that a mark
    // still being placed is left out.
    mark->being_placed = false;
    look_alike_marks.push_back(mark);
  }
  const std::string written_look_alike = dir.File("look_alike.csv");
  ASSERT_TRUE(ExportTextFile(written_look_alike, look_alike_marks, nullptr));
  // These marks are not in the document, so they are released as soon as the file is written.
  ReleaseAll(look_alike_marks);
  std::string crlf;
  // Each '\n' becomes "\r\n", so the only difference from utf8 is the line end.
  for (char c : utf8) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const struct {
    const char* what;
    std::string bytes;  // empty: the file this program wrote; a path: that file
    std::vector<std::string> names;
  } files[] = {
      {"UTF-8 without a byte-order mark", utf8, names},
      {"the code page", code_page, names},
      {"this program's own", "", names},
      {"this program's own, a name like UTF-8 first", written_look_alike, look_alike},
      {"UTF-8 with CRLF line ends", crlf, names},
      {"UTF-8 beyond the code page", "WP05,10.5,2.5,0,\"\u26f5 \u014ckami \u65e5\"\r\n",
       {"\u26f5 \u014ckami \u65e5"}},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    // An empty bytes string reads the exporter's file. A string beginning with '/' is taken as a
    // path, which relies on dir.File giving paths that start with '/'. Anything else is written to
    // in.csv and read.
    const ExchangeRead result = f.bytes.empty()          ? ReadTextFile(written, read, nullptr)
                                : f.bytes.starts_with("/") ? ReadTextFile(f.bytes, read, nullptr)
                                                           : ReadBytes(f.bytes);
    EXPECT_EQ(result.error, "");
    std::vector<std::string> read_names;
    for (const CObjWaypoint* mark : OfClass<CObjWaypoint>(read)) {
      read_names.push_back(mark->name);
      // Only the files built from names carry a comment field. The look-alike file and the
      // single-record UTF-8 file have none, so those marks must read back with an empty comment.
      EXPECT_EQ(mark->comment, f.names == names ? "Caf\u00e9" : "");
    }
    EXPECT_EQ(read_names, f.names);
    ReleaseAll(read);
  }
}

// A name of any kind of object comes back as it was written, line breaks and '%' included: each
// record stays one line of the file.
TEST_F(TaggedTextTest, NamesOfEveryKindComeBackWithTheirLineBreaks) {
  // Names with CR, LF and CR LF; a name that would start a new WP05 record if its break were
  // written raw; literal '%' sequences; separators; and forms built from ':'.
  const std::string names[] = {
      "Plain",
      "two\nlines",
      "windows\r\nbreak",
      "lone\rreturn",
      "\nWP05,1.0,2.0,0,\"Injected\"",  // a record of its own, were the break written as is
      "100% sure, 50%25 and %0a as typed",
      "quote \" comma, bar | tab\tend",
      "Caf\u00e9",
      ":x",
      "::",
      ":",
      "a:b:",
  };
  // Each name makes a free mark, a route over two marks "A" and "B", a one-point track and a note,
  // all under that name.
  for (const std::string& name : names) {
    Mark(name, 50.0, -1.0);
    CObjWaypoint* a = Mark("A", 50.1, -1.1);
    CObjWaypoint* b = Mark("B", 50.2, -1.2);
    Route(name, {a, b});
    CObjTrack* track = doc.Add(new CObjTrack);
    track->name = name;
    track->AddPoint(50.3, -1.3, 1700000000, 0.0f, 0, 0);
    auto* note = doc.Add(new CObjText);
    note->name = name;
    note->position = {50.4, -1.4};
    note->text = "note";
    note->edit_state = CObjText::kNormal;
  }
  const std::string path = dir.File("names.csv");
  ASSERT_TRUE(ExportTextFile(path, doc.objects, nullptr));
  // Every line of the file is a record.
  const std::string bytes = FileBytes(path);
  size_t lines = 0;
  // Walk the file record by record on CR LF. A missing CR LF before the end would mean a record
  // not ended by one.
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string tag = bytes.substr(start, 2);
    // Every line must begin with one of the six record tags, so no part of a name has spilled onto
    // a line of its own.
    EXPECT_TRUE(tag == "WP" || tag == "RT" || tag == "RP" || tag == "TK" || tag == "TP" ||
                tag == "TX")
        << bytes.substr(start, end - start);
    EXPECT_EQ(bytes.find('\r', start), end);  // no lone return inside a record
    start = end + 2;
    ++lines;
  }
  // Per name: 3 mark records, the route record and its 2 point records, the track record and its
  // point, and the note, which is 3 + 3 + 2 + 1 = 9. For 12 names that is 108 lines.
  EXPECT_EQ(lines, std::size(names) * (3 + 3 + 2 + 1));

  const ExchangeRead result = ReadTextFile(path, read, nullptr);
  EXPECT_EQ(result.error, "");
  std::vector<std::string> marks, routes, tracks, notes;
  for (const COstrelObject* object : read) {
    if (dynamic_cast<const CObjWaypoint*>(object)) {
      // "A" and "B" are the route marks added for every name, so they are left out of the name
      // comparison.
      if (object->name != "A" && object->name != "B") marks.push_back(object->name);
    } else if (const auto* route = dynamic_cast<const CObjRoute*>(object)) {
      EXPECT_EQ(route->points().size(), 2u) << route->name;
      routes.push_back(object->name);
    } else if (dynamic_cast<const CObjTrack*>(object)) {
      tracks.push_back(object->name);
    } else {
      // Anything that is not a mark, route or track is taken for the note.
      notes.push_back(object->name);
    }
  }
  const std::vector<std::string> expected(std::begin(names), std::end(names));
  EXPECT_EQ(marks, expected);
  EXPECT_EQ(routes, expected);
  EXPECT_EQ(tracks, expected);
  EXPECT_EQ(notes, expected);

  // A name another program wrote with '%' of its own reads as it stands.
  ReleaseAll(read);
  // A '%' sequence in a file from another writer stays as typed; "%41" is not turned into a
  // character.
  EXPECT_EQ(ReadBytes("WP05,10.0,20.0,0,\"50% off %41\"\r\n").error, "");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read.front()->name, "50% off %41");
}

// Input that is plainly wrong is told with the file, the line and what was kept of it; nothing
// that the file does not hold is made up.
TEST_F(TaggedTextTest, BadInputIsToldWithItsLineAndWhatWasKept) {
  const std::string path = dir.File("in.csv");
  const std::string heading = "Not all of " + path + " could be read:\n";
  // A 3'000'000-byte name, used to check that a name is cut to its first 1024 bytes.
  const std::string huge_name(3'000'000, 'N');
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
    std::vector<std::string> kept;  // what the objects read are, in order
  };
  // Longitude 200 is kept as 200 - 360 = -160. A hexadecimal float, or a number with letters after
  // it, counts as no position, while blanks around a number are accepted. A lone CR ends a line,
  // and the empty line between two CRs is not reported. Point counts that are negative or
  // implausible are reported, but the points read are kept.
  const Case cases[] = {
      {"a longitude beyond 180 and a latitude beyond 90",
       "WP05,10.0,200.0,0,\"East\"\r\nWP05,95.0,20.0,0,\"North\"\r\n",
       heading + "line 1: a mark at longitude 200.000000, kept at -160.000000 (the same meridian)\n"
                 "line 2: a mark without a valid position: \"WP05,95.0,20.0,0,\"North\"\"",
       {"mark East 10.000000 -160.000000"}},
      {"a file cut short inside a track",
       "TX01,\"Note\",\"Notes\",1,0,10.0,20.0,\"Tide\",\"Arial\",13\r\n"
       "TK02,\"Run\",\"Tracks\",1,0,3,0\r\n"
       "TP03,5.0,6.0,7.0,200,0,0,0,0\r\n"
       "TP03,5.1",
       heading + "line 4: a line cut off by the end of the file, not read: \"TP03,5.1\"\n"
                 "line 2: the track \"Run\" declares 3 points; 1 was kept",
       {"note Note", "track Run 1"}},
      {"a time cut by the end of the file",
       "WP05,10.0,20.0,0,\"A\"\r\nTK02,\"Log\",\"Tracks\",1,0,2,0\r\n"
       "TP03,5.0,6.0,7.0,1700000000,0,0,0,0\r\nTP03,5.1,6.1,7.0,17000000",
       heading + "line 4: a line cut off by the end of the file, not read: "
                 "\"TP03,5.1,6.1,7.0,17000000\"\n"
                 "line 2: the track \"Log\" declares 2 points; 1 was kept",
       {"mark A 10.000000 20.000000", "track Log 1"}},
      {"positions that only start with a number",
       "WP05,0x1p5,20.0,0,\"Hex\"\r\nWP05,10.0,20.0abc,0,\"Tail\"\r\nWP05, 11.0 ,21.0,0,\"Blanks\"\r\n"
       "TX01,\"Note\",\"Notes\",1,0,0x1p5,20.0,\"Tide\",\"Arial\",13\r\n",
       heading + "line 1: a mark without a valid position: \"WP05,0x1p5,20.0,0,\"Hex\"\"\n"
                 "line 2: a mark without a valid position: \"WP05,10.0,20.0abc,0,\"Tail\"\"\n"
                 "line 4: not read: \"TX01,\"Note\",\"Notes\",1,0,0x1p5,20.0,\"Tide\",\"Arial\",13\"",
       {"mark Blanks 11.000000 21.000000"}},
      {"lines ended by a carriage return alone",
       "WP05,10.0,20.0,0,\"A\"\rWP05,11.0,21.0,0,\"B\"\r\rWP05,12.0,22.0,0,\"C\"\r\n", "",
       {"mark A 10.000000 20.000000", "mark B 11.000000 21.000000",
        "mark C 12.000000 22.000000"}},
      {"a record of hundreds of fields",
       "WP05,10.0,20.0,0,\"A\"" + [] {
         // 300 extra ",x" fields after the first five, giving the 305 fields named in the expected
         // message.
         std::string more;
         for (int i = 0; i < 300; ++i) more += ",x";
         return more;
       }() + "\r\nWP05,11.0,21.0,0,\"B\",\"\",\"\",0,0,\"B\",1,0,\"Marks\",0,#0000FF\r\n",
       heading + "line 1: a record of 305 fields; those after the first 15 were not read",
       {"mark A 10.000000 20.000000", "mark B 11.000000 21.000000"}},
      {"point counts that are plainly wrong",
       "WP05,10.0,20.0,0,\"A\",\"\",\"\",0,0,\"A\"\r\n"
       "WP05,10.1,20.1,0,\"B\",\"\",\"\",0,0,\"B\"\r\n"
       "RT01,\"Ferry\",\"Routes\",1,0,-5,0\r\nRP01,A\r\nRP01,B\r\n"
       "TK02,\"Log\",\"Tracks\",1,0,2147483647,0\r\n"
       "TP03,5.0,6.0,7.0,200,0,0,0,0\r\nTP03,5.1,6.1,7.0,300,0,0,0,0\r\n",
       heading + "line 3: the route \"Ferry\" declares -5 points; 2 were kept\n"
                 "line 6: the track \"Log\" declares 2147483647 points; 2 were kept",
       {"mark A 10.000000 20.000000", "mark B 10.100000 20.100000", "route Ferry 2",
        "track Log 2"}},
      {"a name of megabytes",
       "WP05,10.0,20.0,0,\"" + huge_name + "\"\r\n",
       heading + "line 1: a name of 3000000 bytes; its first 1024 were kept",
       {"mark " + huge_name.substr(0, 1024) + " 10.000000 20.000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites in.csv and reads it into the fixture's list.
    const ExchangeRead result = ReadBytes(c.bytes);
    EXPECT_EQ(result.error, c.error);
    std::vector<std::string> kept;
    // Each object read is turned into a short line, so a whole case is compared as one vector in
    // read order.
    for (const COstrelObject* object : read) {
      if (const auto* mark = dynamic_cast<const CObjWaypoint*>(object)) {
        kept.push_back(vd::os::FormatC("mark %s %.6f %.6f", mark->name.c_str(),
                                       mark->position.lat, mark->position.lon));
      } else if (const auto* route = dynamic_cast<const CObjRoute*>(object)) {
        kept.push_back("route " + route->name + " " + std::to_string(route->points().size()));
      } else if (const auto* track = dynamic_cast<const CObjTrack*>(object)) {
        kept.push_back("track " + track->name + " " + std::to_string(track->points().size()));
      } else {
        kept.push_back("note " + object->name);
      }
    }
    EXPECT_EQ(kept, c.kept);
    // The count returned must match the objects actually kept, neither more nor fewer.
    EXPECT_EQ(result.count, static_cast<int>(c.kept.size()));
    ReleaseAll(read);
  }
}

// The file's last line and its values at the edges of what is kept: a complete last record
// without a line end, a byte-order mark and the last valid time and height are read whole;
// a value cut by the end of the file, a time or height that cannot be kept and a NUL in a name
// are told with their line.
TEST_F(TaggedTextTest, EdgesOfTheFileAndOfItsValues) {
  const std::string path = dir.File("in.csv");
  const std::string heading = "Not all of " + path + " could be read:\n";
  // A track record that declares one point. The cases below add their own point lines after it.
  const std::string track = "TK02,\"Log\",\"Tracks\",1,0,1,0\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;               // after the heading; empty: read whole
    std::vector<std::string> kept;  // marks and track points, in order
  };
  // A complete last record needs no line end, but a quoted name left open at the end of the file
  // is refused. A final point line that stops after its time field is refused as possibly cut.
  // Times must fit 0..4294967295. Heights must be numbers within ±100000, and a blank height reads
  // as 0.0. The speed and heading fields are not checked, while an exact 0,0 position is refused.
  // After a byte-order mark, names are UTF-8, and each invalid byte becomes '?' with one message
  // giving the first.
  const Case cases[] = {
      {"a whole mark record as the last line, no line end",
       "WP05,10.0,20.0,0,\"A\"\r\nWP05,11.0,21.0,0,\"B\",\"\",\"\",0,0,\"B\",1,0,\"Marks\",0,#0000FF",
       "", {"mark A 10.000000 20.000000", "mark B 11.000000 21.000000"}},
      {"a short mark record closed by its name as the last line",
       "WP05,10.0,20.0,0,\"A\"", "", {"mark A 10.000000 20.000000"}},
      {"a whole track point as the last line",
       track + "TP03,5.0,6.0,7.0,1700000000,0.00,0.0,0,0", "",
       {"point 5.000000 6.000000 1700000000 7.0"}},
      {"a mark whose name the end of the file cuts",
       "WP05,10.0,20.0,0,\"A\"\r\nWP05,11.0,21.0,0,\"Bu",
       "line 2: a line cut off by the end of the file, not read: \"WP05,11.0,21.0,0,\"Bu\"",
       {"mark A 10.000000 20.000000"}},
      {"a time the end of the file may have cut", track + "TP03,5.0,6.0,7.0,17000000",
       "line 2: a line cut off by the end of the file, not read: \"TP03,5.0,6.0,7.0,17000000\"\n"
       "line 1: the track \"Log\" declares 1 points; 0 were kept",
       {}},
      {"a byte-order mark and UTF-8 names",
       "\xEF\xBB\xBFWP05,10.0,20.0,0,\"Caf\xC3\xA9\"\r\nWP05,11.0,21.0,0,\"B\"\r\n", "",
       {"mark Caf\xC3\xA9 10.000000 20.000000", "mark B 11.000000 21.000000"}},
      {"a NUL inside a name", std::string("WP05,10.0,20.0,0,\"A\0B\"\r\n", 24),
       "line 1: a NUL byte, read as '?': \"WP05,10.0,20.0,0,\"A?B\"\"",
       {"mark A?B 10.000000 20.000000"}},
      {"times that are no second from 1970 to 2106",
       track + "TP03,5.0,6.0,7.0,-1\r\nTP03,5.0,6.0,7.0,4294967296\r\nTP03,5.0,6.0,7.0,1e20\r\n",
       "line 2: a track point whose time is not a second from 1970 to 2106, not read: "
       "\"TP03,5.0,6.0,7.0,-1\"\n"
       "line 3: a track point whose time is not a second from 1970 to 2106, not read: "
       "\"TP03,5.0,6.0,7.0,4294967296\"\n"
       "line 4: a track point whose time is not a second from 1970 to 2106, not read: "
       "\"TP03,5.0,6.0,7.0,1e20\"\n"
       "line 1: the track \"Log\" declares 1 points; 0 were kept",
       {}},
      {"the first and last seconds kept, and one past 2038",
       "TK02,\"Log\",\"Tracks\",1,0,3,0\r\nTP03,5.0,6.0,7.0,0\r\nTP03,5.1,6.0,7.0,2147483648\r\n"
       "TP03,5.2,6.0,7.0,4294967295\r\n",
       "",
       {"point 5.000000 6.000000 0 7.0", "point 5.100000 6.000000 2147483648 7.0",
        "point 5.200000 6.000000 4294967295 7.0"}},
      {"heights further from sea level than any track goes",
       "TK02,\"Log\",\"Tracks\",1,0,1,0\r\nTP03,5.0,6.0,1e308,200\r\nTP03,5.0,6.0,-100000.5,300\r\n"
       "TP03,5.0,6.0,nan,400\r\n",
       "line 2: a track point whose height is no number within 100000 m of sea level, not read: "
       "\"TP03,5.0,6.0,1e308,200\"\n"
       "line 3: a track point whose height is no number within 100000 m of sea level, not read: "
       "\"TP03,5.0,6.0,-100000.5,300\"\n"
       "line 4: a track point whose height is no number within 100000 m of sea level, not read: "
       "\"TP03,5.0,6.0,nan,400\"\n"
       "line 1: the track \"Log\" declares 1 points; 0 were kept",
       {}},
      {"a track point at 0,0, which the format takes for no point",
       track + "TP03,0.000000,0.000000,7.0,200,0.00,0.0,0,0\r\n",
       "line 2: a track point at latitude 0, longitude 0, which this format takes for no point, "
       "not read: \"TP03,0.000000,0.000000,7.0,200,0.00,0.0,0,0\"\n"
       "line 1: the track \"Log\" declares 1 points; 0 were kept",
       {}},
      {"track points a hair from 0,0 on either axis",
       "TK02,\"Log\",\"Tracks\",1,0,2,0\r\nTP03,0.000001,0.000000,7.0,200\r\n"
       "TP03,0.000000,-0.000001,7.0,300\r\n",
       "",
       {"point 0.000001 0.000000 200 7.0", "point 0.000000 -0.000001 300 7.0"}},
      {"track point values that only start with a number",
       "TK02,\"Log\",\"Tracks\",1,0,1,0\r\nTP03,5.0,6.0x,7.0,200\r\nTP03,5.0,6.0,7.5m,200\r\n"
       "TP03,5.0,6.0,7.0,200.5\r\nTP03,5.0,6.0,7.0,200,0,0,120bpm,0\r\n"
       "TP03,5.0,6.0,7.0,200,0,0,70000,0\r\nTP03,5.0,6.0,7.0,200,0,0,120,0x10\r\n",
       "line 2: a track point without a valid position: \"TP03,5.0,6.0x,7.0,200\"\n"
       "line 3: a track point whose height is no number within 100000 m of sea level, not read: "
       "\"TP03,5.0,6.0,7.5m,200\"\n"
       "line 4: a track point whose time is not a second from 1970 to 2106, not read: "
       "\"TP03,5.0,6.0,7.0,200.5\"\n"
       "line 5: a track point whose heart rate or extra value is not a whole number from -32768 "
       "to 32767, not read: \"TP03,5.0,6.0,7.0,200,0,0,120bpm,0\"\n"
       "line 6: a track point whose heart rate or extra value is not a whole number from -32768 "
       "to 32767, not read: \"TP03,5.0,6.0,7.0,200,0,0,70000,0\"\n"
       "line 7: a track point whose heart rate or extra value is not a whole number from -32768 "
       "to 32767, not read: \"TP03,5.0,6.0,7.0,200,0,0,120,0x10\"\n"
       "line 1: the track \"Log\" declares 1 points; 0 were kept",
       {}},
      {"track points with blank values and what is not read",
       "TK02,\"Log\",\"Tracks\",1,0,2,0\r\nTP03,5.0,6.0,,200,fast,north,120,3\r\n"
       "TP03, 5.1 , 6.1 , 7.5 , 300 , 1.5 , 2.5 , 121 , 4 \r\n",
       "",
       {"point 5.000000 6.000000 200 0.0", "point 5.100000 6.100000 300 7.5"}},
      {"a byte-order mark and a byte that is not UTF-8",
       "\xEF\xBB\xBFWP05,10.0,20.0,0,\"Caf\xC3\xA9\"\r\nWP05,11.0,21.0,0,\"B\xE9\"\r\n",
       "line 2: bytes that are not UTF-8 in a file marked as UTF-8 (the first 0xE9); each was "
       "replaced by '?'",
       {"mark Caf\xC3\xA9 10.000000 20.000000", "mark B? 11.000000 21.000000"}},
      {"the highest and lowest heights kept",
       "TK02,\"Log\",\"Tracks\",1,0,2,0\r\nTP03,5.0,6.0,100000,200\r\nTP03,5.1,6.0,-100000,300\r\n",
       "",
       {"point 5.000000 6.000000 200 100000.0", "point 5.100000 6.000000 300 -100000.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ExchangeRead result = ReadBytes(c.bytes);
    // An empty expected error means the whole file was read; otherwise the heading is added in
    // front.
    EXPECT_EQ(result.error, c.error.empty() ? "" : heading + c.error);
    std::vector<std::string> kept;
    for (const COstrelObject* object : read) {
      if (const auto* mark = dynamic_cast<const CObjWaypoint*>(object)) {
        kept.push_back(vd::os::FormatC("mark %s %.6f %.6f", mark->name.c_str(),
                                       mark->position.lat, mark->position.lon));
      } else if (const auto* log = dynamic_cast<const CObjTrack*>(object)) {
        for (const CTrackpoint& p : log->points()) {
          // The time is printed through uint32_t, so seconds past 2147483647 show as their
          // unsigned value, e.g. 4294967295 rather than -1.
          kept.push_back(vd::os::FormatC("point %.6f %.6f %u %.1f", p.position.lat,
                                         p.position.lon, static_cast<uint32_t>(p.time),
                                         static_cast<double>(p.altitude)));
        }
      }
    }
    EXPECT_EQ(kept, c.kept);
    ReleaseAll(read);
  }

  // A point after 2038 goes out and comes back as the same second.
  CObjTrack* late = doc.Add(new CObjTrack);
  late->name = "Late";
  // 4000000000 does not fit int32_t; the cast stores it wrapped, and export must write it back as
  // the unsigned second.
  late->AddPoint(5.0, 6.0, static_cast<int32_t>(4000000000u), 7.0f, 0, 0);
  const std::string out = dir.File("late.csv");
  // The error pointer is left out here. The check that follows looks at the file's bytes instead.
  ASSERT_TRUE(ExportTextFile(out, {late}));
  EXPECT_NE(FileBytes(out).find(",4000000000,"), std::string::npos) << FileBytes(out);
  EXPECT_EQ(ReadTextFile(out, read, nullptr).error, "");
  const auto tracks = OfClass<CObjTrack>(read);
  ASSERT_EQ(tracks.size(), 1u);
  ASSERT_EQ(tracks[0]->points().size(), 1u);
  // The value read back is compared after the same cast to uint32_t, so it must be exactly the
  // second that was written.
  EXPECT_EQ(static_cast<uint32_t>(tracks[0]->points()[0].time), 4000000000u);
}

TEST_F(TaggedTextTest, TrainerHeaderHandsTheRestToOneTrack) {
  // A mark before the trainer header is read as a mark. Everything after the header is handed to
  // one track, so the later WP05 line makes no mark.
  const ExchangeRead result = ReadBytes(
      "WP05,10.0,20.0,0,\"Before\"\r\n"
      "[Timex Trainer Data File]\r\n"
      "description=Morning run^\r\n"
      "WP05,30.0,40.0,0,\"Trainer text, not a mark\"\r\n");
  // Two objects: the mark before the header and the track.
  EXPECT_EQ(result.count, 2);
  EXPECT_EQ(OfClass<CObjWaypoint>(read).size(), 1u);
  const auto tracks = OfClass<CObjTrack>(read);
  ASSERT_EQ(tracks.size(), 1u);
  // The track takes its name from the description line, without the trailing '^'.
  EXPECT_EQ(tracks[0]->name, "Morning run");
}

TEST_F(TaggedTextTest, FailuresNameThePathAndLeaveNothingBehind) {
  Mark("A", 1.0, 2.0);
  const std::string missing_folder = dir.File("no/such/folder/out.csv");
  std::string error;
  // The folder does not exist, so the file cannot be opened. Export fails and the message names
  // the path.
  EXPECT_FALSE(ExportTextFile(missing_folder, doc.objects, &error));
  EXPECT_EQ(error, "Failed to open export file: " + missing_folder);

  const std::string missing = dir.File("missing.csv");
  EXPECT_EQ(ReadTextFile(missing, read, nullptr).error, "Failed to open import file: " + missing);
  // A failed open adds nothing to the list.
  EXPECT_TRUE(read.empty());
  error.clear();
  // ImportTextFile reports the same failure through its error pointer and returns 0 objects.
  EXPECT_EQ(ImportTextFile(missing, doc, &error), 0);
  EXPECT_EQ(error, "Failed to open import file: " + missing);

  // A mark still being placed writes nothing, and the export says so, but the rest is saved.
  CObjWaypoint* placing = doc.Add(new CObjWaypoint);
  placing->name = "Placing";
  const std::string path = dir.File("partial.csv");
  // The export reports failure, yet the file is written with the other mark "A".
  EXPECT_FALSE(ExportTextFile(path, doc.objects, nullptr));
  EXPECT_NE(FileBytes(path).find("\"A\""), std::string::npos);
}

// A file of one long line moves the bar while it is read and converted, not only between lines;
// a stop in any phase reads nothing and says nothing.
TEST_F(TaggedTextTest, ProgressMovesThroughOneLongLineAndStopsAnywhere) {
  // 8 << 20 = 8388608 bytes of comment on one line, so progress has to be reported within a single
  // line.
  const std::string comment(8 << 20, 'c');
  const std::string path = dir.File("long.csv");
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, "WP05,10.0,20.0,0,\"Long\"," + comment + "\r\n"));
  std::vector<double> seen;  // fractions of the whole
  // The callback receives bytes done and the total. Returning true lets the read go on.
  const ExchangeRead whole = ReadTextFile(path, read, nullptr, [&](int64_t done, int64_t total) {
    seen.push_back(static_cast<double>(done) / static_cast<double>(total));
    return true;
  });
  EXPECT_EQ(whole.error, "");
  ASSERT_EQ(whole.count, 1);
  ASSERT_EQ(OfClass<CObjWaypoint>(read).size(), 1u);
  EXPECT_EQ(OfClass<CObjWaypoint>(read)[0]->comment, comment);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // At least 12 reports fall strictly between 0 and 0.67 of the whole, before the phase in which
  // the line is parsed.
  EXPECT_GE(std::count_if(seen.begin(), seen.end(), [](double f) { return f > 0 && f < 0.67; }),
            12)
      << "the bar moves before the line is taken apart";

  for (const double stop_at : {0.1, 0.5, 0.9}) {
    SCOPED_TRACE(stop_at);
    ObjectList part;
    const ExchangeRead stopped = ReadTextFile(path, part, nullptr, [&](int64_t done, int64_t total) {
      // Returns false once done reaches stop_at of the total, which cancels the read at that
      // point.
      return static_cast<double>(done) < stop_at * static_cast<double>(total);
    });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.error, "");
    // Stopping at 0.1 or 0.5 leaves part empty. At 0.9 the line has already been parsed, so part
    // holds the mark even though cancelled is set.
    EXPECT_EQ(part.empty(), stop_at < 0.66) << "the line is taken apart in the last phase";
    // part is local to the round and released here, since TearDown only releases read.
    ReleaseAll(part);
  }
}

TEST_F(TaggedTextTest, ImportIntoDocumentAppendsWithOneUndoStepAndTellsTheViews) {
  std::vector<vd::test::ChangeRecord> log;
  // Changes the document reports are recorded into this local log until it is detached below.
  doc.log = &log;
  const std::string path = dir.File("doc.csv");
  ASSERT_TRUE(vd::os::SaveFileAtomically(
      path, "WP05,10.0,20.0,0,\"One\"\r\nWP05,11.0,21.0,0,\"Two\"\r\n"));
  // The undo step before the import, so the test can check the import adds exactly one step.
  const int32_t step_before = CUndoRing::Program().undo_step();

  // Both marks are appended to the document, and their number is returned.
  EXPECT_EQ(ImportTextFile(path, doc), 2);
  ASSERT_EQ(doc.objects.size(), 2u);
  for (COstrelObject* object : doc.objects) {
    // Each imported object is held only by the document, belongs to it, and is stamped with the
    // single new undo step.
    EXPECT_EQ(object->ref_count(), 1);
    EXPECT_EQ(object->document(), &doc);
    EXPECT_EQ(object->undo_stamp, CUndoRing::Program().undo_step());
  }
  EXPECT_EQ(CUndoRing::Program().undo_step(), step_before + 1);
  ASSERT_FALSE(log.empty());
  // The last change the document reports must be the notice to its views.
  EXPECT_EQ(log.back(), (vd::test::ChangeRecord{vd::test::ChangeRecord::kViews, 0, nullptr}));
  // Detach the log before it goes out of scope, because doc is a fixture member that lives longer
  // than log.
  doc.log = nullptr;
}

}  // namespace
