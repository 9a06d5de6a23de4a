// Fuzz target: charts whose tiles are kept in a chunk store beside them (".qct" header and
// ".qc3" store), and reference charts naming an original elsewhere, opened as the chart view
// opens them (references allowed), then tiles read and an area rendered. The input is the
// chart's length (4 bytes, little-endian), the chart, and the store. Every request to a map
// server goes to a proxy that refuses it at once: no input reaches the network.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "charts/old_quick_chart.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vd::fuzz::Setup();
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY",
                           "all_proxy"}) {
    setenv(name, "http://127.0.0.1:9", 1);
  }
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t chart_size = 0;
  std::memcpy(&chart_size, data, 4);
  const size_t rest = size - 4;
  const size_t split = std::min<size_t>(rest, chart_size);
  const std::string path = vd::fuzz::WriteInput("chunks.qct", data + 4, split);
  vd::fuzz::WriteInput("chunks.qc3", data + 4 + split, rest - split);
  std::array<uint8_t, kTilePixels> tile;
  if (std::unique_ptr<COldQuickChart> chart = OpenOldQuickChart(path, true)) {
    const int across = (chart->width() + kTileSide - 1) / kTileSide;
    const int down = (chart->height() + kTileSide - 1) / kTileSide;
    const int tiles = int(std::min<int64_t>(int64_t(across) * down, 32));
    for (int i = 0; i < tiles; ++i) (void)chart->ReadTile(i % across, i / across, i % 7, tile);
    std::vector<uint8_t> area(64 * 64);
    (void)chart->RenderPaletteArea(0, 0, 64, 64, 64, 0, area.data());
  }
  return 0;
}
