// A GPS receiver on a serial port (a pseudo-terminal), read by the started chart program with
// its own GPS settings: what the position and satellite panes, the status bar and the vessel on
// the chart show is what the receiver says now. A fix the receiver no longer has is shown as no
// fix, however the receiver says so or falls silent, and shows again when fixes come back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QComboBox>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/app_common.h"
#include "core/persistent_value.h"
#include "corvex/ostrel_doc.h"
#include "corvex/ostrel_view.h"
#include "corvex/ui/dlg_gps_setup.h"
#include "corvex/ui/dlg_magnetic_variation.h"
#include "corvex/ui/dlg_simulator.h"
#include "corvex/ui/main_frame.h"
#include "corvex/ui/tests/corvex_home.h"
#include "corvex/ui/tests/corvex_program.h"
#include "corvex/ui/tests/program_chart_window.h"
#include "gps/garmin/tests/fake_garmin_device.h"
#include "gps/gps_params.h"
#include "gps/nmea_input.h"
#include "gps/gps_reader_clock.h"
#include "gps/tests/gps_test_support.h"
#include "gps/ui/data_pane.h"
#include "gps/ui/navigation_data.h"
#include "gps/ui/position_data.h"
#include "gps/ui/satellite_data.h"
#include "overlays/lat_lon.h"
#include "overlays/obj_current_position.h"
#include "overlays/obj_waypoint.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"
#include "platform/ui/dialog_window.h"
#include "tests/pty_pair.h"

namespace {

using vd::test::CorvexHome;
using vd::test::PlainChart;
using vd::test::ProcessEventsUntil;
using vd::test::Program;
using vd::test::ScriptedAnswers;
// The reader's clock in these tests: its time moves only when the test moves it, so a time-out
// comes when the receiver's silence has lasted long enough on this clock, however busy the
// machine is.
using vd::test::SteppedClock;

constexpr int kShowSatellites = 32944;
constexpr int kShowPosition = 32934;
constexpr int kGpsSetup = 32809;
constexpr int kUnitsNautical = 32842;
constexpr int kUnitsMetric = 32844;
constexpr int kMagneticVariation = 32877;
// The manufacturers of GPS Setup, in the order of its list.
constexpr int kNone = 0;
constexpr int kGenericNmea = 1;
constexpr int kGarmin = 2;
constexpr int kSimulator = 3;

// "ddmm.mmmm,N,dddmm.mmmm,E" of a place.
std::string NmeaPlace(double lat, double lon) {
  const auto part = [](double value, int degree_digits, char plus, char minus) {
    const double a = std::fabs(value);
    int degrees = static_cast<int>(a);
    double minutes = std::round((a - degrees) * 60.0 * 10000.0) / 10000.0;
    if (minutes >= 60.0) {
      ++degrees;
      minutes -= 60.0;
    }
    return vd::os::FormatC("%0*d%07.4f,%c", degree_digits, degrees, minutes,
                           value < 0 ? minus : plus);
  };
  return part(lat, 2, 'N', 'S') + "," + part(lon, 3, 'E', 'W');
}

// The receiver at the other end of the port: one second of its sentences at a time.
struct Receiver {
  vd::test::PtyPair pty;
  int watch_fd = -1;  // the port's side, to see whether the program has read what was sent
  int second = 0;
  double lat = PlainChart::Lat(128);
  double lon = PlainChart::Lon(128);
  double north_per_second = 0.0;  // degrees
  double knots = 5.5;
  double course = 45.0;

