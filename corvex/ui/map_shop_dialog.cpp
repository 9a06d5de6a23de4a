/*
 * Lets the user pick a map from an online map store, either among those covering the given points
 * or among those matching a typed keyword, and collects the local paths of the picks in result_.
 * Search builds a CMapStoreQuery, works out which categories start open from the profile and from
 * the previous tree, and FillTree turns the query's node tree into rows; each map row keeps the
 * address of its MapStoreItem. OnOK saves which categories were left open, downloads a package
 * into the store folder or checks that a plain map is already there, and registers that folder
 * among the chart folders.
 */
#include "corvex/ui/map_shop_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "corvex/ui/browse_for_folder.h"
#include "charts/vdpkg_file.h"
#include "app/app_common.h"
#include "core/download_progress.h"
#include "core/file_utils.h"
#include "core/http_connection.h"
#include "core/path_utils.h"
#include "core/url_utils.h"
#include "core/ui/message_boxes.h"
#include "core/ui/progress.h"
#include "corvex/startup_files.h"
#include "platform/os/files.h"
#include "platform/ui/dialog_templates.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/responder.h"
#include "platform/ui/window_messages.h"

namespace {

// Role under which a map row keeps the address of its MapStoreItem; rows without it (folders,
// messages) read back as zero, so they count as no item.
constexpr int kItemRole = Qt::UserRole;

// Builds the dialog's widgets and registers each control under its id, which is how the handlers
// below reach them; Continue is the default button and OnInitDialog disables it until a map is
// selected.
void BuildShopDialog(vd::ui::DialogWindow& d) {
  d.setWindowTitle("Kartovia");
  auto* layout = new QVBoxLayout(&d);

  auto* folder = new QHBoxLayout;
  folder->addWidget(d.AddControl(CDlgKartovia::kFolderEdit, new QLineEdit), 1);
  folder->addWidget(d.AddControl(CDlgKartovia::kFolderButton, new QPushButton("KVX Folder...")));
  layout->addLayout(folder);

  auto* filters = new QHBoxLayout;
  auto* place = new QGroupBox("Filter by Place");
  auto* place_layout = new QVBoxLayout(place);
  auto* radios = new QButtonGroup(place);
  for (auto [id, text] : {std::pair{CDlgKartovia::kAreaRadio, "At Viewed Area"},
                          std::pair{CDlgKartovia::kEverywhereRadio, "Maps Everywhere"}}) {
    auto* radio = d.AddControl(id, new QRadioButton(text));
    radios->addButton(radio);
    place_layout->addWidget(radio);
  }
  filters->addWidget(place);
  auto* keyword = new QGroupBox("Filter by Keyword");
  auto* keyword_layout = new QHBoxLayout(keyword);
  keyword_layout->addWidget(d.AddControl(CDlgKartovia::kKeywordEdit, new QLineEdit), 1);
  keyword_layout->addWidget(d.AddControl(CDlgKartovia::kSearchButton, new QPushButton("Search")));
  filters->addWidget(keyword, 1);
  layout->addLayout(filters);

  auto* tree = new QTreeWidget;
  tree->setHeaderHidden(true);
  tree->setMinimumSize(360, 300);
  layout->addWidget(d.AddControl(CDlgKartovia::kTree, tree), 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(d.AddControl(CDlgKartovia::kHelpButton, new QPushButton("Help")));
  buttons->addStretch();
  buttons->addWidget(d.AddControl(vd::ui::kIdOk, new QPushButton("Continue...")));
  buttons->addWidget(d.AddControl(vd::ui::kIdCancel, new QPushButton("Cancel")));
  layout->addLayout(buttons);
  d.SetDefaultButton(vd::ui::kIdOk);
}

// Characters, not bytes, of UTF-8 text.
size_t CharacterCount(const std::string& text) {
  // Counts each byte that is not a UTF-8 continuation byte (bit pattern 10xxxxxx), so every
  // character counts once: "é" is the two bytes C3 A9 and counts 1.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The text broken into lines at blanks, each at most `width` pixels wide unless one word is.
QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width) {
  QString wrapped, line;
  // Greedy: a word joins the current line unless that makes the line wider than width, and a
  // line's first word is always taken. With room for "aa bb" but not for "aa bb cc", "aa bb cc"
  // becomes "aa bb\ncc"; a single word wider than width sits alone on its own line.
  for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
    const QString longer = line.isEmpty() ? word : line + ' ' + word;
    if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
      wrapped += line + '\n';
      line = word;
    } else {
      line = longer;
    }
  }
  return wrapped + line;
}

