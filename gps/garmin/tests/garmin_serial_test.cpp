// Test label: threads
// The serial link over a pseudo-terminal pair, with the device played by the test.
#include "gps/garmin/garmin_serial.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gps/garmin/tests/fake_garmin_device.h"
#include "gps/tests/gps_test_support.h"
#include "tests/pty_pair.h"

namespace {

using vd::test::FakeGarminDevice;
using vd::test::InstantClock;
using vd::test::NoticeWindow;
using vd::test::PtyPair;

// Frame gives the bytes the link puts on the wire for a packet. Ack builds the acknowledgement of
// a packet id, whose data is that id followed by a zero byte.
std::string Frame(const GarminPacket& p) { return EncodeSerialFrame(p); }
std::string Ack(uint8_t id) { return Frame({kPidAck, {id, 0}}); }

// Ties a CGarminSerial to the slave end of a pseudo-terminal, so the master end is left for the
// test to play the device. The pty is opened before its slave path is read. gps is declared last,
// so it is destroyed first, before the window, record and pty that were handed to it.
struct SerialRig {
  SerialRig() {
    EXPECT_TRUE(pty.Open());
    params.type = GPSParams::kGarmin;
    params.port = pty.slave_path();
    gps = std::make_unique<CGarminSerial>(window.window(), params, record,
                                          std::make_shared<InstantClock>(), false);
  }
  PtyPair pty;
  NoticeWindow window;
  GPSParams params;
  GPS_position_info record;
  std::unique_ptr<CGarminSerial> gps;
};

TEST(GarminSerial, ReceivedPacketsAreAcknowledgedAndDamagedOnesRefused) {
  SerialRig rig;
  ASSERT_TRUE(rig.gps->Open());
  const GarminPacket packet{kPidWaypoint, {1, 0x10, 3}};
  std::string damaged = Frame(packet);
  // Raising the third byte from the end by one keeps the frame's length and its two closing bytes,
  // so only the content check can catch it.
  damaged[damaged.size() - 3] = static_cast<char>(damaged[damaged.size() - 3] + 1);
  // An acknowledgement while waiting for data is skipped; a checksum off by one is answered
  // with NAK, and the device's repeat is accepted.
  ASSERT_TRUE(rig.pty.WriteToMaster(Ack(10) + damaged + Frame(packet)));
  GarminPacket got;
  ASSERT_TRUE(rig.gps->ReceivePacket(got));
  EXPECT_EQ(got, packet);
  // The NAK carries no data and answers the damaged copy. The ACK carries the waypoint id and
  // answers the good copy. Nothing at all is written back for the leading Ack(10).
  const std::string expected = Frame({kPidNak, {}}) + Ack(kPidWaypoint);
  EXPECT_EQ(rig.pty.ReadFromMaster(expected.size()), expected);
}

TEST(GarminSerial, SentPacketsAreRepeatedUntilAcknowledged) {
  SerialRig rig;
  ASSERT_TRUE(rig.gps->Open());
  const GarminPacket packet{kPidWaypoint, {0x10}};
  const std::string wire("\x10\x23\x01\x10\x10\xcc\x10\x03", 8);  // the 0x10 goes out twice
  ASSERT_EQ(Frame(packet), wire);
  std::string seen;
  // The thread takes exactly two frames' worth of bytes before it writes anything, so SendPacket
  // can only return true after sending a second copy without any reply to the first.
  std::thread device([&] {
    // The first copy goes unanswered; the repeat gets a wrong acknowledgement, then the right one.
    seen = rig.pty.ReadFromMaster(2 * wire.size());
    rig.pty.WriteToMaster(Ack(kPidRecords) + Ack(kPidWaypoint));
  });
  EXPECT_TRUE(rig.gps->SendPacket(packet));
  // Joined before seen is compared, since only the thread writes it.
  device.join();
  EXPECT_EQ(seen, wire + wire);
}

TEST(GarminSerial, SilentDeviceEndsEachDirectionAfterTenRounds) {
  SerialRig rig;
  ASSERT_TRUE(rig.gps->Open());
  EXPECT_FALSE(rig.gps->SendPacket({kPidWaypoint, {1}}));
  EXPECT_EQ(rig.gps->message, "Timeout sending packet: 35");
  // Cleared so the next check sees only what ReceivePacket sets.
  rig.gps->message.clear();
  GarminPacket got;
  EXPECT_FALSE(rig.gps->ReceivePacket(got));
  EXPECT_EQ(rig.gps->message, "Timeout receiving packet");
}

TEST(GarminSerial, PortThatCannotBeOpened) {
  NoticeWindow window;
  GPSParams params;
  params.port = "/nonexistent/ttyS9";
  GPS_position_info record;
  CGarminSerial gps(window.window(), params, record, std::make_shared<InstantClock>(), false);
  EXPECT_FALSE(gps.Identify());
  // rfind at position 0 is a prefix test. The error text after "Error " is not checked.
  EXPECT_EQ(gps.message.rfind("Can't open /nonexistent/ttyS9\nError ", 0), 0u) << gps.message;
}

// Plays a FakeGarminDevice on the device's end of the pty: acknowledges what it receives and
// sends its answers, each repeated until acknowledged.
class SerialDevice {
 public:
  // thread_ is declared last, so pty_ and device_ are set before Run starts. It is also destroyed
  // first: the jthread requests stop and joins before device_ goes.
  SerialDevice(PtyPair& pty, std::shared_ptr<FakeGarminDevice> device)
      : pty_(pty), device_(std::move(device)), thread_([this](std::stop_token stop) { Run(stop); }) {}

