// Fuzz target: the live GPS input reading a device's bytes (an ordinary file stands for the
// port) through its line assembly and fix parser, on its own thread, posting its notices to
// the window; a clock that never waits lets it run to the end of the bytes, where it stops
// with its failure notice. Each notice carries a record whose texts are whole C strings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "gps/gps_notice.h"
#include "gps/gps_params.h"
#include "gps/gps_reader_clock.h"
#include "gps/nmea_input.h"
#include "platform/os/message_queue.h"

namespace {

// Every wait ends at once, the time moved on by it.
class RunningClock : public GpsReaderClock {
 public:
  uint64_t NowMs() override { return now_ms_ += 1; }
  int64_t NowSeconds1970() override { return 1700000000; }
  bool Sleep(int ms, const std::stop_token& stop) override {
    now_ms_ += uint64_t(ms > 0 ? ms : 0);
    return !stop.stop_requested();
  }

 private:
  std::atomic<uint64_t> now_ms_{0};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vd::fuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = vd::fuzz::WriteInput("device.log", data, size);
  bool ended = false;
  vd::os::MessageWindow window([&ended](const vd::os::Message& message) -> intptr_t {
    const GPS_position_info* record = GpsNoticeRecord(message);
    if (!record) return 0;
    if (record->status && std::strlen(record->status) > 4096) abort();
    if (message.wparam == kGpsNoticeFailure) ended = true;
    return 0;
  });
  GPSParams params;
  params.type = GPSParams::kNmea;
  params.port = path;
  GPS_position_info record;
  {
    CNMEA_input input(window, params, record, std::make_shared<RunningClock>());
    while (!ended) window.WaitAndDispatch(1000);
  }
  window.DispatchPending();
  return 0;
}