// An empty tail never matches, so an empty sub_path_ preselects no row.
bool EndsWith(const std::string& text, const std::string& tail) {
  return !tail.empty() && text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The text after the first "KVX" (the whole path when there is none), with backslashes turned into
// slashes and leading slashes dropped. For example "/data/KVX/Topo\x.vdpkg" becomes
// "/Topo/x.vdpkg" and then "Topo/x.vdpkg". The result is empty when CVdPkgFile::IsSafeName rejects
// it, and OnOK treats empty as a failed download.
std::string StoreRelativePath(const std::string& address_path) {
  const size_t kvx = address_path.find("KVX");
  std::string relative = kvx == std::string::npos ? address_path : address_path.substr(kvx + 3);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  relative.erase(0, relative.find_first_not_of('/'));
  return CVdPkgFile::IsSafeName(relative) ? relative : std::string();
}

// The builder is registered once; later dialogs reuse the registered template.
void CDlgKartovia::RegisterTemplate() {
  if (!vd::ui::HasDialogTemplate(kTemplate))
    vd::ui::RegisterDialogTemplate(kTemplate, BuildShopDialog);
}

// count_ is zero when points is null or count is negative, and having no points starts the dialog
// in keyword mode. sub_path_ is the open chart's path below the store folder, with forward
// slashes, and is used to preselect the map already shown; it stays empty for a chart outside that
// folder.
CDlgKartovia::CDlgKartovia(const GeoPoint* points, int count, const std::string& chart_path,
                           QWidget* parent)
    : CDialogF1Help(kTemplate, parent),
      points_(points),
      count_(points ? std::max(count, 0) : 0),
      keyword_mode_(count_ == 0) {
  RegisterTemplate();
  std::string& folder = store_folder_.value;
  // store_folder_ falls back to the application's store folder only while it is empty.
  if (folder.empty()) folder = CAppCommon::GetKvxFolder();
  // Prefix test: with folder "C:\KVX", the chart "C:\KVX\Topo\a.kvx" gives sub_path_
  // "/Topo/a.kvx", which AddNode matches against the tail of each map's address. A chart path
  // shorter than two characters gives no sub-path.
  if (chart_path.size() >= 2 && chart_path.compare(0, folder.size(), folder) == 0) {
    sub_path_ = chart_path.substr(folder.size());
    std::replace(sub_path_.begin(), sub_path_.end(), '\\', '/');
  }
}

CDlgKartovia::~CDlgKartovia() = default;

QTreeWidget* CDlgKartovia::tree() const {
  return dialog_window()->ControlAs<QTreeWidget>(kTree);
}

bool CDlgKartovia::OnInitDialog(QWidget* focus, intptr_t param) {
  CDialogF1Help::OnInitDialog(focus, param);
  vd::ui::DialogWindow* window = dialog_window();
  QTreeWidget* list = tree();
  // The indentation follows the screen's scale factor, so it keeps the same look on high-density
  // displays.
  list->setIndentation(static_cast<int>(16 * list->devicePixelRatioF()));
  // Continue is enabled only while a map row is current and selected; folder and message rows
  // leave it disabled.
  QObject::connect(list, &QTreeWidget::itemSelectionChanged, list,
                   [this] { dialog_window()->EnableItem(vd::ui::kIdOk, SelectedItem() != nullptr); });
  // Double-clicking a map row accepts at once, running the same checks as the button.
  QObject::connect(list, &QTreeWidget::itemDoubleClicked, list, [this] {
    if (SelectedItem()) OnOK();
  });
  SetItemText(kFolderEdit, store_folder_.value);
  // The radio for the starting mode is checked, and the area choice is disabled when there are no
  // points; Search then fills the tree for that mode.
  window->SetCheckState(keyword_mode_ ? kEverywhereRadio : kAreaRadio, 1);
  window->EnableItem(kAreaRadio, count_ > 0);
  window->EnableItem(vd::ui::kIdOk, false);
  Search();
  return true;
}

void CDlgKartovia::OnCommand(int id, QWidget* control, int code) {
  switch (id) {
    case kAreaRadio:
    case kEverywhereRadio:
      // Only clicks switch the mode; other notifications from the radios are ignored.
      if (code != vd::ui::kBnClicked) return;
      keyword_mode_ = id == kEverywhereRadio;
      Search();
      return;
    case kSearchButton:
      Search();
      return;
    case kKeywordEdit:
      // While a keyword is being typed, Enter searches.
      if (code == vd::ui::kEnChange) SetDefaultButton(kSearchButton);
      return;
    case kFolderEdit:
      // The folder follows every change of the edit, so OnOK uses typed text without any further
      // step.
      if (code == vd::ui::kEnChange) store_folder_.value = GetItemText(kFolderEdit);
      return;
    case kFolderButton:
      // Browsing starts from the current folder; when it is cancelled, the folder and the edit
      // stay as they were.
      if (std::string chosen = store_folder_.value;
          BrowseForFolder(chosen, "Folder for downloaded map data", widget(), 17)) {
        store_folder_.value = chosen;
        SetItemText(kFolderEdit, chosen);
      }
      return;
    case kHelpButton:
      OnHelpInfo();
      return;
    default:
      // Other ids, OK and Cancel among them, go to the base dialog.
      CDialogF1Help::OnCommand(id, control, code);
  }
}

// Runs the query for the current mode and refills the tree. The old query's open categories are
// saved before it is dropped, because SaveExpanded reads them from rows that point at that query's
// items. In keyword mode fewer than two characters leave query_ null, so the tree shows only the
// prompt.
void CDlgKartovia::Search() {
  vd::ui::DialogWindow* window = dialog_window();
  window->EnableItem(kKeywordEdit, keyword_mode_);
  window->EnableItem(kSearchButton, keyword_mode_);
  if (query_) {
    SaveExpanded();
    query_.reset();
  }
  if (!keyword_mode_) {
    query_ = std::make_unique<CMapStoreQuery>(points_, count_);
  } else {
    keyword_ = GetItemText(kKeywordEdit);
    if (CharacterCount(keyword_) >= 2) {
      // A keyword search is centred on the first point, or on 0,0 when there are none.
      query_ = std::make_unique<CMapStoreQuery>(keyword_, count_ > 0 ? points_[0].lat : 0.0,
                                                count_ > 0 ? points_[0].lon : 0.0);
    }
  }
  if (query_) {
    present_.clear();
    // present_ holds the categories this result contains; only these are read from the profile
    // here and written back by SaveExpanded.
    for (const MapStoreItem& item : query_->items()) present_.insert(item.category);
    const vd::os::ProfileStore profile = vd::OpenAppProfile();
    for (const std::string& category : present_) {
      // A category stored as nonzero in the profile is opened. One stored as zero is not closed
      // here, so categories opened earlier in this dialog stay open.
      if (profile.GetInt(kMapTypesSection, category).value_or(0) != 0) expanded_.insert(category);
    }
    const bool any_open = std::any_of(present_.begin(), present_.end(),
                                      [this](const std::string& c) { return expanded_.count(c); });
    // When no present category would be open, "Topo" and "Basemap" are opened if "Topo" is
    // present, and otherwise every present category is, so a non-empty result always has at least
    // one category in expanded_.
    if (!any_open) {
      if (present_.count("Topo")) {
        expanded_.insert({"Topo", "Basemap"});
      } else {
        expanded_.insert(present_.begin(), present_.end());
      }
    }
  }
  FillTree();
  // While a keyword was being typed, Search was the default button; Enter goes back to Continue.
  SetDefaultButton(vd::ui::kIdOk);
}

// shown_ and to_select_ are reset before any rows are made; AddNode sets to_select_ to the map
// matching the open chart.
void CDlgKartovia::FillTree() {
  QTreeWidget* list = tree();
  list->clear();
  shown_.reset();
  to_select_ = nullptr;
  // A search that failed says why, above whatever it brought: an empty tree means that the
  // store has no maps here.
  const bool failed = query_ && !query_->problem().empty();
  if (failed) {
    // In lines that fit the tree at its narrowest: a row's end past its view would be cut.
    const QString text = QString::fromStdString(query_->problem());
    // The text's width is the tree's narrowest width minus room for the icon and four indentation
    // steps. With a 16-pixel icon and 16-pixel indentation that leaves 360 - 80 = 280 pixels.
    const int icon_and_margins = list->iconSize().width() + 4 * list->indentation();
    auto* problem = new QTreeWidgetItem(QStringList(
        WrapToWidth(text, list->fontMetrics(), list->minimumWidth() - icon_and_margins)));
    // The tooltip keeps the text unwrapped.
    problem->setToolTip(0, text);
    problem->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    list->addTopLevelItem(problem);
  }
  if (query_ && !query_->items().empty()) {
    // shown_ keeps the built node tree while its rows are shown; BuildTree is given expanded_ to
    // decide which nodes start open.
    shown_ = query_->BuildTree(expanded_);
    for (const auto& child : shown_->children) AddNode(*child, nullptr);
    // When several maps match the chart, the last one added wins; scrolling brings it into view.
    if (to_select_) {
      list->setCurrentItem(to_select_);
      list->scrollToItem(to_select_);
    }
    // The store returned fewer maps than it holds; the count of the rest goes in an extra row that
    // carries no item.
    if (query_->more() > 0) {
      list->addTopLevelItem(new QTreeWidgetItem(QStringList(
          QString::number(query_->more()) + " more available. Search a smaller area.")));
    }
  } else if (keyword_mode_ && !failed) {
    list->addTopLevelItem(
        new QTreeWidgetItem(QStringList(QString("Enter a keyword to search the Kartovia..."))));
  }
  // A preselected map enables Continue at once.
  dialog_window()->EnableItem(vd::ui::kIdOk, SelectedItem() != nullptr);
}

// Adds the node's row and then, depth first, its children's rows. Map nodes get a file icon and
// their item's address, the packages node gets a network icon, and other folders get a folder
// icon. Expansion is set last, once the row is in the tree and holds its children, because Qt
// requires a QTreeWidgetItem to be in its tree before it is expanded.
void CDlgKartovia::AddNode(const CMapStoreNode& node, QTreeWidgetItem* parent) {
  auto* entry = new QTreeWidgetItem(QStringList(QString::fromStdString(node.name)));
  QStyle* style = QApplication::style();
  if (node.item) {
    entry->setIcon(0, style->standardIcon(QStyle::SP_FileIcon));
    entry->setData(0, kItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(&*node.item)));
    // A map whose address ends with the open chart's sub-path becomes the row to select.
    if (EndsWith(node.item->address, sub_path_)) to_select_ = entry;
  } else {
    entry->setIcon(0, style->standardIcon(node.name == CMapStoreNode::kPackages
                                              ? QStyle::SP_DriveNetIcon
                                              : QStyle::SP_DirIcon));
  }
  if (parent) {
    parent->addChild(entry);
  } else {
    tree()->addTopLevelItem(entry);
  }
  for (const auto& child : node.children) AddNode(*child, entry);
  entry->setExpanded(node.expanded);
}

