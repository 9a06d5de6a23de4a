/*
 * Converts a chart into its tiled form with the converter plugins and stamps the result with the
 * path it came from. ConvertedChartFolder reads the output folder from the app profile.
 * ChartConvertedFrom reads a chart's recorded original name back from its header. ConvertChartFile
 * uses that name to skip a target that already holds tiles converted from the same source.
 * Otherwise it converts into a temporary beside the target, records the source there if the
 * converter did not, and renames the temporary over the target. InstallChartReaderConverter hands
 * ConvertChartFile to the chart reader services as their convert callback.
 */
#include "charts/chart_conversion.h"

#include <algorithm>
#include <utility>

#include "charts/chart_reader_services.h"
#include "charts/qct_file_view.h"
#include "charts/qct_header_patch.h"
#include "core/file_utils.h"
#include "core/path_utils.h"
#include "core/persistent_value.h"
#include "platform/os/files.h"

namespace {

constexpr char kDefaultConvertedFolder[] = "./qct";

}  // namespace

std::string ConvertedChartFolder() {
  std::string folder =
      vd::OpenAppProfile().GetString(vd::kSettingsSection, "qct_dir").value_or("");
  // Backslashes become slashes and trailing slashes are dropped, but a lone "/" is kept; for
  // example "C:\charts\" gives "C:/charts".
  std::replace(folder.begin(), folder.end(), '\\', '/');
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? kDefaultConvertedFolder : folder;
}

std::string ChartConvertedFrom(const std::string& chart) {
  QctOpenFile opened;
  // Empty also when the file can't be opened or lacks the QCT magic.
  if (!opened.Open(chart)) return "";
  const QctFileView& file = opened.view();
  QuickChartHeader header;
  if (!file.ReadHeader(header) || !IsQctMagic(header.magic)) return "";
  std::string original = file.HeaderText(header, kQctOriginalName);
  std::replace(original.begin(), original.end(), '\\', '/');
  return original;
}

int ConvertChartFile(CConverterPlugins& converter, const std::string& source,
                     const std::string& target, bool interactive) {
  // (A reference file names its original too, but holds no tiles: it is converted over.)
  if (IsNotFolder(target) && ChartConvertedFrom(target) == source &&
      IsTiledChartWithTiles(target)) {
    return 0;
  }
  // The converter writes to "~" plus the target's file name in the target's folder, so the target
  // is replaced only once a complete file exists.
  const std::string temporary = GetPathDirectory(target) + "/~" + GetPathFileName(target);
  // Removes any temporary left from an earlier attempt before converting.
  vd::os::RemoveFile(temporary);
  const int result = converter.Convert(source, temporary, interactive ? 1 : 0, 0);
  if (result != 0 || !IsNotFolder(temporary)) {
    vd::os::RemoveFile(temporary);
    // A converter error code is passed on as it is; success that produced no file is reported as
    // -1.
    return result != 0 ? result : -1;
  }
  // The chart remembers what it was made from, so that later scans take it for that file.
  if (ChartConvertedFrom(temporary).empty()) {
    QctHeaderPatch patch;
    if (patch.Open(temporary)) {
      patch.WriteText(kQctOriginalName, source);
      patch.Commit();
    }
  }
  if (!vd::os::RenameFile(temporary, target)) {
    vd::os::RemoveFile(temporary);
    return -1;
  }
  return 0;
}

void InstallChartReaderConverter(std::function<ConverterWindow()> parent) {
  ChartReaderServices services = GetChartReaderServices();
  services.convert = [parent = std::move(parent)](const std::string& source,
                                                  const std::string& target) {
    CConverterPlugins converter;
    // The parent window is requested anew for each conversion, and is 0 when no provider was
    // given; conversions from the reader are never interactive.
    converter.SetParentWindow(parent ? parent() : 0);
    return ConvertChartFile(converter, source, target, false);
  };
  SetChartReaderServices(std::move(services));
}