  bool Open() {
    if (!pty.Open()) return false;
    watch_fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    return watch_fd >= 0;
  }
  ~Receiver() {
    if (watch_fd >= 0) close(watch_fd);
  }
  // True once the program has read everything sent.
  bool AllRead() const {
    int waiting = 0;
    return ioctl(watch_fd, FIONREAD, &waiting) != 0 || waiting == 0;
  }
  // Its clock starts a hundred seconds before the test, so that its fixes are recent, as a
  // receiver's are, when the program's clock dates another input's.
  int64_t start_time = std::time(nullptr) - 100;
  std::string Time() const {
    const int64_t t = start_time + second;
    return vd::os::FormatC("%02d%02d%02d.00", static_cast<int>(t / 3600 % 24),
                           static_cast<int>(t / 60 % 60), static_cast<int>(t % 60));
  }
  std::string Date() const {
    const time_t t = static_cast<time_t>(start_time + second);
    tm utc{};
    gmtime_r(&t, &utc);
    return vd::os::FormatC("%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
  }
  void Send(const std::string& body) { pty.WriteToMaster(vd::test::Sentence(body) + "\r\n"); }

  std::string Rmc(const std::string& time, char status) const {
    return "GPRMC," + time + "," + status + "," + NmeaPlace(lat, lon) + "," +
           vd::os::FormatC("%.1f,%.1f", knots, course) + "," + Date() + ",,";
  }
  // A differential fix of nine satellites at 200 m.
  void GoodSecond() {
    ++second;
    lat += north_per_second;
    Send(Rmc(Time(), 'A'));
    Send("GPGGA," + Time() + "," + NmeaPlace(lat, lon) + ",2,09,0.9,200.0,M,47.0,M,,");
    Send("GPGSA,A,3,02,05,07,09,12,15,18,21,25,,,,1.6,0.9,1.3");
  }
  // A good second whose RMC a bit error damaged on the line: its checksum is wrong.
  void DamagedSecond() {
    ++second;
    lat += north_per_second;
    std::string damaged = vd::test::Sentence(Rmc(Time(), 'A'));
    damaged.back() = damaged.back() == '0' ? '1' : '0';
    pty.WriteToMaster(damaged + "\r\n");
    Send("GPGGA," + Time() + "," + NmeaPlace(lat, lon) + ",2,09,0.9,200.0,M,47.0,M,,");
    Send("GPGSA,A,3,02,05,07,09,12,15,18,21,25,,,,1.6,0.9,1.3");
  }
  // A receiver that warns with "V" while it still navigates: whole seconds and a position,
  // and RMC alone.
  void WarningSecond() {
    ++second;
    lat += north_per_second;
    const std::string time = Time();
    Send(Rmc(time.substr(0, time.find('.')), 'V'));
  }
  // The receiver lost its fix, as most say it: RMC "V" with its fields empty, GGA quality 0.
  void InvalidRmcSecond() {
    ++second;
    Send("GPRMC," + Time() + ",V,,,,,,," + Date() + ",,,N");
    Send("GPGGA," + Time() + ",,,,,0,00,99.9,,M,,M,,");
  }
  void NoQualitySecond() {
    ++second;
    Send("GPGGA," + Time() + ",,,,,0,00,99.9,,M,,M,,");
  }
  // A receiver without a fix that says only which satellites it sees, weakly, and that it has
  // no fix.
  void NoFixSatellitesSecond() {
    ++second;
    Send("GPGSA,A,1,,,,,,,,,,,,,99.9,99.9,99.9");
    Send("GPGSV,1,1,03,05,12,083,14,12,08,300,09,21,20,140,11");
  }
  // 300 bytes that make no sentence, and a line end.
  void NoiseSecond() {
    ++second;
    std::string noise;
    for (int i = 0; i < 300; ++i) noise.push_back(static_cast<char>(' ' + (i * 37 + second) % 90));
    pty.WriteToMaster(noise + "\r\n");
  }
};

// Pixels of a square of `radius` round a point that pass a colour test.
template <typename Test>
int PixelsAround(const QImage& image, vd::ui::Point at, int radius, Test test) {
  int count = 0;
  for (int y = at.y - radius; y <= at.y + radius; ++y)
    for (int x = at.x - radius; x <= at.x + radius; ++x)
      if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
        count += test(image.pixelColor(x, y));
  return count;
}
bool VesselRed(QColor c) { return c.red() > 200 && c.green() < 70 && c.blue() < 70; }
bool VesselGrey(QColor c) {
  return std::abs(c.red() - c.green()) < 20 && std::abs(c.green() - c.blue()) < 20 &&
         c.red() > 90 && c.red() < 170;
}

void SaveNmeaPort(const std::string& port) {
  GPSParams params;
  params.type = GPSParams::kNmea;
  params.port = port;
  vd::os::ProfileStore profile = vd::OpenAppProfile();
  SaveGPSParams(profile, params);
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}
bool AnyStartsWith(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.starts_with(start); });
}

