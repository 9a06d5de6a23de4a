// AIS fields sent as "not available", or holding values the message tables reserve, as the
// targets show them: never as a number, never in a closest approach or an alarm, and a message
// that places no one makes no target. Each row's sentence is first read by an independent
// decoder (gpsdecode, unscaled, the two parts of type 24 apart), which must find the code in the field where the tables put it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/user_notification_manager.h"
#include "gps/instruments/ais_target_manager.h"
#include "gps/tests/ais_encoder.h"
#include "gps/tests/ais_fixtures.h"
#include "gps/tests/ais_peer.h"

namespace {

using vd::test::PayloadBuilder;

constexpr double kMetresPerDegree = 111'250.0;
constexpr double kOwnLat = 50.0, kOwnLon = -1.0;
// Every station sits 3 km north of the own vessel.
constexpr double kLat = kOwnLat + 3000.0 / kMetresPerDegree;
constexpr double kLon = kOwnLon;

// Position reports from the own vessel's north, coming at it at 12 knots unless a row says else.
struct Motion : vd::test::SentMotion {
  Motion() {
    lat = kLat;
    lon = kLon;
  }
};

PayloadBuilder Aircraft(uint32_t mmsi, const Motion& m, int64_t altitude) {
  return vd::test::SentAircraft(mmsi, m, altitude);
}

// Types 18 and 19 (19 with its name, ship type and dimensions).
PayloadBuilder ClassB(int type, uint32_t mmsi, const Motion& m, int64_t ship_type = 37,
                      int64_t bow = 8, int64_t stern = 4) {
  PayloadBuilder p = vd::test::SentClassB(mmsi, m);
  if (type == 18) return p;
  p.U(0, 6, 19).Text(143, "SPRAY", 20).U(263, 8, ship_type).U(271, 9, bow).U(280, 9, stern).U(289, 6, 2)
      .U(295, 6, 2);
  return p.Length(312);
}

struct Voyage {
  int64_t ship_type = 70, bow = 100, stern = 20;
  int64_t month = 6, day = 14, hour = 9, minute = 30;
  int64_t draught = 62;
};

PayloadBuilder StaticVoyage(uint32_t mmsi, const Voyage& v) {
  PayloadBuilder p;
  p.U(0, 6, 5).U(8, 30, mmsi).Text(70, "DABC", 7).Text(112, "NORDWIND", 20).U(232, 8, v.ship_type)
      .U(240, 9, v.bow).U(249, 9, v.stern).U(258, 6, 10).U(264, 6, 12).U(270, 4, 1)
      .U(274, 4, v.month).U(278, 5, v.day).U(283, 5, v.hour).U(288, 6, v.minute)
      .U(294, 8, v.draught).Text(302, "HAMBURG", 20).Length(424);
  return p;
}

PayloadBuilder AidToNavigation(uint32_t mmsi, const Motion& m, int64_t aid_type) {
  PayloadBuilder p;
  p.U(0, 6, 21).U(8, 30, mmsi).U(38, 5, aid_type).Text(43, "NAB TOWER", 20);
  vd::test::SentPlace(p, 164, m).U(219, 9, 5).U(228, 9, 5).U(237, 6, 5).U(243, 6, 5).Length(272);
  return p;
}

PayloadBuilder ClassBStatic(uint32_t mmsi, int64_t part, int64_t ship_type, int64_t bow,
                            int64_t stern) {
  PayloadBuilder p;
  p.U(0, 6, 24).U(8, 30, mmsi).U(38, 2, part);
  if (part == 0) return p.Text(40, "SPRAY", 20).Length(168);
  return p.U(40, 8, ship_type).Text(90, "MSPR", 7).U(132, 9, bow).U(141, 9, stern)
      .U(150, 6, 2).U(156, 6, 2).Length(168);
}

struct Alarms : UserNotificationManager::Notifier {
  Alarms() { UserNotificationManager::Instance().AddNotifier(this); }
  ~Alarms() override { UserNotificationManager::Instance().RemoveNotifier(this); }
  void OnRaise(uint32_t id, intptr_t, intptr_t) override { raised.push_back(id); }
  void OnAcknowledge(uint32_t) override {}
  std::vector<uint32_t> raised;
};

struct Row {
  const char* name;
  uint32_t mmsi;
  PayloadBuilder message;
  // Unscaled fields the independent decoder must find; empty: it must find no message.
  std::vector<std::pair<const char*, const char*>> peer;
  // The target's tooltip; none: no target at all.
  std::optional<std::string> tooltip;
  bool moving = false;  // a speed vector and a closest approach (and here an alarm)
  int heading = CAISTarget::kNoHeading;
};

std::vector<Row> Rows() {
  Motion no_speed;
  no_speed.speed = 1023;
  Motion no_course;
  no_course.course = 3600;
  no_course.heading = 511;
  Motion unused_course = no_course;
  unused_course.course = 4095;
  Motion no_heading;
  no_heading.heading = 511;
  Motion unused_heading;
  unused_heading.heading = 400;
  Motion no_turn;
  no_turn.turn = -128;
  Motion no_lat, no_lon, no_place, south_of_range, west_of_range;
  no_lat.lat = 91;
  no_lon.lon = 181;
  no_place.lat = 91;
  no_place.lon = 181;
  south_of_range.lat = -91;
  west_of_range.lon = -181;
  Motion aircraft;
  aircraft.speed = 150;  // whole knots
  Motion aircraft_blind = aircraft;
  aircraft_blind.speed = 1023;
  aircraft_blind.course = 3600;
  Voyage unknown_voyage{0, 0, 0, 0, 0, 24, 60, 0};
  Voyage reserved_type;
  reserved_type.ship_type = 5;
  Voyage unused_type;
  unused_type.ship_type = 150;
  Voyage month_only{70, 100, 20, 6, 0, 24, 60, 62};
  Voyage unused_eta{70, 100, 20, 13, 0, 31, 63, 62};

  const char* engine = "Under way using engine";
  std::vector<Row> rows;
  auto a = [&](const char* name, int type, uint32_t mmsi, const Motion& m,
               std::vector<std::pair<const char*, const char*>> peer, const char* speed_text,
               bool moving, int heading) {
    rows.push_back({name, mmsi, vd::test::SentClassA(type, mmsi, m), std::move(peer),
                    "MMSI:" + std::to_string(mmsi) + ", Class A\nSpeed:" + speed_text + ", " +
                        engine,
                    moving, heading});
  };
  // Every kind of class A report alike.
  for (int type : {1, 2, 3}) {
    const uint32_t base = 235100000 + type * 1000;
    a("all told", type, base + 1, Motion{}, {{"speed", "120"}}, "12.0 kts", true, 180);
    a("speed not available", type, base + 2, no_speed, {{"speed", "1023"}}, "n/a", false, 180);
    a("course not available", type, base + 3, no_course, {{"course", "3600"}, {"heading", "511"}},
      "12.0 kts", false, CAISTarget::kNoHeading);
    a("course beyond 360", type, base + 4, unused_course, {{"course", "4095"}}, "12.0 kts",
      false, CAISTarget::kNoHeading);
    a("heading not available: the course", type, base + 5, no_heading, {{"heading", "511"}},
      "12.0 kts", true, 180);
    a("heading beyond 359: the course", type, base + 6, unused_heading, {{"heading", "400"}},
      "12.0 kts", true, 180);
    a("rate of turn not available", type, base + 7, no_turn, {{"turn", "-128"}}, "12.0 kts",
      true, 180);
    for (const auto& [name, m, field, code] :
         {std::tuple{"latitude not available", no_lat, "lat", "54600000"},
          std::tuple{"longitude not available", no_lon, "lon", "108600000"},
          std::tuple{"position not available", no_place, "lat", "54600000"},
          std::tuple{"latitude south of -90", south_of_range, "lat", "-54600000"},
          std::tuple{"longitude west of -180", west_of_range, "lon", "-108600000"}}) {
      const uint32_t mmsi = base + 10 + static_cast<uint32_t>(rows.size() % 100);
      rows.push_back({name, mmsi, vd::test::SentClassA(type, mmsi, m), {{field, code}}, std::nullopt});
    }
  }
  rows.push_back({"aircraft at 150 knots", 111200001, Aircraft(111200001, aircraft, 300),
                  {{"speed", "150"}, {"alt", "300"}},
                  "MMSI:111200001, Aircraft\nSpeed:150.0 kts, ", true, CAISTarget::kNoHeading});
  rows.back().heading = 180;  // taken from the course
  // The top speed an aircraft can tell is "1022 knots or more": a speed all the same.
  Motion aircraft_fast = aircraft;
  aircraft_fast.speed = 1022;
  rows.push_back({"aircraft at 1022 knots or more", 111200004, Aircraft(111200004, aircraft_fast, 300),
                  {{"speed", "1022"}},
                  "MMSI:111200004, Aircraft\nSpeed:1022.0 kts, ", true, 180});
  rows.push_back({"aircraft without speed, course or altitude", 111200002,
                  Aircraft(111200002, aircraft_blind, 4095),
                  {{"speed", "1023"}, {"course", "3600"}, {"alt", "4095"}},
                  "MMSI:111200002, Aircraft\nSpeed:n/a, "});
  rows.push_back({"aircraft without a position", 111200003, Aircraft(111200003, no_place, 300),
                  {{"lat", "54600000"}, {"lon", "108600000"}}, std::nullopt});
  rows.push_back({"class B without speed, course or heading", 235300001,
                  ClassB(18, 235300001, [] {
                    Motion m;
                    m.speed = 1023;
                    m.course = 3600;
                    m.heading = 511;
                    return m;
                  }()),
                  {{"speed", "1023"}, {"course", "3600"}, {"heading", "511"}},
                  "MMSI:235300001, Class B\nSpeed:n/a, "});
  rows.push_back({"class B without a position", 235300002, ClassB(18, 235300002, no_lon),
                  {{"lon", "108600000"}}, std::nullopt});
  rows.push_back({"extended class B without type and length", 235300003,
                  ClassB(19, 235300003, no_speed, 0, 0, 0),
                  {{"speed", "1023"}, {"shiptype", "0"}, {"to_bow", "0"}, {"to_stern", "0"}},
                  "\"SPRAY\" Type:n/a, LOA:n/a\nClass B MMSI:235300003", false, 180});
  rows.push_back({"extended class B of a type out of the table", 235300004,
                  ClassB(19, 235300004, Motion{}, 200),
                  {{"shiptype", "200"}},
                  "\"SPRAY\" Type:n/a, LOA:12m\nClass B MMSI:235300004", true, 180});
  rows.push_back({"extended class B without a position", 235300005,
                  ClassB(19, 235300005, no_lat), {{"lat", "54600000"}}, std::nullopt});
  rows.push_back({"voyage data told", 235400001, StaticVoyage(235400001, Voyage{}),
                  {{"shiptype", "70"}, {"eta", "06-14T09:30Z"}},
                  "\"NORDWIND\" Type:70 LOA:120m\nCallsign:DABC, MMSI:235400001\n"
                  "Dest:HAMBURG, ETA:09:30 14/6"});
  rows.push_back({"voyage data not available", 235400002, StaticVoyage(235400002, unknown_voyage),
                  {{"shiptype", "0"}, {"to_bow", "0"}, {"to_stern", "0"},
                   {"eta", "00-00T24:60Z"}, {"draught", "0"}},
                  "\"NORDWIND\" Type:n/a LOA:n/a\nCallsign:DABC, MMSI:235400002\n"
                  "Dest:HAMBURG, ETA:n/a"});
  rows.push_back({"reserved ship type", 235400003, StaticVoyage(235400003, reserved_type),
                  {{"shiptype", "5"}},
                  "\"NORDWIND\" Type:n/a LOA:120m\nCallsign:DABC, MMSI:235400003\n"
                  "Dest:HAMBURG, ETA:09:30 14/6"});
  rows.push_back({"ship type out of the table", 235400004, StaticVoyage(235400004, unused_type),
                  {{"shiptype", "150"}},
                  "\"NORDWIND\" Type:n/a LOA:120m\nCallsign:DABC, MMSI:235400004\n"
                  "Dest:HAMBURG, ETA:09:30 14/6"});
  rows.push_back({"arrival month only", 235400005, StaticVoyage(235400005, month_only),
                  {{"eta", "06-00T24:60Z"}},
                  "\"NORDWIND\" Type:70 LOA:120m\nCallsign:DABC, MMSI:235400005\n"
                  "Dest:HAMBURG, ETA:--:-- --/6"});
  rows.push_back({"arrival out of every range", 235400006, StaticVoyage(235400006, unused_eta),
                  {{"eta", "13-00T31:63Z"}},
                  "\"NORDWIND\" Type:70 LOA:120m\nCallsign:DABC, MMSI:235400006\n"
                  "Dest:HAMBURG, ETA:n/a"});
  rows.push_back({"aid of no stated type", 992351001, AidToNavigation(992351001, Motion{}, 0),
                  {{"aid_type", "0"}},
                  "\"NAB TOWER\" Aid to Navigation, Type:n/a, MMSI:992351001"});
  rows.push_back({"aid without a position", 992351002, AidToNavigation(992351002, no_place, 3),
                  {{"lat", "54600000"}, {"lon", "108600000"}}, std::nullopt});
  rows.push_back({"class B static without type and length", 235500001,
                  ClassBStatic(235500001, 1, 0, 0, 0),
                  {{"shiptype", "0"}, {"to_bow", "0"}, {"to_stern", "0"}},
                  "Call:MSPR\nType:n/a LOA:n/a MMSI:235500001"});
  rows.push_back({"class B static of a reserved part", 235500002,
                  ClassBStatic(235500002, 2, 37, 8, 4), {}, std::nullopt});
  rows.push_back({"class B static of the other reserved part", 235500003,
                  ClassBStatic(235500003, 3, 37, 8, 4), {}, std::nullopt});
  return rows;
}

class AisTargetValues : public ::testing::Test {
 protected:
  void SetUp() override {
    manager().Clear();
    CNEMA_AIS::ClearOpenFragments();
    CAISTargetManager::Settings().alarm_beep = true;
    CAISTargetManager::Settings().alarm_distance = 500.0f;
    CAISTargetManager::Settings().cpa_classB_distance = 500.0f;
    CAISTargetManager::Settings().alarm_time = 600.0f;
  }
  void TearDown() override { manager().Clear(); }
  static CAISTargetManager& manager() { return CAISTargetManager::Instance(); }
  // The own vessel lying still at (kOwnLat, kOwnLon).
  static void Own() {
    CDataGPSPosition fix;
    fix.valid = true;
    fix.latitude = kOwnLat;
    fix.longitude = kOwnLon;
    fix.motion.course = 0.0f;
    fix.motion.speed = 0.0f;
    Listener<CDataGPSPosition>::Fire(fix);
  }
};

TEST_F(AisTargetValues, FieldsNotAvailableAreNeverNumbers) {
  if (!vd::test::AisPeerInstalled()) GTEST_SKIP() << "gpsdecode is not installed";
  Alarms alarms;
  Own();
  for (const Row& row : Rows()) {
    SCOPED_TRACE(std::to_string(row.mmsi) + " " + row.name);
    const std::vector<std::string> sentences = vd::test::AivdmSentences(row.message, "1");
    const std::vector<std::string> peer = vd::test::AisPeerDecode(sentences, "-s -u -j");
    if (row.peer.empty()) {
      EXPECT_TRUE(peer.empty()) << peer.front();
    } else {
      ASSERT_EQ(peer.size(), 1u);
      EXPECT_EQ(vd::test::JsonInt(peer[0], "mmsi"), row.mmsi);
      for (const auto& [field, code] : row.peer) {
        EXPECT_EQ(vd::test::JsonMember(peer[0], field), code) << field << " in " << peer[0];
      }
    }

    CNEMA_AIS::VDM vdm(&CNEMA_AIS::VDM::Type);
    bool complete = false;
    for (const std::string& sentence : sentences) complete = vdm.Parse(sentence.c_str());
    if (complete) Listener<CNEMA_AIS::VDM>::Fire(vdm);
    const CAISTarget* target = manager().Find(row.mmsi);
    if (!row.tooltip) {
      EXPECT_EQ(target, nullptr);
      continue;
    }
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->Tooltip(), *row.tooltip);
    EXPECT_EQ(target->heading, row.heading);
    const bool alarmed = std::count(alarms.raised.begin(), alarms.raised.end(), row.mmsi) > 0;
    if (!target->valid) {  // static data only
      EXPECT_FALSE(alarmed);
      continue;
    }
    EXPECT_EQ(target->motion.source_kind != CDataSpeedDirection::kNone, row.moving);
    EXPECT_EQ(target->tcpa > 0.0, row.moving) << target->tcpa;
    EXPECT_EQ(target->alarm_active, row.moving);
    EXPECT_EQ(alarmed, row.moving);
    if (!row.moving) { EXPECT_EQ(target->cpa, 1e10); }
  }
}

