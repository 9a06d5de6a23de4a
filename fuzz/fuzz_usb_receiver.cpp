// Fuzz target: a receiver on the USB link, as the transfers hear it. The input is what the
// device sends, read by read: a length byte, then that many bytes (fewer at the end), for each
// read of either pipe; once it is used up the pipes stay silent. The program identifies the
// device and then fetches its marks, routes and tracks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "app/gps_position_info.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/usb_receiver.h"
#include "gps/garmin/garmin_io.h"
#include "gps/garmin/garmin_records.h"
#include "gps/garmin/garmin_usb.h"
#include "gps/garmin/garmin_usb_transport.h"
#include "gps/gps_params.h"
#include "gps/gps_reader_clock.h"
#include "platform/os/message_queue.h"

namespace {

// Waits pass at once, moving the clock on, so that the link's deadlines come.
class InstantClock : public GpsReaderClock {
 public:
  uint64_t NowMs() override { return now_ms_; }
  int64_t NowSeconds1970() override { return 1711843200; }
  bool Sleep(int ms, const std::stop_token& stop) override {
    if (stop.stop_requested()) return false;
    now_ms_ += static_cast<uint64_t>(std::max(ms, 1));
    return true;
  }

 private:
  uint64_t now_ms_ = 0;
};

class InputTransport : public GarminUsbTransport {
 public:
  InputTransport(const uint8_t* data, size_t size, std::shared_ptr<GpsReaderClock> clock)
      : data_(data), size_(size), clock_(std::move(clock)) {}

  bool Open(int& error) override {
    error = 0;
    return true;
  }
  void Close() override {}
  int Write(const uint8_t*, size_t size) override { return static_cast<int>(size); }
  int ReadInterrupt(uint8_t* data, size_t size) override { return Next(data, size); }
  int ReadBulk(uint8_t* data, size_t size) override { return Next(data, size); }

 private:
  int Next(uint8_t* out, size_t room) {
    if (at_ >= size_) {
      clock_->Sleep(200, {});  // nothing comes within the read's time
      return 0;
    }
    const size_t want = data_[at_++];
    const size_t n = std::min({want, room, size_ - at_});
    std::memcpy(out, data_ + at_, n);
    at_ += n;
    return static_cast<int>(n);
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  std::shared_ptr<GpsReaderClock> clock_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vd::fuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vd::os::MessageWindow window([](const vd::os::Message&) { return intptr_t{0}; });
  const GPSParams params = vd::fuzz::UsbReceiverParams();
  GPS_position_info record;
  auto clock = std::make_shared<InstantClock>();
  CGarminUSB device(window, params, record, std::make_unique<InputTransport>(data, size, clock),
                    clock, false);
  if (!device.Identify()) return 0;
  std::vector<GarminWaypoint> marks;
  std::vector<GarminRoute> routes;
  std::vector<GarminTrack> tracks;
  (void)device.GetWaypoints(marks);
  (void)device.GetRoutes(routes);
  (void)device.GetTracks(tracks);
  return 0;
}