// The program reading a receiver on a pseudo-terminal, with its position and satellite panes
// open and a chart window round the receiver's place.
class ReceiverInTheProgram : public testing::Test {
 protected:
  void SetUp() override {
    responder = std::make_unique<vd::ui::ScopedResponder>(&answers);
    ASSERT_TRUE(receiver.Open());
    { Program setup; }
    SaveNmeaPort(receiver.pty.slave_path());
    program = std::make_unique<Program>(std::vector<std::string>{"--no-splash"}, clock);
    ASSERT_TRUE(program->started());
    ASSERT_NE(program->frame().gps(), nullptr);
    ASSERT_TRUE(program->frame().RouteCommand(kShowPosition));
    ASSERT_TRUE(program->frame().RouteCommand(kShowSatellites));
    position_pane = CDataPane::FindNextDataWnd<CPositionData>();
    satellite_pane = CDataPane::FindNextDataWnd<CSatelliteData>();
    ASSERT_NE(position_pane, nullptr);
    ASSERT_NE(satellite_pane, nullptr);
    view = vd::test::OpenPlainChartWindow(*program->document(), home);
    ASSERT_NE(view, nullptr);
    view->CentreKeepingZoom(receiver.lat, receiver.lon);
  }
  void TearDown() override {
    if (program) program->frame().StopGPS();
    program.reset();
  }

  CObjCurrentPosition* own() { return program->document()->PeekCurrentPosition(); }
  const std::string& status() { return program->frame().gps_status_text(); }
  std::string satellite_summary() {
    const CObjCurrentPosition* o = own();
    return o ? CSatelliteData::FixSummary(o->fix_quality, o->satellites_used, o->precision) : "";
  }

  // Plays the receiver one second every turn of the program's loop until done() holds.
  // advance_clock: each second also passes on the reader's clock, once the program has read
  // what was sent before.
  bool PlayUntil(const std::function<void()>& second, bool advance_clock,
                 const std::function<bool()>& done) {
    QTimer device;
    QObject::connect(&device, &QTimer::timeout, [&] {
      if (!receiver.AllRead()) return;
      if (advance_clock) clock->Advance(1000);
      if (second) second();
    });
    device.start(20);
    return ProcessEventsUntil(done);
  }

  // Waits until the reader has read what was sent and its notices are handled here: once it
  // has waited twice after this point it has read the line and looked at the clock as it stood.
  // PlayUntil can end with its last second still unread; a test that moves the clock next must
  // let the reader catch up first, or that second is heard at the moved time.
  bool ReaderCaughtUp() {
    const uint64_t from = clock->waits();
    if (!ProcessEventsUntil([&] { return clock->waits() >= from + 2; })) return false;
    vd::test::DrainEvents();  // what the reader posted before it waited
    return true;
  }

  // Whether the vessel is drawn as a valid fix (red) or not (grey) at its place.
  bool VesselDrawnValid(bool& drawn) {
    const QImage pixels = vd::test::WindowPixels(*view);
    const vd::ui::Point c = vd::test::ClientOf(*view, receiver.lat, receiver.lon);
    const int red = PixelsAround(pixels, c, 8, VesselRed);
    const int grey = PixelsAround(pixels, c, 8, VesselGrey);
    drawn = red > 12 || grey > 12;
    return red > 12 && grey <= red;
  }

