// The tests' AIS encoder and the decoder's fixtures against an independent decoder
// (gpsdecode): what the end-to-end AIS tests feed the program is what a real transponder would
// have sent, and the fields the decoder is checked against are the peer's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gps/tests/ais_encoder.h"
#include "gps/tests/ais_fixtures.h"
#include "gps/tests/ais_peer.h"

namespace {

using vd::test::AisPeerDecode;
using vd::test::AisPeerInstalled;

// The value of "key" in a flat JSON object: the number or the text between quotes.
std::optional<std::string> Field(const std::string& json, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  const size_t at = json.find(tag);
  if (at == std::string::npos) return std::nullopt;
  size_t start = at + tag.size();
  if (json[start] == '"') {
    const size_t end = json.find('"', start + 1);
    return json.substr(start + 1, end - start - 1);
  }
  const size_t end = json.find_first_of(",}", start);
  return json.substr(start, end - start);
}

double Number(const std::string& json, const std::string& key) {
  const std::optional<std::string> value = Field(json, key);
  return value ? std::strtod(value->c_str(), nullptr) : std::nan("");
}

TEST(AisEncoderPeer, PositionReportsDecodeAsSent) {
  if (!AisPeerInstalled()) GTEST_SKIP() << "gpsdecode is not installed";
  struct Case {
    uint32_t mmsi;
    double lat, lon, knots, course;
    int heading;
  };
  const Case cases[] = {
      {235012345, 50.25, -1.5, 12.3, 270.5, 270},
      {244000001, -33.91, 151.2, 0.0, 0.0, 511},
      {211000042, 0.0001, -0.0002, 45.6, 359.9, 359},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> json = AisPeerDecode(vd::test::AivdmSentences(
        vd::test::PositionReport(c.mmsi, c.lat, c.lon, c.knots, c.course, c.heading), ""));
    ASSERT_EQ(json.size(), 1u) << c.mmsi;
    SCOPED_TRACE(json[0]);
    EXPECT_EQ(Number(json[0], "type"), 1);
    EXPECT_EQ(Number(json[0], "mmsi"), c.mmsi);
    EXPECT_NEAR(Number(json[0], "lat"), c.lat, 1e-6) << c.mmsi;
    EXPECT_NEAR(Number(json[0], "lon"), c.lon, 1e-6) << c.mmsi;
    EXPECT_NEAR(Number(json[0], "speed"), c.knots, 1e-9) << c.mmsi;
    EXPECT_NEAR(Number(json[0], "course"), c.course, 1e-9) << c.mmsi;
    EXPECT_EQ(Number(json[0], "heading"), c.heading) << c.mmsi;
  }
}

TEST(AisEncoderPeer, StaticDataAcrossTwoSentencesDecodesAsSent) {
  if (!AisPeerInstalled()) GTEST_SKIP() << "gpsdecode is not installed";
  const std::vector<std::string> sentences = vd::test::AivdmSentences(
      vd::test::StaticData(211000042, "DABC", "NORDWIND", 70, "HAMBURG"), "3");
  ASSERT_EQ(sentences.size(), 2u);
  const std::vector<std::string> json = AisPeerDecode(sentences);
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(Number(json[0], "type"), 5);
  EXPECT_EQ(Number(json[0], "mmsi"), 211000042);
  EXPECT_EQ(Field(json[0], "callsign"), "DABC");
  EXPECT_EQ(Field(json[0], "shipname"), "NORDWIND");
  EXPECT_EQ(Field(json[0], "destination"), "HAMBURG");
  EXPECT_EQ(Number(json[0], "shiptype"), 70);
}

// The fixtures hold what gpsdecode finds in their sentences today, and the decoder agrees with
// what it finds.
TEST(AisDecoderPeer, FixturesAreTheIndependentDecodersFields) {
  if (!AisPeerInstalled()) GTEST_SKIP() << "gpsdecode is not installed";
  const std::vector<vd::test::AisFixture> fixtures = vd::test::AisFixtures();
  std::vector<std::string> sentences;
  for (const vd::test::AisFixture& fixture : fixtures) {
    sentences.insert(sentences.end(), fixture.sentences.begin(), fixture.sentences.end());
  }
  const std::vector<std::string> json = AisPeerDecode(sentences, "-s -u -j");
  ASSERT_EQ(json.size(), fixtures.size());
  CNEMA_AIS::ClearOpenFragments();
  for (size_t i = 0; i < fixtures.size(); ++i) {
    EXPECT_EQ(json[i], fixtures[i].json);
    CNEMA_AIS::VDM vdm(&CNEMA_AIS::VDM::Type);
    bool complete = false;
    for (const std::string& sentence : fixtures[i].sentences) complete = vdm.Parse(sentence.c_str());
    ASSERT_TRUE(complete) << fixtures[i].sentences.back();
    vd::test::ExpectSameAsPeer(vdm.message, json[i]);
  }
}

}  // namespace