 private:
  // Polls in 50 ms slices so a stop request is seen even when no byte arrives. Returns false on
  // stop or when the read does not yield one byte.
  bool ReadByte(uint8_t& b, const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd p{pty_.master_fd(), POLLIN, 0};
      if (poll(&p, 1, 50) == 1) return read(pty_.master_fd(), &b, 1) == 1;
    }
    return false;
  }
  // A frame that does not decode is dropped and decoding starts again. Only a whole good frame, or
  // a stop, ends the loop.
  bool Receive(GarminPacket& packet, const std::stop_token& stop) {
    for (;;) {
      const FrameResult r =
          DecodeSerialFrame([&](uint8_t& b) { return ReadByte(b, stop); }, packet);
      if (r == FrameResult::kOk) return true;
      if (stop.stop_requested()) return false;
    }
  }
  // ACK and NAK packets get no answer. Every other packet is acknowledged by its id. Then each
  // reply from Handle is written again and again until any ACK comes back; a NAK or another packet
  // causes a resend. Run ends when a receive fails, which happens on stop.
  void Run(std::stop_token stop) {
    GarminPacket in;
    while (Receive(in, stop)) {
      if (in.id == kPidAck || in.id == kPidNak) continue;
      pty_.WriteToMaster(Ack(in.id));
      for (const GarminPacket& out : device_->Handle(in)) {
        GarminPacket reply;
        do {
          pty_.WriteToMaster(Frame(out));
          if (!Receive(reply, stop)) return;
        } while (reply.id != kPidAck);
      }
    }
  }

  PtyPair& pty_;
  std::shared_ptr<FakeGarminDevice> device_;
  std::jthread thread_;
};

TEST(GarminSerial, MarksRoundTripThroughADeviceOnTheLine) {
  SerialRig rig;
  auto device = std::make_shared<FakeGarminDevice>();
  SerialDevice line(rig.pty, device);
  std::vector<GarminWaypoint> marks(2);
  marks[0].ident = "ONE";
  marks[0].lat = 12.5;
  marks[1].ident = "TWO";
  marks[1].lon = -3.25;
  CGarminIO& gps = *rig.gps;
  ASSERT_TRUE(gps.Transfer([&] { return gps.PutWaypoints(marks); })) << gps.message;
  std::vector<GarminWaypoint> back;
  ASSERT_TRUE(gps.Transfer([&] { return gps.GetWaypoints(back); })) << gps.message;
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].ident, "ONE");
  EXPECT_NEAR(back[0].lat, 12.5, 1e-6);
  EXPECT_EQ(back[1].ident, "TWO");
  EXPECT_NEAR(back[1].lon, -3.25, 1e-6);
  // The description the fake device gives is expected to end up in the link's device_description
  // after these transfers.
  EXPECT_EQ(gps.device_description, device->description);
  // line is declared after rig, so it would otherwise be destroyed first, leaving the
  // CGarminSerial without a device thread on the other end.
  rig.gps.reset();  // before the line goes
}

}  // namespace

namespace {

// Built without the false argument that the rig passes. The first object in the block below must
// be destroyed while it waits, and the test would hang if that did not return.
TEST(GarminSerial, SilentDeviceFailsTheLiveThreadAndStoppingItJoins) {
  PtyPair pty;
  ASSERT_TRUE(pty.Open());
  NoticeWindow window;
  GPSParams params;
  params.port = pty.slave_path();
  GPS_position_info record;
  {
    // Stopped while it waits for a device that never answers.
    CGarminSerial gps(window.window(), params, record, std::make_shared<InstantClock>());
  }
  // Left running with nothing on the master end, so it ends up posting a failure notice that
  // DispatchUntilCode waits for.
  CGarminSerial gps(window.window(), params, record, std::make_shared<InstantClock>());
  ASSERT_TRUE(window.DispatchUntilCode(kGpsNoticeFailure));
  EXPECT_FALSE(window.notices().back().record.valid);
  EXPECT_STREQ(window.notices().back().record.status, "Timeout sending packet: 254");
  EXPECT_TRUE(window.notices().back().record.restart_silently);
}

}  // namespace