  // The user picks a manufacturer in GPS Setup (and for NMEA the receiver's port) and presses
  // OK; the program restarts GPS input with it.
  void SetUpGps(int manufacturer, const std::string& port = {}) {
    vd::test::OnceUpWhere(
        [](vd::ui::DialogWindow& d) {
          return d.Control(CDlgGPSSetup::kManufacturerCombo) &&
                 d.Control(CDlgGPSSetup::kPortCombo);
        },
        [&](vd::ui::DialogWindow& d) {
          d.ControlAs<QComboBox>(CDlgGPSSetup::kManufacturerCombo)->setCurrentIndex(manufacturer);
          d.SendCommand(CDlgGPSSetup::kManufacturerCombo, vd::ui::kCbnSelChange);
          if (manufacturer == kGenericNmea)
            d.SetItemText(CDlgGPSSetup::kPortCombo,
                          port.empty() ? receiver.pty.slave_path() : port);
          if (manufacturer == kGarmin) {
            d.ControlAs<QComboBox>(CDlgGPSSetup::kModelCombo)
                ->setCurrentIndex(CDlgGPSSetup::kGarminUsb);
            d.SendCommand(CDlgGPSSetup::kModelCombo, vd::ui::kCbnSelChange);
          }
        });
    ASSERT_TRUE(program->frame().RouteCommand(kGpsSetup));
  }
  // Plays good fixes until the program shows the receiver's valid fix.
  bool ReceiverFixShown() {
    return PlayUntil([&] { receiver.GoodSecond(); }, false,
                     [&] { return status() == "GPS: OK" && own() && own()->valid; });
  }
  CDlgSimulator* simulator() { return dynamic_cast<CDlgSimulator*>(program->frame().gps()); }
  // Waits for the simulator's own fixes (its timer runs every 2 seconds).
  bool SimulatorFixShown() {
    return ProcessEventsUntil(
        [&] { return status() == "GPS: Simulator" && own() && own()->valid; });
  }

  CorvexHome home;
  ScriptedAnswers answers;
  std::unique_ptr<vd::ui::ScopedResponder> responder;
  Receiver receiver;
  std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
  std::unique_ptr<Program> program;
  CPositionData* position_pane = nullptr;
  CSatelliteData* satellite_pane = nullptr;
  COstrelView* view = nullptr;
};

// One row a receiver behaviour, each followed by good fixes again; the port closed comes last.
// Each second played moves the reader's clock on a second. A receiver that keeps talking
// without a fix, however it says so, shows as such and goes on doing so (20 seconds here): its
// input is not taken for a silent one, timed out and opened again.
TEST_F(ReceiverInTheProgram, WhatIsShownIsWhatTheReceiverSaysNow) {
  struct Row {
    const char* name;
    std::function<void(Receiver&)> second;  // null: nothing is sent
    bool close_port;
    const char* status;  // what the status bar says once the row shows
    bool keeps_talking;  // what it shows then stays
  };
  const Row lost_rows[] = {
      {"RMC V with empty fields", &Receiver::InvalidRmcSecond, false, "No Signal", true},
      {"GGA quality 0 only", &Receiver::NoQualitySecond, false, "No Signal", true},
      {"GSA and GSV only", &Receiver::NoFixSatellitesSecond, false, "No Signal", true},
      {"noise lines", &Receiver::NoiseSecond, false, "Communication timeout", false},
      {"silence", nullptr, false, "Communication timeout", false},
      {"the port closed", nullptr, true, "Can't open COM port", false},
  };
  CAppCommon* app = CAppCommon::Instance();
  ASSERT_NE(app, nullptr);
  const std::string speed_line = app->FormatSpeed(5.5) + " " + app->FormatBearing(45.0);
  const std::string altitude_line = "Alt: " + app->FormatDepth(200.0);

  const auto expect_good = [&](const char* after) {
    SCOPED_TRACE(std::string("good fixes after ") + after);
    // RMC comes first in each second: the fix quality of its GGA shows a second later.
    ASSERT_TRUE(PlayUntil([&] { receiver.GoodSecond(); }, false,
                          [&] {
                            return status() == "GPS: OK" && own() && own()->valid &&
                                   satellite_summary() ==
                                       "Differential fix using 9 satellites. HDoP 0.9m";
                          }))
        << status() << " " << satellite_summary();
    const std::vector<std::string> lines = position_pane->lines();
    EXPECT_TRUE(Contains(lines, speed_line)) << testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, altitude_line)) << testing::PrintToString(lines);
    EXPECT_FALSE(Contains(lines, "OK")) << testing::PrintToString(lines);
    bool drawn = false;
    EXPECT_TRUE(VesselDrawnValid(drawn));
    EXPECT_TRUE(drawn);
  };

  expect_good("the start");
  for (const Row& row : lost_rows) {
    SCOPED_TRACE(row.name);
    if (row.close_port) receiver.pty.CloseMaster();
    const std::string expected = std::string("GPS: ") + row.status;
    ASSERT_TRUE(PlayUntil(
        [&] {
          if (row.second) row.second(receiver);
        },
        true, [&] { return status() == expected; }))
        << status();
    ASSERT_NE(own(), nullptr);
    EXPECT_FALSE(own()->valid);
    const std::vector<std::string> lines = position_pane->lines();
    EXPECT_FALSE(Contains(lines, speed_line)) << testing::PrintToString(lines);
    EXPECT_FALSE(AnyStartsWith(lines, "Alt:")) << testing::PrintToString(lines);
    EXPECT_FALSE(AnyStartsWith(lines, "Avg:")) << testing::PrintToString(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), row.status);
    EXPECT_EQ(satellite_summary(), "No fix...");
    bool drawn = false;
    EXPECT_FALSE(VesselDrawnValid(drawn));
    EXPECT_TRUE(drawn);  // in grey, where it was
    if (row.keeps_talking) {
      // What the pane, the status bar and the satellite pane show before each second.
      std::vector<std::string> shown;
      const uint64_t runs = clock->waits_of(CNMEA_input::kStartDelayMs);
      ASSERT_TRUE(PlayUntil(
          [&] {
            shown.push_back(status() + " | " + position_pane->lines().back() + " | " +
                            satellite_summary());
            if (shown.size() <= 20) row.second(receiver);
          },
          true, [&] { return shown.size() > 20; }));
      for (const std::string& s : shown)
        EXPECT_EQ(s, expected + " | " + row.status + " | No fix...");
      EXPECT_EQ(clock->waits_of(CNMEA_input::kStartDelayMs), runs) << "the port was opened again";
      EXPECT_FALSE(own()->valid);
    }
    if (!row.close_port) expect_good(row.name);
  }
  // The port that could not be opened again was asked about once, and Cancel left it off.
  // The box names the port and the reason after the status line.
  EXPECT_EQ(std::count_if(answers.asked.begin(), answers.asked.end(),
                          [](const std::string& text) {
                            return text.starts_with("GPS: Can't open COM port\n");
                          }),
            1);
}