// The own transponder tells the own motion. A course "not available" with a speed is handed on
// as no course: the own velocity is then unknown, so a target coming head on gets no closest
// approach and no alarm; the same report with its course told gets both.
TEST_F(AisTargetValues, OwnTransponderCourseNotAvailableIsNoCourse) {
  if (!vd::test::AisPeerInstalled()) GTEST_SKIP() << "gpsdecode is not installed";
  // The own fixes the transponder's reports are handed on as.
  struct OwnFixes : Listener<CDataGPSPosition> {
    void OnEvent(CDataGPSPosition& fix) override { courses.push_back(fix.motion.course); }
    std::vector<float> courses;
  };
  struct Case {
    int64_t course;
    const char* peer_course;
    bool approach_known;
  };
  const Case cases[] = {{3600, "3600", false}, {0, "0", true}};
  uint32_t mmsi = 235600001;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer_course);
    manager().Clear();
    Alarms alarms;
    Motion own;
    own.lat = kOwnLat;
    own.lon = kOwnLon;
    own.course = c.course;  // at 12 knots
    own.heading = 511;
    const auto [payload, fill] = vd::test::SentClassA(1, 235699999, own).Armour();
    const std::string sentence = vd::test::Sentence("VDO", 1, 1, "", payload, fill);
    const std::vector<std::string> peer = vd::test::AisPeerDecode({sentence}, "-s -u -j");
    ASSERT_EQ(peer.size(), 1u);
    EXPECT_EQ(vd::test::JsonMember(peer[0], "course"), c.peer_course) << peer[0];
    EXPECT_EQ(vd::test::JsonMember(peer[0], "speed"), "120") << peer[0];

    CNEMA_AIS::VDO vdo(&CNEMA_AIS::VDO::Type);
    ASSERT_TRUE(vdo.Parse(sentence.c_str()));
    OwnFixes fixes;
    Listener<CNEMA_AIS::VDO>::Fire(vdo);
    ASSERT_EQ(fixes.courses.size(), 1u);
    // A course below 0 is none.
    EXPECT_EQ(fixes.courses[0] >= 0.0f, c.approach_known) << fixes.courses[0];
    const Motion head_on;  // 3 km north, coming south at 12 knots
    const std::string report = vd::test::AivdmSentences(vd::test::SentClassA(1, ++mmsi, head_on), "1").front();
    CNEMA_AIS::VDM vdm(&CNEMA_AIS::VDM::Type);
    ASSERT_TRUE(vdm.Parse(report.c_str()));
    Listener<CNEMA_AIS::VDM>::Fire(vdm);
    const CAISTarget* target = manager().Find(mmsi);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->tcpa > 0.0, c.approach_known) << target->tcpa;
    EXPECT_EQ(target->alarm_active, c.approach_known);
    if (!c.approach_known) { EXPECT_EQ(target->cpa, 1e10); }
  }
}

}  // namespace