// Null when nothing is current, when the current row is not selected, or when the row carries no
// item address (a folder or message row).
const MapStoreItem* CDlgKartovia::SelectedItem() const {
  const QTreeWidgetItem* current = tree()->currentItem();
  if (!current || !current->isSelected()) return nullptr;
  return reinterpret_cast<const MapStoreItem*>(current->data(0, kItemRole).value<quintptr>());
}

// Records which categories the user left open. A map row is reached only through expanded parents,
// so the categories of the reachable map rows are the open ones; top-level rows are always walked.
// Each present category is stored as 1 or 0 in the profile, and expanded_ becomes exactly the
// reached set. For example, "Topo" maps under an open folder and "Nautical" maps under a closed
// one store Topo as 1 and Nautical as 0.
void CDlgKartovia::SaveExpanded() {
  std::set<std::string> visible;
  QTreeWidget* list = tree();
  std::vector<QTreeWidgetItem*> pending;
  for (int i = 0; i < list->topLevelItemCount(); ++i) pending.push_back(list->topLevelItem(i));
  while (!pending.empty()) {
    QTreeWidgetItem* entry = pending.back();
    pending.pop_back();
    if (const auto* item =
            reinterpret_cast<const MapStoreItem*>(entry->data(0, kItemRole).value<quintptr>())) {
      visible.insert(item->category);
    } else if (entry->isExpanded()) {
      for (int i = 0; i < entry->childCount(); ++i) pending.push_back(entry->child(i));
    }
  }
  vd::os::ProfileStore profile = vd::OpenAppProfile();
  for (const std::string& category : present_) {
    profile.SetInt(kMapTypesSection, category, visible.count(category) ? 1 : 0);
  }
  expanded_ = std::move(visible);
}