// The user changes inputs: the receiver moving north at 2.2 knots, the simulator, the receiver
// again, a demo file, the receiver, none, a Garmin device on the USB link, the simulator, which
// is then closed. Each input shows nothing of the one before:
// no altitude, average, fix quality or status of it.
TEST_F(ReceiverInTheProgram, SwitchingInputsLeavesNothingOfTheOldOne) {
  CAppCommon* app = CAppCommon::Instance();
  ASSERT_NE(app, nullptr);
  receiver.knots = 2.2;
  receiver.course = 0.0;
  receiver.north_per_second = 1.0 / 60.0 / 3600.0 * 2.2;
  const std::string altitude_line = "Alt: " + app->FormatDepth(200.0);
  // Long enough for the two-minute trail to give an average.
  ASSERT_TRUE(PlayUntil([&] { receiver.GoodSecond(); }, false, [&] {
    return status() == "GPS: OK" && AnyStartsWith(position_pane->lines(), "Avg:");
  })) << testing::PrintToString(position_pane->lines());
  ASSERT_TRUE(Contains(position_pane->lines(), altitude_line));

  const auto expect_nothing_of_the_receiver = [&] {
    const std::vector<std::string> lines = position_pane->lines();
    EXPECT_FALSE(Contains(lines, altitude_line)) << testing::PrintToString(lines);
    EXPECT_FALSE(AnyStartsWith(lines, "Avg:")) << testing::PrintToString(lines);
    EXPECT_EQ(satellite_summary(), "");
    EXPECT_NE(status(), "GPS: OK");
  };

  {
    SCOPED_TRACE("receiver to simulator");
    SetUpGps(kSimulator);
    ASSERT_NE(simulator(), nullptr);
    // The receiver's speed goes on, as the user would type it.
    EXPECT_EQ(simulator()->GetItemText(CDlgSimulator::kSpeedEdit), "2.2");
    ASSERT_TRUE(SimulatorFixShown()) << status();
    expect_nothing_of_the_receiver();
  }
  {
    SCOPED_TRACE("simulator to receiver");
    SetUpGps(kGenericNmea);
    ASSERT_TRUE(ReceiverFixShown()) << status();
    // The simulator's trail is gone: no average of its own yet, none of the simulator's.
    EXPECT_FALSE(AnyStartsWith(position_pane->lines(), "Avg:"))
        << testing::PrintToString(position_pane->lines());
    EXPECT_FALSE(own()->simulated);
  }
  {
    SCOPED_TRACE("demo file to receiver");
    // A fast boat's demo, its fixes ten seconds apart up to ten seconds before the receiver's
    // next: its trail would still count in the receiver's average.
    std::string demo_text;
    const int64_t next = receiver.start_time + receiver.second + 1;
    for (int i = 0; i < 5; ++i) {
      const time_t t = static_cast<time_t>(next - 50 + 10 * i);
      tm utc{};
      gmtime_r(&t, &utc);
      demo_text += vd::test::Sentence(vd::os::FormatC(
                       "GPRMC,%02d%02d%02d.00,A,%s,140.0,140.0,%02d%02d%02d,,", utc.tm_hour,
                       utc.tm_min, utc.tm_sec,
                       NmeaPlace(receiver.lat - 0.01 * i, receiver.lon + 0.01 * i).c_str(),
                       utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100)) +
                   "\r\n";
    }
    const std::string demo = home.File("fast boat.nmea");
    ASSERT_TRUE(vd::os::SaveFileAtomically(demo, demo_text));
    SetUpGps(kGenericNmea, demo);
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return status() == "GPS: Simulated Input" && AnyStartsWith(position_pane->lines(), "Avg:");
    })) << status() << testing::PrintToString(position_pane->lines());
    SetUpGps(kGenericNmea);
    ASSERT_TRUE(ReceiverFixShown()) << status();
    EXPECT_FALSE(AnyStartsWith(position_pane->lines(), "Avg:"))
        << testing::PrintToString(position_pane->lines());
  }
  {
    SCOPED_TRACE("receiver to none");
    SetUpGps(kNone);
    EXPECT_EQ(program->frame().gps(), nullptr);
    vd::test::DrainEvents();
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(own()->valid);
    expect_nothing_of_the_receiver();
    EXPECT_EQ(position_pane->lines().back(), CPositionData::kWaitText);
  }
  {
    SCOPED_TRACE("Garmin device to simulator");
    // A device on the USB link with a differential fix at the receiver's place, 200 m up.
    auto device = std::make_shared<vd::test::FakeGarminDevice>();
    device->pvt.fix = 5;
    device->pvt.lat_radians = receiver.lat * M_PI / 180.0;
    device->pvt.lon_radians = receiver.lon * M_PI / 180.0;
    device->pvt.altitude = 200.0f;
    device->pvt.eph = 3.0f;
    device->pvt.time_of_week = 302400;
    device->pvt.week_days = 12474;
    program->app().garmin_usb = [device] {
      return std::make_unique<vd::test::PacedUsbTransport>(device, GpsReaderClock::System());
    };
    SetUpGps(kGarmin);
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return status() == "GPS: OK differential" && own() && own()->valid &&
             Contains(position_pane->lines(), altitude_line);
    })) << status() << testing::PrintToString(position_pane->lines());
    SetUpGps(kSimulator);
    ASSERT_TRUE(SimulatorFixShown()) << status();
    expect_nothing_of_the_receiver();
  }
  {
    SCOPED_TRACE("the simulator closed");
    ASSERT_NE(simulator(), nullptr);
    simulator()->OnCancel();
    ASSERT_TRUE(ProcessEventsUntil([&] { return program->frame().gps() == nullptr; }));
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(own()->valid);
    EXPECT_FALSE(AnyStartsWith(position_pane->lines(), "Avg:"));
  }
}