namespace {

// A class B static report part B. An auxiliary craft (a tender, MMSI 98xxxxxxx) sends its
// mother ship's MMSI where other stations send their dimensions; read as dimensions, the
// mother ship's number became a length taken off the tender's closest approach, and a tender
// passing well clear raised the collision alarm. Each row's part B is first read by the
// independent decoder; then the station passes 702 m east of the own vessel (the class B alarm
// distance being 500 m): a 278 m vessel alarms, a tender of no stated length does not. The
// MMSIs either side of the auxiliary range are ordinary stations with dimensions.
TEST_F(AisTargetValues, AnAuxiliaryCraftSendsItsMotherShipNotItsLength) {
  if (!vd::test::AisPeerInstalled()) GTEST_SKIP() << "gpsdecode is not installed";
  constexpr uint32_t kMotherShip = 235012345;
  struct Case {
    uint32_t mmsi;
    bool auxiliary;
  };
  const Case cases[] = {
      {982350001, true}, {980000000, true}, {989999999, true},
      {235500010, false}, {979999999, false}, {990000000, false},
  };
  Own();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mmsi);
    Alarms alarms;
    PayloadBuilder part_b;
    part_b.U(0, 6, 24).U(8, 30, c.mmsi).U(38, 2, 1).U(40, 8, 37).Text(90, "MSPR", 7);
    if (c.auxiliary)
      part_b.U(132, 30, kMotherShip);
    else
      part_b.U(132, 9, 150).U(141, 9, 128).U(150, 6, 10).U(156, 6, 10);
    part_b.Length(168);
    const std::vector<std::string> sentences = vd::test::AivdmSentences(part_b, "");
    const std::vector<std::string> peer = vd::test::AisPeerDecode(sentences, "-s -u -j");
    ASSERT_EQ(peer.size(), 1u);
    if (c.auxiliary) {
      EXPECT_EQ(vd::test::JsonInt(peer[0], "mothership_mmsi"), kMotherShip);
    } else {
      EXPECT_EQ(vd::test::JsonInt(peer[0], "to_bow"), 150);
      EXPECT_EQ(vd::test::JsonInt(peer[0], "to_stern"), 128);
    }
    CNEMA_AIS::VDM vdm(&CNEMA_AIS::VDM::Type);
    ASSERT_TRUE(vdm.Parse(sentences[0].c_str()));
    vd::test::ExpectSameAsPeer(vdm.message, peer[0]);
    Listener<CNEMA_AIS::VDM>::Fire(vdm);

