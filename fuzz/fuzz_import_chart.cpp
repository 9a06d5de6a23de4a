// Fuzz target: a chart file brought into the chart library as the library's scan brings it
// (ImportChartFile, loading): its header, texts and outline read into a new outline of the
// list, or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "charts/converter_plugins.h"
#include "fuzz/fuzz_objects.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/quiet_responder.h"
#include "overlays/outline/old_chart_outline.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vd::fuzz::Setup();
  vd::fuzz::AnswerQuietly();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = vd::fuzz::WriteInput("import.qct", data, size);
  ObjectList list;
  CConverterPlugins converter;
  COldChartOutline* outline = ImportChartFile(list, path, converter, true);
  if (outline && (list.size() != 1 || list.front() != outline)) abort();
  vd::fuzz::ReleaseObjects(list);
  return 0;
}