// Downloads the package at address_path into local_path after creating its folder; each failure is
// reported in a message box and returns false. Scheme and host come from the item's own address,
// and an address without a host uses the one StoreServer gives.
bool CDlgKartovia::FetchPackage(const MapStoreItem& item, const std::string& address_path,
                                const std::string& local_path) {
  if (!CreateDirectoryTree(GetPathDirectory(local_path))) {
    FormatMessageBox(vd::ui::kMbIconError, "Can't access KVX folder");
    return false;
  }
  std::string scheme, host, path;
  SplitUrl(item.address, scheme, host, path);
  bool secure = scheme == "https";
  if (host.empty()) CMapStoreQuery::StoreServer(secure, host);

  // The connection fills record while it downloads. The abort callback turns record's atomic
  // counters into the progress bar's position and returns SetPos64's result as its own.
  CDownloadProgress record;
  CProgress progress("Downloading " + item.name + "...", 1000, widget());
  // Watch bundles both references so the callback's single void* argument reaches them; it lives
  // on this frame, which outlasts GetToFile.
  struct Watch {
    CDownloadProgress& record;
    CProgress& progress;
  } watch{record, progress};
  CHttpConnection connection(host, secure);
  connection.SetProgress(&record);
  connection.SetAbortCallback(
      [](void* data) {
        auto* w = static_cast<Watch*>(data);
        return w->progress.SetPos64(w->record.done.load(), w->record.total.load());
      },
      &watch);
  if (!connection.GetToFile(address_path, local_path)) {
    FormatMessageBox(vd::ui::kMbIconError, "Download of \"%s\" failed", item.name.c_str());
    return false;
  }
  return true;
}