namespace {

// Fragments of a message of three sentences as receivers pass them on: repeated word for word,
// lost, out of turn, with single-sentence messages between. Each row is a string of lines: '1'
// to '3' the fragments, 'p' a position report of one sentence on the other channel (the
// independent decoder joins one message a channel and drops it for any other sentence there,
// where ours keeps messages apart by their sequential ids). What the independent decoder makes
// of the row's lines is what the decoder must make of them, message for message.
TEST(AisDecoderPeer, RepeatedMissingAndReorderedFragments) {
  if (!AisPeerInstalled()) GTEST_SKIP() << "gpsdecode is not installed";
  const std::vector<std::string> fragments = vd::test::AivdmSentences(
      vd::test::StaticData(211000042, "DABC", "NORDWIND", 70, "HAMBURG"), "3", 25);
  ASSERT_EQ(fragments.size(), 3u);
  const std::string report = vd::test::AivdmSentences(
      vd::test::PositionReport(235012345, 50.25, -1.5, 12.3, 270.5, 270), "", 60, "B")[0];
  struct Row {
    const char* name;
    const char* lines;
    size_t messages;
  };
  const Row rows[] = {
      {"in turn", "123", 1},
      {"the second repeated", "1223", 1},
      {"the first repeated", "1123", 1},
      {"the last repeated", "1233", 1},
      {"the second three times", "12223", 1},
      {"every one repeated", "112233", 1},
      {"repeated with reports between", "1p2p23", 3},
      {"a report repeated", "pp", 2},
      {"the second lost", "13", 0},
      {"the first lost", "23", 0},
      {"the last lost", "12", 0},
      {"the first two swapped", "213", 0},
      {"the last two swapped", "132", 0},
      {"the last first", "312", 0},
      {"the last early, then all in turn", "1323", 1},
      {"started again", "12123", 1},
      {"twice whole", "123123", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.lines);
    std::vector<std::string> lines;
    for (const char* c = row.lines; *c != '\0'; ++c) {
      lines.push_back(*c == 'p' ? report : fragments[static_cast<size_t>(*c - '1')]);
    }
    const std::vector<std::string> peer = AisPeerDecode(lines, "-u -j");
    EXPECT_EQ(peer.size(), row.messages) << "the independent decoder";
    CNEMA_AIS::ClearOpenFragments();
    std::vector<CNEMA_AIS::Message> ours;
    for (const std::string& line : lines) {
      CNEMA_AIS::VDM vdm(&CNEMA_AIS::VDM::Type);
      if (vdm.Parse(line.c_str())) ours.push_back(vdm.message);
    }
    ASSERT_EQ(ours.size(), peer.size());
    for (size_t i = 0; i < ours.size(); ++i) vd::test::ExpectSameAsPeer(ours[i], peer[i]);
  }
}

}  // namespace
