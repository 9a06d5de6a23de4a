// Fuzz target: the texts that come from outside the program in small pieces: the window
// placement a request on the inter-program socket carries, the GPS setting line, and the first
// line of a text file. A placement that is read is written again and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/file_utils.h"
#include "fuzz/fuzz_support.h"
#include "gps/gps_params.h"
#include "platform/os/ipc_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (const auto placement = vd::os::ParsePlacementText(text)) {
    const std::string again =
        vd::os::FormatPlacementText(placement->left, placement->top, placement->right,
                                    placement->bottom);
    const auto back = vd::os::ParsePlacementText(again);
    if (!back || back->left != placement->left || back->top != placement->top ||
        back->right != placement->right || back->bottom != placement->bottom) {
      abort();
    }
  }

  (void)FormatGPSParams(ParseGPSParams(text));

  const std::string path = vd::fuzz::WriteInput("first_line.dat", data, size);
  const std::string first = ReadFirstLine(path);
  if (first.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) abort();
  return 0;
}
