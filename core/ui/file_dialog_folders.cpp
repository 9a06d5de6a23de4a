/*
 * Keeps one folder per kind of file in the application profile and opens the open and save dialogs
 * there. FileDialogFolder reads the kept value and falls back to documents, then home, when the
 * value is missing or no longer names a directory. Each dialog wrapper passes a chosen path to
 * RememberFileDialogFolder, which stores that path's folder only when it is an existing directory.
 */
#include "core/ui/file_dialog_folders.h"

#include "core/persistent_value.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/ui/common_dialogs.h"

namespace vd {
namespace {

constexpr char kSection[] = "file_dialog_folders";

// An empty path counts as no folder without asking the file system.
bool IsFolder(const std::string& path) { return !path.empty() && os::IsDirectory(path); }

// "/a/b.txt" gives "/a", "/b.txt" gives "/", and "b.txt" gives "", which IsFolder rejects.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Within("/", "x") gives "/x" and Within("/home/u", "x") gives "/home/u/x"; an empty file name
// leaves the folder alone.
std::string Within(const std::string& folder, const std::string& file_name) {
  if (file_name.empty()) return folder;
  return folder == "/" ? folder + file_name : folder + "/" + file_name;
}

}  // namespace

std::string FileDialogFolder(const std::string& kind) {
  if (const std::optional<std::string> kept = OpenAppProfile().GetString(kSection, kind);
      kept && IsFolder(*kept)) {
    return *kept;
  }
  if (const std::string documents = os::DocumentsFolder(); IsFolder(documents)) return documents;
  // The home folder is returned without checking that it exists.
  return os::HomeFolder();
}

void RememberFileDialogFolder(const std::string& kind, const std::string& chosen_path) {
  const std::string folder = FolderOf(chosen_path);
  // A relative chosen path yields an empty folder, so nothing is stored.
  if (IsFolder(folder)) OpenAppProfile().SetString(kSection, kind, folder);
}

namespace {

// The open dialog at `initial_path`; the folder of the file chosen becomes the kind's.
std::optional<std::string> OpenFileOfKindAt(QWidget* owner, const std::string& kind,
                                            const std::string& title, const std::string& filter,
                                            const std::string& initial_path, int* filter_index) {
  std::optional<std::string> path =
      ui::GetOpenFilePath(owner, title, filter, initial_path, filter_index);
  if (path) RememberFileDialogFolder(kind, *path);
  return path;
}

}  // namespace

std::optional<std::string> GetOpenFilePathOfKind(QWidget* owner, const std::string& kind,
                                                 const std::string& title,
                                                 const std::string& filter, int* filter_index) {
  return OpenFileOfKindAt(owner, kind, title, filter, FileDialogFolder(kind), filter_index);
}

std::optional<std::string> GetOpenFilePathOfKindFrom(QWidget* owner, const std::string& kind,
                                                     const std::string& title,
                                                     const std::string& filter,
                                                     const std::string& current_file) {
  // Relative names, and names whose folder is gone, fall back to the kind's folder. This variant
  // passes no filter index.
  const bool at_file = current_file.starts_with('/') && IsFolder(FolderOf(current_file));
  return OpenFileOfKindAt(owner, kind, title, filter,
                          at_file ? current_file : FileDialogFolder(kind), nullptr);
}

std::optional<std::string> GetSaveFilePathOfKind(QWidget* owner, const std::string& kind,
                                                 const std::string& title,
                                                 const std::string& filter,
                                                 const std::string& default_extension,
                                                 const std::string& file_name,
                                                 int* filter_index) {
  std::optional<std::string> path =
      ui::GetSaveFilePath(owner, title, filter, default_extension,
                          Within(FileDialogFolder(kind), file_name), filter_index);
  if (path) RememberFileDialogFolder(kind, *path);
  return path;
}

}  // namespace vd
