// Fuzz target: the chunk server's redirect file, the reply that names the host serving a
// chart's chunk store. Whatever the bytes, the host taken from them must be one a request can
// be sent to: letters, digits, dots and dashes, with at most a numeric port, found in the
// bytes as they stand, and read back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "charts/quick_chart3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string host = RedirectHost(bytes);
  if (host.empty()) return 0;
  if (bytes.find(host) == std::string_view::npos) abort();
  const size_t colon = host.find(':');
  const std::string_view name = std::string_view(host).substr(0, colon);
  const bool name_ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-';
  });
  if (!name_ok) abort();
  if (colon != std::string::npos) {
    const std::string_view port = std::string_view(host).substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      abort();
    }
  }
  if (RedirectHost(host) != host) abort();
  return 0;
}