// The simulator chosen as input starts where the vessel was, also after a restart of the
// program, when the place is the one saved with the vessel.
TEST_F(ReceiverInTheProgram, ARestartedSimulatorStartsWhereTheVesselWas) {
  ASSERT_TRUE(ReceiverFixShown()) << status();
  const GeoPoint last = own()->position;
  SetUpGps(kSimulator);
  ASSERT_TRUE(program->Quit());
  program.reset();

  program = std::make_unique<Program>(std::vector<std::string>{"--no-splash"}, clock);
  ASSERT_TRUE(program->started());
  ASSERT_NE(simulator(), nullptr);
  ASSERT_TRUE(SimulatorFixShown()) << status();
  // Where the vessel was, give or take the simulator's first two seconds at 5.5 knots.
  EXPECT_NEAR(own()->position.lat, last.lat, 0.001);
  EXPECT_NEAR(own()->position.lon, last.lon, 0.001);
}

// A serial line with bit errors: every third second the receiver's RMC arrives damaged. The
// damaged second shows as no fix ("Checksum error"), and that is all it costs: the trail and
// its average go on with the next good fix.
TEST_F(ReceiverInTheProgram, ADamagedLineCostsOnlyItsOwnSecond) {
  receiver.knots = 2.2;
  receiver.course = 0.0;
  receiver.north_per_second = 1.0 / 60.0 / 3600.0 * 2.2;
  // Long enough for the two-minute trail to give an average.
  ASSERT_TRUE(PlayUntil([&] { receiver.GoodSecond(); }, false, [&] {
    return status() == "GPS: OK" && AnyStartsWith(position_pane->lines(), "Avg:");
  })) << testing::PrintToString(position_pane->lines());
  const int32_t oldest = own()->trail().back().time;
  const size_t points = own()->trail().size();
  for (int i = 0; i < 30; ++i) {
    const bool damaged = i % 3 == 0;
    SCOPED_TRACE((damaged ? "damaged second " : "good second ") + std::to_string(i));
    if (damaged) {
      receiver.DamagedSecond();
    } else {
      receiver.GoodSecond();
    }
    const int32_t time = static_cast<int32_t>(receiver.start_time + receiver.second);
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return damaged ? status() == "GPS: Checksum error"
                     : status() == "GPS: OK" && own()->valid && own()->time == time;
    })) << status();
    const std::vector<std::string> lines = position_pane->lines();
    if (damaged) {
      EXPECT_FALSE(own()->valid);
      EXPECT_EQ(lines.back(), "Checksum error");
    } else {
      EXPECT_TRUE(AnyStartsWith(lines, "Avg:")) << testing::PrintToString(lines);
      EXPECT_GT(own()->trail_speed, 2.0f);
    }
    ASSERT_FALSE(own()->trail().empty());
    EXPECT_EQ(own()->trail().back().time, oldest);
    EXPECT_GE(own()->trail().size(), points);
  }
}