    // 3 km north and 702 m east, coming south at 12 knots.
    Motion passing;
    passing.lon = kOwnLon + 702.0 / (kMetresPerDegree * std::cos(kOwnLat * std::numbers::pi / 180));
    CNEMA_AIS::VDM report(&CNEMA_AIS::VDM::Type);
    ASSERT_TRUE(report.Parse(
        vd::test::AivdmSentences(vd::test::SentClassB(c.mmsi, passing), "")[0].c_str()));
    Listener<CNEMA_AIS::VDM>::Fire(report);
    const CAISTarget* target = manager().Find(c.mmsi);
    ASSERT_NE(target, nullptr);
    const std::string length = c.auxiliary ? "n/a" : "278m";
    EXPECT_EQ(target->Tooltip(),
              "Call:MSPR\nType:37 LOA:" + length + " MMSI:" + std::to_string(c.mmsi));
    EXPECT_GT(target->tcpa, 0.0);
    EXPECT_NEAR(target->cpa, c.auxiliary ? 702.0 : 702.0 - 278.0, 10.0);
    EXPECT_EQ(target->alarm_active, !c.auxiliary);
    EXPECT_EQ(std::count(alarms.raised.begin(), alarms.raised.end(), c.mmsi), c.auxiliary ? 0 : 1);
  }
}

}  // namespace
