// AIS targets: made from received messages, closest approach against the own motion with the
// collision alarm, and contact lost then gone.
#include "gps/instruments/ais_target_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "app/user_notification_manager.h"

namespace {

constexpr double kMetresPerDegree = 111'250.0;

struct Alarms : UserNotificationManager::Notifier {
  Alarms() { UserNotificationManager::Instance().AddNotifier(this); }
  ~Alarms() override { UserNotificationManager::Instance().RemoveNotifier(this); }
  void OnRaise(uint32_t id, intptr_t caption, intptr_t) override {
    raised.push_back(id);
    captions.push_back(reinterpret_cast<const char*>(caption));
  }
  void OnAcknowledge(uint32_t id) override { acknowledged.push_back(id); }
  std::vector<uint32_t> raised, acknowledged;
  std::vector<std::string> captions;
};

class AisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager().Clear();
    manager().SetClock([this] { return now; });
    CAISTargetManager::Persistant& s = CAISTargetManager::Settings();
    s.alarm_distance = 500.0f;
    s.cpa_classB_distance = 500.0f;
    s.alarm_time = 600.0f;
    s.min_closing_velocity_knots = 0.5f;
    s.alarm_beep = true;
  }
  void TearDown() override {
    manager().Clear();
    manager().SetClock(nullptr);
  }
  static CAISTargetManager& manager() { return CAISTargetManager::Instance(); }

  // A class A or B position report `north` metres north of (50, -1), moving at `knots` on
  // `course`.
  void Report(uint32_t mmsi, double north, double knots, double course, int type = 1) {
    CNEMA_AIS::VDM vdm(&CNEMA_AIS::VDM::Type);
    vdm.message.type = type;
    vdm.message.mmsi = mmsi;
    vdm.message.nav_status = 0;
    vdm.message.latitude = 50.0 + north / kMetresPerDegree;
    vdm.message.longitude = -1.0;
    vdm.message.speed_knots = knots;
    vdm.message.course = course;
    vdm.message.heading = static_cast<int>(course);
    vdm.message.name = "";
    Listener<CNEMA_AIS::VDM>::Fire(vdm);
  }
  void Own(double knots, double course) {
    CDataGPSPosition fix;
    fix.valid = true;
    fix.latitude = 50.0;
    fix.longitude = -1.0;
    fix.motion.source_kind = CDataSpeedDirection::kGround;
    fix.motion.speed = static_cast<float>(knots);
    fix.motion.course = static_cast<float>(course);
    Listener<CDataGPSPosition>::Fire(fix);
  }

  double now = 1'700'000'000.0;
};

TEST_F(AisTest, HeadOnTargetAlarmsAndParallelOneDoesNot) {
  Alarms alarms;
  Own(5.0, 0.0);
  Report(235000001, 1500.0, 5.0, 180.0);  // head on, 1.5 km ahead, closing at 10 knots
  Report(235000002, 300.0, 5.0, 0.0);     // alongside course, same speed
  Own(5.0, 0.0);
  const CAISTarget* head_on = manager().Find(235000001);
  ASSERT_NE(head_on, nullptr);
  EXPECT_EQ(head_on->kind_text, "Class A");
  EXPECT_NEAR(head_on->tcpa, 1500.0 / (10 * 0.5144445), 1.0);
  EXPECT_NEAR(head_on->cpa, 0.0, 1.0);
  EXPECT_TRUE(head_on->alarm_active);
  const CAISTarget* parallel = manager().Find(235000002);
  ASSERT_NE(parallel, nullptr);
  EXPECT_FALSE(parallel->alarm_active);
  ASSERT_FALSE(alarms.raised.empty());
  EXPECT_EQ(alarms.raised.back(), 235000001u);
  EXPECT_EQ(alarms.captions.back(), "AIS collision alert, Unknown name");
}

TEST_F(AisTest, ClassBUsesItsOwnDistance) {
  CAISTargetManager::Settings().alarm_distance = 100.0f;
  CAISTargetManager::Settings().cpa_classB_distance = 1000.0f;
  Own(0.0, 0.0);
  // Passing 500 m to the side: CPA 500 m, between the two distances.
  CNEMA_AIS::VDM vdm(&CNEMA_AIS::VDM::Type);
  for (int type : {1, 18}) {
    vdm.message = {};
    vdm.message.type = type;
    vdm.message.mmsi = 235000010 + type;
    vdm.message.latitude = 50.0 + 2000.0 / kMetresPerDegree;
    vdm.message.longitude = -1.0 + 500.0 / (kMetresPerDegree * std::cos(50.0 * std::numbers::pi / 180));
    vdm.message.speed_knots = 10.0;
    vdm.message.course = 180.0;
    Listener<CNEMA_AIS::VDM>::Fire(vdm);
  }
  Own(0.0, 0.0);
  EXPECT_FALSE(manager().Find(235000011)->alarm_active);  // class A: 500 m is beyond 100 m
  EXPECT_TRUE(manager().Find(235000028)->alarm_active);   // class B: within 1000 m
}

