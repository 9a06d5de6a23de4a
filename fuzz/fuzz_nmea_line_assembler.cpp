// Fuzz target: bytes from a receiver as the live input's reader takes them, in reads of any size
// (the first byte of the input chooses the read sizes), put together into lines. A line never
// holds a line end and is never longer than the assembler keeps; every read moves forward.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gps/nmea_line_assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned pattern = data[0];
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t left = size - 1;
  NmeaLineAssembler assembler;
  for (unsigned read = 0; left > 0; ++read) {
    // Reads of 1 to 64 bytes, as a serial port hands them over.
    size_t chunk = 1 + ((pattern * 31u + read * 17u) % 64u);
    if (chunk > left) chunk = left;
    while (chunk > 0) {
      bool complete = false;
      const size_t taken = assembler.Feed(bytes, chunk, complete);
      if (taken == 0 || taken > chunk) abort();
      if (complete) {
        const std::string_view line = assembler.line();
        if (line.size() > NmeaLineAssembler::kMaxLineLength) abort();
        if (line.find_first_of("\r\n") != std::string_view::npos) abort();
      }
      bytes += taken;
      chunk -= taken;
      left -= taken;
    }
    if (read % 7 == 6) assembler.Reset();
  }
  return 0;
}
