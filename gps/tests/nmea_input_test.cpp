// Test label: threads
#include "gps/nmea_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gps/create_gps_interface.h"
#include "app/nmea_fields.h"
#include "gps/nmea_waypoint_sentences.h"
#include "gps/tests/gps_test_support.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"
#include "tests/pty_pair.h"
#include "tests/temp_dir.h"

namespace {

using vd::test::InstantClock;
using vd::test::NoticeWindow;
using vd::test::ReaderCaughtUp;
using vd::test::Sentence;
using vd::test::SteppedClock;

GPSParams NmeaParams(const std::string& port) {
  GPSParams p;
  p.type = GPSParams::kNmea;
  p.port = port;
  return p;
}

std::string Rmc(const std::string& time) {
  return Sentence("GPRMC," + time + ",A,4807.038,N,01131.000,E,5.5,90.0,310324,,") + "\r\n";
}

// Cuts the device's end of the pty: the port's side sees a hang-up, as when a USB adapter is
// pulled. The descriptor number stays valid (on /dev/null) for the pair to close later.
void HangUp(vd::test::PtyPair& pty) {
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  ASSERT_GE(dup2(null_fd, pty.master_fd()), 0);
  close(null_fd);
}

// The input reading a receiver on a pseudo-terminal, on a clock of the test's. The input goes
// first, then the window it posts to.
template <class Clock>
struct ReceiverOnAPty {
  bool Start() {
    if (!pty.Open()) return false;
    gps = std::make_unique<CNMEA_input>(window.window(), NmeaParams(pty.slave_path()), record,
                                        clock);
    return true;
  }