TEST_F(AisTest, SilentTargetsLoseContactThenGo) {
  Alarms alarms;
  Own(5.0, 0.0);
  Report(235000003, 1500.0, 5.0, 180.0);
  Own(5.0, 0.0);
  ASSERT_TRUE(manager().Find(235000003)->alarm_active);
  now += 400;
  manager().CheckContacts();
  const CAISTarget* target = manager().Find(235000003);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->kind_text, "Lost contact");
  EXPECT_FALSE(target->alarm_active);
  EXPECT_EQ(alarms.acknowledged.back(), 235000003u);
  now += 201;
  manager().CheckContacts();
  EXPECT_EQ(manager().Find(235000003), nullptr);
}

// Two vessels crossing, worked by hand. Each row: the own vessel at (50, -1) at 10 knots on a
// course, a target 10 knots on another from an offset (east, north) in metres. The relative
// velocity is (-v, -v) with v = 10 x 0.5144445 m/s in both rows, and the offset (a, b) =
// (1852, 2852) or its mirror, so TCPA = (a + b) / 2v = 457.19 s and the nearest point is
// (a - v TCPA, b - v TCPA) = (-500, 500): CPA = 707.11 m.
TEST_F(AisTest, CrossingVesselsClosestApproachWorkedByHand) {
  // Published lengths of a degree at 50°N on the WGS84 ellipsoid.
  constexpr double kNorth = 111'229.0, kEast = 71'696.0;
  struct Row {
    const char* name;
    double own_course;
    double east, north, course;
  };
  const Row rows[] = {
      {"own east, target south", 90.0, 1852.0, 2852.0, 180.0},
      {"own north, target west", 0.0, 2852.0, 1852.0, 270.0},
  };
  uint32_t mmsi = 235000100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    manager().Clear();
    Own(10.0, row.own_course);
    CNEMA_AIS::VDM vdm(&CNEMA_AIS::VDM::Type);
    vdm.message.type = 1;
    vdm.message.mmsi = ++mmsi;
    vdm.message.nav_status = 0;
    vdm.message.latitude = 50.0 + row.north / kNorth;
    vdm.message.longitude = -1.0 + row.east / kEast;
    vdm.message.speed_knots = 10.0;
    vdm.message.course = row.course;
    vdm.message.heading = static_cast<int>(row.course);
    Listener<CNEMA_AIS::VDM>::Fire(vdm);
    const CAISTarget* target = manager().Find(mmsi);
    ASSERT_NE(target, nullptr);
    EXPECT_NEAR(target->tcpa, 457.19, 457.19 * 0.01);
    EXPECT_NEAR(target->cpa, 707.11, 707.11 * 0.01);
  }
}

// The own motion along a course nobody told (moving with course "none", or the own
// transponder as the position source sending no speed) leaves the approach unknown: no
// closest approach and no alarm for a target coming head on. Lying still, the course does not
// matter.
TEST_F(AisTest, OwnMotionNotKnownWorksOutNoApproach) {
  struct Row {
    const char* name;
    std::function<void()> own;
    bool known;
  };
  const Row rows[] = {
      {"moving on a course told", [this] { Own(5.0, 0.0); }, true},
      {"lying still, no course", [this] { Own(0.0, -1.0); }, true},
      {"moving, no course", [this] { Own(5.0, -1.0); }, false},
      {"own transponder without speed",
       [] {
         CNEMA_AIS::VDO vdo(&CNEMA_AIS::VDO::Type);
         vdo.message.type = 1;
         vdo.message.mmsi = 235999999;
         vdo.message.latitude = 50.0;
         vdo.message.longitude = -1.0;
         vdo.message.speed_knots = 102.3;  // "not available"
         vdo.message.course = 0.0;
         Listener<CNEMA_AIS::VDO>::Fire(vdo);
       },
       false},
  };
  uint32_t mmsi = 235000200;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    manager().Clear();
    Alarms alarms;
    row.own();
    ASSERT_NE(manager().own_position().north_factor(), 0.0) << "the own position is known";
    Report(++mmsi, 1500.0, 5.0, 180.0);  // head on
    const CAISTarget* target = manager().Find(mmsi);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->tcpa > 0, row.known) << target->tcpa;
    EXPECT_EQ(target->alarm_active, row.known);
    EXPECT_EQ(!alarms.raised.empty(), row.known);
    if (!row.known) { EXPECT_EQ(target->cpa, 1e10); }
  }
}

}  // namespace