// A receiver that warns with RMC "V" while it still navigates keeps a valid fix ("No Signal");
// what only GGA told (the fix quality, the satellites used, the altitude) is shown while GGA
// comes, and goes 5 seconds on the reader's clock after the last GGA, though RMC comes on. It
// shows again when GGA does.
TEST_F(ReceiverInTheProgram, WhatGgaToldGoesWhenGgaStopsComing) {
  CAppCommon* app = CAppCommon::Instance();
  ASSERT_NE(app, nullptr);
  const std::string altitude_line = "Alt: " + app->FormatDepth(200.0);
  const std::string differential = "Differential fix using 9 satellites. HDoP 0.9m";
  ASSERT_TRUE(PlayUntil([&] { receiver.GoodSecond(); }, false, [&] {
    return status() == "GPS: OK" && satellite_summary() == differential &&
           Contains(position_pane->lines(), altitude_line);
  })) << satellite_summary();
  ASSERT_TRUE(ReaderCaughtUp());  // the last GGA heard before the clock moves
  // RMC "V" alone, a second at a time, each handled before the next: GGA's fix quality shows
  // until 5 s have passed on the reader's clock since the last GGA came.
  for (int second = 1; second <= 5; ++second) {
    SCOPED_TRACE(second);
    clock->Advance(1000);
    receiver.WarningSecond();
    ASSERT_TRUE(ReaderCaughtUp());
    EXPECT_EQ(status(), "GPS: No Signal");
    EXPECT_EQ(satellite_summary() == differential, second < 5) << satellite_summary();
  }
  ASSERT_TRUE(own()->valid);
  EXPECT_EQ(satellite_summary(), "");  // a fix of no known quality
  EXPECT_EQ(own()->satellites_used, 0);
  const std::vector<std::string> lines = position_pane->lines();
  EXPECT_FALSE(AnyStartsWith(lines, "Alt:")) << testing::PrintToString(lines);
  EXPECT_TRUE(Contains(lines, app->FormatSpeed(5.5) + " " + app->FormatBearing(45.0)))
      << testing::PrintToString(lines);
  bool drawn = false;
  EXPECT_TRUE(VesselDrawnValid(drawn));

  ASSERT_TRUE(PlayUntil([&] { receiver.GoodSecond(); }, false, [&] {
    return status() == "GPS: OK" && satellite_summary() == differential &&
           Contains(position_pane->lines(), altitude_line);
  })) << satellite_summary();
}