  vd::test::PtyPair pty;
  NoticeWindow window;
  GPS_position_info record;
  std::shared_ptr<Clock> clock = std::make_shared<Clock>();
  std::unique_ptr<CNMEA_input> gps;
};

TEST(NmeaInput, PortThatDisappearsEndsTheReaderWithAFailureNotice) {
  ReceiverOnAPty<InstantClock> receiver;
  ASSERT_TRUE(receiver.Start());
  auto& [pty, window, record, clock, gps] = receiver;
  ASSERT_TRUE(clock->WaitForIdlePoll());
  ASSERT_TRUE(pty.WriteToMaster(Rmc("120000") + Rmc("120001")));
  ASSERT_TRUE(window.DispatchUntilCode(kGpsNoticeFix));
  EXPECT_TRUE(window.notices()[0].record.valid);
  EXPECT_STREQ(window.notices()[0].record.status, "OK");

  HangUp(pty);
  ASSERT_TRUE(window.DispatchUntilCode(kGpsNoticeFailure));
  const GPS_position_info& failed = window.notices().back().record;
  EXPECT_EQ(window.notices().back().code, kGpsNoticeFailure);
  EXPECT_FALSE(failed.valid);
  EXPECT_STREQ(failed.status, "Communication timeout");
  EXPECT_TRUE(failed.restart_silently);  // the port did open: restart without asking
  gps.reset();                           // joins the ended thread
  EXPECT_EQ(window.Count(kGpsNoticeFailure), 1u);
}

TEST(NmeaInput, PortThatCannotBeOpenedAsksBeforeRestarting) {
  NoticeWindow window;
  GPS_position_info record;
  CNMEA_input gps(window.window(), NmeaParams("/nonexistent/ttyUSB9"), record,
                  std::make_shared<InstantClock>());
  ASSERT_TRUE(window.DispatchUntilCode(kGpsNoticeFailure));
  const GPS_position_info& failed = window.notices().back().record;
  EXPECT_STREQ(failed.status, "Can't open COM port");
  EXPECT_FALSE(failed.restart_silently);
  gps.StopThread();
  EXPECT_EQ(gps.message, "Can't open /nonexistent/ttyUSB9\nError 2 (No such file or directory)");
}

TEST(NmeaInput, OutOfRangeLineSettingsAreCorrected) {
  vd::test::PtyPair pty;
  ASSERT_TRUE(pty.Open());
  NoticeWindow window;
  GPS_position_info record;
  GPSParams params = NmeaParams(pty.slave_path());
  params.baud_index = 99;
  params.byte_size_index = 5;
  params.stop_bits_index = -1;
  params.parity_index = 3;
  auto clock = std::make_shared<InstantClock>();
  CNMEA_input gps(window.window(), params, record, clock);
  ASSERT_TRUE(clock->WaitForIdlePoll());
  gps.StopThread();
  EXPECT_EQ(gps.params().byte_size_index, 1);
  EXPECT_EQ(gps.params().stop_bits_index, 0);
  EXPECT_EQ(gps.params().parity_index, 0);
}

TEST(NmeaInput, ExportSendsMarksAndRoutesWithChecksums) {
  vd::test::PtyPair pty;
  ASSERT_TRUE(pty.Open());
  NoticeWindow window;
  GPS_position_info record;
  auto clock = std::make_shared<InstantClock>();
  CNMEA_input gps(window.window(), NmeaParams(pty.slave_path()), record, clock);
  EXPECT_TRUE(gps.CanTransfer(CGPSInterface::kToDevice, CGPSInterface::kRoutes));
  EXPECT_FALSE(gps.CanTransfer(CGPSInterface::kToDevice, CGPSInterface::kTracks));
  EXPECT_FALSE(gps.CanTransfer(CGPSInterface::kFromDevice, CGPSInterface::kWaypoints));
  ASSERT_TRUE(clock->WaitForIdlePoll());

  GpsObjectList objects;
  GpsRoute route;
  route.name = "Long way";
  for (int i = 0; i < 31; ++i)
    route.points.push_back({"Buoy " + std::to_string(i % 20), {50.0 + i * 0.01, -1.0}});
  objects.routes.push_back(route);
  std::string warning;
  std::string expected;
  for (std::string s : MakeRouteSentences(objects.routes, 6, warning)) {
    NMEAAppendChecksumCRLF(s);
    expected += s;
  }
  std::string sent;
  std::thread device([&] { sent = pty.ReadFromMaster(expected.size()); });
  EXPECT_EQ(gps.Export(CGPSInterface::kRoutes, objects), 1);
  device.join();
  EXPECT_EQ(sent, expected);
  EXPECT_NE(sent.find("$ECWPL,5000.000,N,00100.000,W,BUOY0*"), std::string::npos) << sent;
  EXPECT_NE(sent.find("$ECRTE,15,1,c,01,BUOY0,BUOY1*"), std::string::npos) << sent;
  EXPECT_EQ(gps.message, "Route \"Long way\" has 31 points: only its first 30 were sent");

  EXPECT_EQ(gps.Export(CGPSInterface::kTracks, objects), 0);
  EXPECT_EQ(gps.message, "No GPS exports supported");
}

TEST(NmeaInput, DemoFileIsSimulatedAndRefusesOutput) {
  vd::test::TempDir dir;
  const std::string path = dir.File("Demo Track.NMEA");
  ASSERT_TRUE(vd::os::SaveFileAtomically(
      path, Rmc("120000") + Rmc("120001") + Rmc("120001") + "garbage\r\n" + Rmc("120002")));
  NoticeWindow window;
  GPS_position_info record;
  CNMEA_input gps(window.window(), NmeaParams(path), record, std::make_shared<InstantClock>());
  ASSERT_TRUE(window.DispatchUntilCode(kGpsNoticeFailure));
  // Every fix but the first, the repeated second included; then the end of the file.
  ASSERT_EQ(window.notices().size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(window.notices()[i].code, kGpsNoticeFix);
    EXPECT_TRUE(window.notices()[i].record.simulated);
    EXPECT_STREQ(window.notices()[i].record.status, "Simulated Input");
  }
  EXPECT_STREQ(window.notices()[3].record.status, "Communication timeout");

  GpsObjectList objects;
  objects.marks.push_back({"A", {1, 2}});
  EXPECT_EQ(gps.Export(CGPSInterface::kWaypoints, objects), 0);
  EXPECT_EQ(gps.message, "Cannot send to a demo file");
}

TEST(NmeaInput, DebugLogHoldsEveryInterfaceOfTheRun) {
  vd::test::TempDir dir;
  const auto old_folder = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  ASSERT_TRUE(vd::os::SaveFileAtomically(kGpsDebugLogName, "from an earlier run\r\n"));
  GPSParams params = NmeaParams("/nonexistent/ttyUSB7");
  params.debug_log = true;
  for (int run = 0; run < 2; ++run) {
    NoticeWindow window;
    GPS_position_info record;
    CNMEA_input gps(window.window(), params, record, std::make_shared<InstantClock>());
    ASSERT_TRUE(window.DispatchUntilCode(kGpsNoticeFailure));
    if (run == 0) {
      GpsLogPrintf(&gps, "%s", std::string(200, 'x').c_str());
      GpsLogPrintf(&gps, "Output: ");
      GpsLogPrintf(&gps, "$ECWPL\r\n");
    }
  }
  std::string log;
  ASSERT_TRUE(vd::os::ReadWholeFile(kGpsDebugLogName, log));
  std::filesystem::current_path(old_folder);
  const std::string dashes(42, '-');
  const std::string run_text =
      "OpenPort: /nonexistent/ttyUSB7 1 0 4 1 0 0\r\nCan't open COM port\r\n";
  EXPECT_EQ(log, run_text + std::string(145, 'x') + "\r\nOutput: $ECWPL\r\n" +
                     "~CNMEA_input: closing port\r\n" + dashes + "\r\n" + run_text +
                     "~CNMEA_input: closing port\r\n" + dashes + "\r\n");
}

// The reader gives up ("Communication timeout") 5 seconds on its clock after the last line
// that told the fix, whichever of RMC, GGA, GLL and GSA told it and however many came before;
// lines that do not tell it (satellites in view, depth, damaged lines, noise) do not put it
// off. Each row is a receiver's seconds, a word a second: R a fix (RMC), G GGA of quality 1,
// L GLL, A GSA of fix type 1, S GSV of weak satellites, D DPT, c an RMC with a bad checksum,
// n noise; after the words, silence.
TEST(NmeaInput, TheLineDeadlineRunsFromTheLastLineTellingTheFix) {
  struct Row {
    const char* name;
    std::vector<std::string> seconds;
    int timeout_second;
  };
  const Row rows[] = {
      {"fixes, then silence", {"R", "R", "R"}, 8},
      {"the fix lost, then GSA and GSV only", {"R", "A", "AS", "AS"}, 9},
      {"GGA after RMC", {"R", "G", "G"}, 8},
      {"GLL after RMC", {"R", "L", "L"}, 8},
      {"lines that do not tell the fix", {"R", "S", "D", "c", "n", "SDcn"}, 6},
  };
  const auto line = [](char kind, int second) {
    const std::string time = vd::os::FormatC("1200%02d", second);
    switch (kind) {
      case 'R':
        return Rmc(time);
      case 'c': {
        std::string damaged = Rmc(time);
        char& digit = damaged[damaged.size() - 3];
        digit = digit == '0' ? '1' : '0';
        return damaged;
      }
      case 'G':
        return Sentence("GPGGA," + time + ",4807.038,N,01131.000,E,1,05,1.9,20.0,M,,M,,") + "\r\n";
      case 'L':
        return Sentence("GPGLL,4807.038,N,01131.000,E," + time + ",A") + "\r\n";
      case 'A':
        return Sentence("GPGSA,A,1,,,,,,,,,,,,,99.9,99.9,99.9") + "\r\n";
      case 'S':
        return Sentence("GPGSV,1,1,02,05,10,083,12,12,05,300,08") + "\r\n";
      case 'D':
        return Sentence("SDDPT,12.5,0.5") + "\r\n";
      default:
        return std::string("\x01\x7f noise ,,,, *00\r\n");
    }
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReceiverOnAPty<SteppedClock> receiver;
    ASSERT_TRUE(receiver.Start());
    auto& [pty, window, record, clock, gps] = receiver;
    ASSERT_TRUE(ReaderCaughtUp(window, *clock));  // reading the open port
    int second = 1;
    for (; second <= row.timeout_second; ++second) {
      clock->Advance(1000);
      std::string lines;
      if (second <= static_cast<int>(row.seconds.size()))
        for (char kind : row.seconds[static_cast<size_t>(second - 1)]) lines += line(kind, second);
      if (!lines.empty()) {
        ASSERT_TRUE(pty.WriteToMaster(lines));
      }
      ASSERT_TRUE(ReaderCaughtUp(window, *clock));
      if (window.Count(kGpsNoticeFailure) > 0) break;
    }
    EXPECT_EQ(second, row.timeout_second);
    ASSERT_EQ(window.Count(kGpsNoticeFailure), 1u);
    EXPECT_STREQ(window.notices().back().record.status, "Communication timeout");
    gps.reset();
  }
}

// While the receiver talks on, a value whose sentence stopped coming goes 5 seconds on the
// reader's clock after the sentence last came, and a notice tells it though no new position
// comes: here RMC, GGA and GSV stop and GSA alone goes on (saying it has a 3D fix). The fix is
// then lost, what GGA told goes with it, and the satellite table empties; nothing times out.
TEST(NmeaInput, AValueWhoseSentenceStopsGoesWithANotice) {
  ReceiverOnAPty<SteppedClock> receiver;
  ASSERT_TRUE(receiver.Start());
  auto& [pty, window, record, clock, gps] = receiver;
  ASSERT_TRUE(ReaderCaughtUp(window, *clock));
  const std::string gsa = Sentence("GPGSA,A,3,05,12,,,,,,,,,,,1.6,0.9,1.3") + "\r\n";
  for (int second = 1; second <= 2; ++second) {
    clock->Advance(1000);
    const std::string time = vd::os::FormatC("1200%02d", second);
    ASSERT_TRUE(pty.WriteToMaster(
        Rmc(time) +
        Sentence("GPGGA," + time + ",4807.038,N,01131.000,E,2,09,0.9,200.0,M,,M,,") + "\r\n" +
        gsa + Sentence("GPGSV,1,1,02,05,40,083,46,12,10,300,35") + "\r\n"));
    ASSERT_TRUE(ReaderCaughtUp(window, *clock));
  }
  ASSERT_FALSE(window.notices().empty());
  const GPS_position_info& fix = window.notices().back().record;
  ASSERT_TRUE(fix.valid);
  ASSERT_EQ(fix.fix_quality, 2);
  ASSERT_EQ(fix.satellites[1].prn, 12);
  const size_t before = window.notices().size();
  for (int second = 3; second <= 7; ++second) {
    SCOPED_TRACE(second);
    clock->Advance(1000);
    ASSERT_TRUE(pty.WriteToMaster(gsa));
    ASSERT_TRUE(ReaderCaughtUp(window, *clock));
    EXPECT_EQ(window.notices().size(), second < 7 ? before : before + 2);
  }
  ASSERT_EQ(window.notices().size(), before + 2);
  const vd::test::ReceivedNotice& lost = window.notices()[before];
  EXPECT_EQ(lost.code, kGpsNoticeFix);
  EXPECT_FALSE(lost.record.valid);
  EXPECT_STREQ(lost.record.status, "No Signal");
  EXPECT_EQ(lost.record.fix_quality, -1);
  EXPECT_EQ(lost.record.satellites_used, 0);
  EXPECT_EQ(lost.record.altitude, 0.0f);
  EXPECT_EQ(lost.record.precision, 0.0f);
  const vd::test::ReceivedNotice& satellites = window.notices()[before + 1];
  EXPECT_EQ(satellites.code, kGpsNoticeSatellites);
  EXPECT_EQ(satellites.record.satellites[0].prn, 0);
  EXPECT_EQ(window.Count(kGpsNoticeFailure), 0u);
  gps.reset();
}

TEST(CreateGpsInterface, ByKind) {
  NoticeWindow window;
  GPS_position_info record;
  record.simulated = 1;
  record.restart_silently = 0;
  GPSParams params;
  std::string error = "x";
  EXPECT_EQ(CreateGpsInterface(window.window(), params, record, &error), nullptr);
  EXPECT_TRUE(error.empty());
  EXPECT_FALSE(record.simulated);
  EXPECT_TRUE(record.restart_silently);

  for (auto [type, kind] : {std::pair{2, 0}, {2, 1}, {2, 7}, {5, 0}, {3, 0}}) {
    params.type = type;
    params.port_kind = kind;
    error.clear();
    EXPECT_EQ(CreateGpsInterface(window.window(), params, record, &error), nullptr);
    EXPECT_FALSE(error.empty()) << type << " " << kind;
  }

  params = NmeaParams("/nonexistent/ttyUSB8");
  auto gps = CreateGpsInterface(window.window(), params, record, &error);
  ASSERT_NE(dynamic_cast<CNMEA_input*>(gps.get()), nullptr);
  gps.reset();  // stops the reader during its start-up wait
}

}  // namespace
