/*
 * Builds the program's folder paths by joining folders from the platform layer with fixed names.
 * The program folder is looked up once and cached, and the other program-folder functions reuse
 * it. A chart folder chosen in the profile is used as it stands.
 */
#include "core/standard_folders.h"

#include "core/persistent_value.h"
#include "platform/os/environment.h"
#include "platform/os/folders.h"
#include "platform/os/profile_store.h"

const std::string& GetProgramFolder() {
  // A function-local static is initialised once, on the first call; every later call returns the
  // same string.
  static const std::string folder = vd::os::ProgramFolder();
  return folder;
}

bool IsInProgramFolder(const std::string& path) {
  const std::string& folder = GetProgramFolder();
  // A path shorter than the folder compares unequal here, so it is rejected.
  if (path.compare(0, folder.size(), folder) != 0) return false;
  // "/opt/vd" must not claim "/opt/vdx/file".
  return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

std::string GetMagneticModelFile() { return GetProgramFolder() + "/WMM_COF.txt"; }

std::string GetDocumentsFolder(const std::string& sub_path) {
  return vd::os::DocumentsFolder() + "/Vardune" + sub_path;
}

std::string GetTempFolder() { return vd::os::SystemTempFolder(); }

std::string GetLocalAppDataFolder(const std::string& sub_path) {
  return vd::os::DataFolder() + "/Vardune" + sub_path;
}

std::string GetLocalDataFolder(const std::string& name) {
  return GetLocalAppDataFolder("/" + name);
}

std::string GetDefaultChartFolder() {
  const std::string chosen =
      vd::OpenAppProfile().GetString(vd::kSettingsSection, "qct_dir").value_or("");
  // An absent or empty "qct_dir" falls back to the documents folder plus "/Vardune/Charts".
  return chosen.empty() ? GetDocumentsFolder("/Charts") : chosen;
}
