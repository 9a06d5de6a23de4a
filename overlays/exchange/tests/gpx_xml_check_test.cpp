// The well-formedness test: documents other programs write pass; broken ones are named with
// the line and column of the fault.
#include "overlays/exchange/gpx_xml_check.h"

#include <gtest/gtest.h>

#include <string>

#include "core/xml_document.h"

namespace {

// Each document holds a form a strict reader could refuse: a UTF-8 order mark, a declaration, a
// comment holding '->', blanks around '=', an internal entity with character references, CDATA,
// prefixed tags, line breaks inside tags, and coordinates on the bounds or padded with blanks.
TEST(XmlCheck, AcceptsWellFormedDocuments) {
  // The prefixed attribute lat:x="999" is not checked as a latitude, so its value passes.
  const char* const documents[] = {
      "<gpx/>",
      "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n<!-- a -> b --><gpx a='1' b = "
      "\"&lt;x&gt;\">"
      "<wpt lat=\"1\"\tlon=\"2\" /></gpx>\n<!-- after -->\n",
      "<!DOCTYPE gpx [ <!ENTITY e \"x\"> ]><gpx>&e; &#65; &#x41; caf\xC3\xA9</gpx>",
      "<a><![CDATA[ <not> & a tag ]]><b:c xmlns:b=\"u\">t</b:c><?pi data?></a>",
      "<a\n>\n</a\n>",
      "<gpx><wpt lat=\"-90\" lon=\"180.0\"/><trkpt lat=' 90 ' lon='-180'/></gpx>",
      "<a><tcx:LatitudeDegrees>\n -12.5 </tcx:LatitudeDegrees><b lat:x=\"999\"/></a>",
  };
  // An empty string is the checker's answer for no fault.
  for (const char* document : documents) EXPECT_EQ(CheckXmlWellFormed(document), "") << document;
}

// Columns count from 1 and mark where the fault begins: in "<gpx><trk></gpx>" the five bytes of
// <gpx> and five of <trk> put </gpx> at column 11. A fault at the end of input sits just past the
// last byte, so the 13 bytes of <gpx lat="1/> give column 14.
TEST(XmlCheck, NamesTheFaultAndWhere) {
  struct Case {
    const char* document;
    // Only the start of the message; more may follow it.
    const char* error;
  };
  const Case cases[] = {
      {"<gpx><trk>\n<name>x</name>\n", "line 3, column 1: the file ends before <trk> is closed"},
      {"<gpx><trk></gpx>", "line 1, column 11: closing tag </gpx> where </trk> was expected"},
      {"<gpx>\n  Fish & Chips</gpx>", "line 2, column 8: '&' that starts no entity reference"},
      {"<gpx>a < b</gpx>", "line 1, column 8: '<' that starts no tag"},
      {"<gpx lat=1/>", "line 1, column 10: attribute value without quotes"},
      {"<gpx lat=\"1/>", "line 1, column 14: unterminated attribute value"},
      {"<gpx lat=\"<\"/>", "line 1, column 11: '<' inside an attribute value"},
      {"<gpx lat/>", "line 1, column 9: attribute without '='"},
      {"<gpx a=\"1\"b=\"2\"/>", "line 1, column 11: attributes must be separated by blanks"},
      {"<gpx/><gpx/>", "line 1, column 7: a second root element <gpx>"},
      {"<gpx/>text", "line 1, column 7: text outside the root element"},
      {"<gpx><!-- open", "line 1, column 6: unterminated comment"},
      {"<gpx><![CDATA[ open", "line 1, column 6: unterminated CDATA section"},
      {"</gpx>", "line 1, column 1: closing tag </gpx> without an open element"},
      {"<gpx", "line 1, column 5: the file ends inside the tag <gpx>"},
      {"", "line 1, column 1: no root element"},
      {"<?xml version=\"1.0\"?>\n", "line 2, column 1: no root element"},
      // Positions off the globe, with the line that holds them.
      {"<gpx>\n<trk><trkseg><trkpt lat=\"500003\" lon=\"2\"/>",
       "line 2, column 21: latitude 500003 is outside -90..90"},
      {"<gpx><wpt lat=\"1\" lon=\"-180.5\"/></gpx>",
       "line 1, column 19: longitude -180.5 is outside -180..180"},
      {"<loc><coord lat=\"north\" lon=\"2\"/></loc>",
       "line 1, column 13: latitude \"north\" is not a number"},
      {"<a>\n<LongitudeDegrees>1e3</LongitudeDegrees></a>",
       "line 2, column 19: longitude 1e3 is outside -180..180"},
  };
  for (const Case& c : cases) {
    const std::string error = CheckXmlWellFormed(c.document);
    EXPECT_TRUE(error.starts_with(c.error)) << c.document << "\n" << error;
  }
}

// A file saved in UTF-16 is named as such rather than reported as broken XML.
TEST(XmlCheck, TellsAUtf16FileFromABrokenOne) {
  // Lengths are given because the zero bytes would end a plain literal: a two-byte order mark plus
  // six two-byte characters is 14. The third file has no order mark and is known by its zero bytes
  // alone.
  const std::string files[] = {std::string("\xFF\xFE<\0g\0p\0x\0/\0>\0", 14),
                               std::string("\xFE\xFF\0<\0g\0p\0x\0/\0>", 14),
                               std::string("<\0g\0p\0x\0/\0>\0", 12)};
  for (const std::string& file : files) {
    EXPECT_EQ(CheckXmlWellFormed(file),
              "line 1, column 1: the file is written in UTF-16, which this reader does not take; "
              "save it as UTF-8");
  }
  EXPECT_EQ(CheckXmlWellFormed("\xEF\xBB\xBF<gpx/>"), "");
  // Files of other kinds are named as not XML, wherever their zero bytes are.
  const struct {
    std::string bytes;
    // Where the first byte that is neither blank nor an order mark stands.
    const char* where;
  } others[] = {{std::string("\x02\0\xFF\xFF\x01\0\x0C\0CObjWaypoint", 20), "line 1, column 1"},
                {std::string("\0\x02\0\0", 4), "line 1, column 1"},
                {"\xEF\xBB\xBF\n  WP05,1,2", "line 2, column 3"}};
  for (const auto& other : others) {
    EXPECT_EQ(CheckXmlWellFormed(other.bytes),
              std::string(other.where) + ": this is not an XML file: it does not begin with '<'");
  }
  EXPECT_EQ(CheckXmlWellFormed(" \r\n\t<gpx/>"), "");
}

// What the tree reader would cut or drop is refused rather than read in part.
TEST(XmlCheck, RefusesWhatTheReaderWouldCut) {
  // One byte over the limit; the next check shows that exactly kXmlMaxRun bytes pass.
  const std::string long_text(kXmlMaxRun + 1, 'x');
  EXPECT_EQ(CheckXmlWellFormed("<gpx><desc>" + std::string(kXmlMaxRun, 'x') + "</desc></gpx>"),
            "");
  // A run is placed where it begins: "<gpx><desc>" is 11 bytes, so the text starts at column 12.
  EXPECT_EQ(CheckXmlWellFormed("<gpx><desc>" + long_text + "</desc></gpx>"),
            "line 1, column 12: a text longer than 100000 bytes");
  EXPECT_EQ(CheckXmlWellFormed("<gpx>\n<desc><![CDATA[" + long_text + "]]></desc></gpx>"),
            "line 2, column 7: a CDATA section longer than 100000 bytes");
  // The attribute value counts toward the whole tag, which is placed at its '<', column 6.
  EXPECT_EQ(CheckXmlWellFormed("<gpx><wpt name=\"" + long_text + "\"/></gpx>"),
            "line 1, column 6: a tag longer than 100000 bytes");
  std::string deep;
  // kXmlMaxDepth + 1 unclosed three-byte <a> tags: with the 256 levels the message names, the
  // 257th starts at 3 × 256 + 1 = 769, and only the depth fault is returned, not the unclosed
  // file.
  for (size_t i = 0; i <= kXmlMaxDepth; ++i) deep += "<a>";
  EXPECT_EQ(CheckXmlWellFormed(deep),
            "line 1, column 769: elements nested deeper than 256 levels");
}

}  // namespace