// Every setting of how figures are shown reaches the open position and navigation panes at
// once, before the receiver's next fix: the units, bearings in degrees magnetic (Mode > Units >
// Magnetic Variation), and each position format.
TEST_F(ReceiverInTheProgram, EveryDisplaySettingReachesTheOpenPanesAtOnce) {
  ASSERT_TRUE(program->frame().RouteCommand(kUnitsNautical));
  ASSERT_TRUE(ReceiverFixShown()) << status();
  CAppCommon* app = CAppCommon::Instance();
  ASSERT_NE(app, nullptr);
  CObjWaypoint* mark = program->document()->NewMark();
  mark->position = {receiver.lat + 0.05, receiver.lon};  // 3 NM north
  CNavigationData* figures = CNavigationData::ShowGotoMark(mark);
  ASSERT_NE(figures, nullptr);
  const GeoPoint here = own()->position;
  // The lines as the settings now say they are to be shown.
  const auto range_bearing = [&] {
    double distance = 0.0;
    double bearing = 0.0;
    CLatLon(here.lat, here.lon).DistanceAndBearingTo(mark->position, distance, bearing);
    return app->FormatRangeBearing(distance, bearing);
  };
  const auto speed_line = [&] { return app->FormatSpeed(5.5) + " " + app->FormatBearing(45.0); };
  const auto position_line = [&] {
    std::string text;
    app->FormatPosition(here.lat, here.lon, text);
    return text;
  };
  const auto expect_shown = [&](const std::string& setting) {
    SCOPED_TRACE(setting);
    const std::vector<std::string> figure_lines = figures->ShownLines();
    const std::vector<std::string> lines = position_pane->lines();
    EXPECT_TRUE(Contains(figure_lines, range_bearing()))
        << range_bearing() << " in " << testing::PrintToString(figure_lines);
    EXPECT_TRUE(Contains(lines, speed_line())) << testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, position_line())) << testing::PrintToString(lines);
  };
  expect_shown("nautical miles");
  const std::string nautical = range_bearing();
  ASSERT_TRUE(nautical.ends_with("T")) << nautical;

  // No fix comes from here on.
  ASSERT_TRUE(program->frame().RouteCommand(kUnitsMetric));
  ASSERT_NE(range_bearing(), nautical);
  expect_shown("kilometres");

  vd::test::OnceUp([](vd::ui::DialogWindow& d) {
    d.SetCheckState(CDlgMagneticVariation::kShowMagneticCheck, 1);
  });
  ASSERT_TRUE(program->frame().RouteCommand(kMagneticVariation));
  ASSERT_TRUE(range_bearing().ends_with("M")) << range_bearing();
  expect_shown("bearings magnetic");

  // Mode > Position Format: its commands and the format each chooses (the projection's one
  // asks for a file first).
  const std::pair<int, int> formats[] = {{32938, 0}, {32939, 1}, {32940, 2}, {32941, 3},
                                         {32942, 4}, {32946, 5}, {234, 7},   {235, 8},
                                         {33687, 9}, {33691, 10}};
  std::set<std::string> formats_shown;
  for (const auto& [command, code] : formats) {
    ASSERT_TRUE(program->frame().RouteCommand(command)) << command;
    ASSERT_EQ(app->posn_format.value, code);
    formats_shown.insert(position_line());
    expect_shown("position format " + std::to_string(code));
  }
  EXPECT_GE(formats_shown.size(), 6u);  // most formats differ here
}

}  // namespace