// The open categories are saved first, whatever happens next. The dialog stays open when the
// address gives no usable relative path, when a download fails, or when a plain map is missing
// from disk. Without a selection no path is added. Every run that reaches the end registers the
// store folder among the chart folders, and the dialog closes only when result_ holds at least one
// path.
void CDlgKartovia::OnOK() {
  SaveExpanded();
  if (const MapStoreItem* item = SelectedItem()) {
    std::string scheme, host, path;
    SplitUrl(item->address, scheme, host, path);
    const std::string relative = StoreRelativePath(path);
    if (relative.empty()) {
      FormatMessageBox(vd::ui::kMbIconError, "Download of \"%s\" failed", item->name.c_str());
      return;
    }
    // The local path mirrors the address below the store folder: folder "/data/maps" and relative
    // path "Topo/a.vdpkg" give "/data/maps/Topo/a.vdpkg".
    const std::string local = store_folder_.value + "/" + relative;
    // A package is fetched every time it is chosen; any other map must already be on disk.
    if (PathHasExtension(local, "vdpkg")) {
      if (!FetchPackage(*item, path, local)) return;
    } else if (!vd::os::IsRegularFile(local)) {
      // A map is not downloaded here: one that is not on disk could not be shown.
      FormatMessageBox(vd::ui::kMbIconError, "The map \"%s\" is not on this computer:\n%s",
                       item->name.c_str(), local.c_str());
      return;
    }
    result_.push_back(local);
  }

  vd::os::ProfileStore profile = vd::OpenAppProfile();
  std::vector<std::string> folders;
  LoadChartDirs(profile, folders);
  // Folders are compared as exact strings, and one already listed is not added again.
  if (std::find(folders.begin(), folders.end(), store_folder_.value) == folders.end()) {
    folders.push_back(store_folder_.value);
    SaveChartDirs(profile, folders);
  }
  if (!result_.empty()) CDialogF1Help::OnOK();
}
