#pragma once
// File dialogs that open where the user last went for the same kind of file: each kind of
// file (imports, exports, exported images, videos, ...) keeps the folder of the file last
// chosen for it in the application's profile (section "file_dialog_folders", one value per
// kind). The first time, or when that folder is gone, the dialog opens in the user's documents
// folder (their home folder when there is none).
#include <optional>
#include <string>

class QWidget;

namespace vd {

// The kinds of file the programs' dialogs keep a folder for (the profile's value names).
inline constexpr char kImportFiles[] = "import";
inline constexpr char kNmeaLogFiles[] = "import_nmea";
inline constexpr char kExportFiles[] = "export";
inline constexpr char kImageFiles[] = "image_export";
inline constexpr char kVideoFiles[] = "video";
inline constexpr char kPlaceListFiles[] = "place_list";
inline constexpr char kIconFiles[] = "icon";
inline constexpr char kLinkedFiles[] = "mark_link";
inline constexpr char kRouteCardFiles[] = "route_card";

// The folder a dialog for the kind opens in.
std::string FileDialogFolder(const std::string& kind);
// Keeps the folder of a file chosen for the kind.
void RememberFileDialogFolder(const std::string& kind, const std::string& chosen_path);

// vd::ui::GetOpenFilePath and GetSaveFilePath (platform/ui/common_dialogs.h) opening in the
// kind's folder, which becomes that of the file chosen. A save dialog offers `file_name` there.
std::optional<std::string> GetOpenFilePathOfKind(QWidget* owner, const std::string& kind,
                                                 const std::string& title,
                                                 const std::string& filter,
                                                 int* filter_index = nullptr);
// The same for a field that names a file already: the dialog opens at that file when it is an
// absolute path in a folder that exists, else in the kind's folder.
std::optional<std::string> GetOpenFilePathOfKindFrom(QWidget* owner, const std::string& kind,
                                                     const std::string& title,
                                                     const std::string& filter,
                                                     const std::string& current_file);
std::optional<std::string> GetSaveFilePathOfKind(QWidget* owner, const std::string& kind,
                                                 const std::string& title,
                                                 const std::string& filter,
                                                 const std::string& default_extension,
                                                 const std::string& file_name = "",
                                                 int* filter_index = nullptr);

}  // namespace vd
