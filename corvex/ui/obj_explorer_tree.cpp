/*
 * Mirrors the document's overlay objects as a tree: a category "A:B:C" becomes nested items A, B
 * and C, each object sits under its category's last item, and on every level categories come
 * before objects, kept sorted. Each CExplorerItem holds one reference on its object or category,
 * and items_ maps objects to their items. Check boxes mirror visibility, and a category shows its
 * children's common or mixed state. User actions change objects, save undo steps and send hints;
 * Busy raises busy_ so the tree ignores the notifications its own changes cause, while other hints
 * update single items or rebuild everything.
 */
#include "corvex/ui/obj_explorer_tree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "app/app_common.h"
#include "core/string_utils.h"
#include "core/ui/message_boxes.h"
#include "corvex/ui/props_windows.h"
#include "overlays/category.h"
#include "overlays/exchange/object_email_upload.h"
#include "overlays/ostrel_object.h"
#include "overlays/undo_ring.h"
#include "platform/ui/message_box.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/window_messages.h"

namespace {

// Sort key used instead of the label for a category labelled kNewCategoryName, when its siblings
// are ordered.
constexpr char kNewCategoryKey[] = "zzzzzzzzz";

CExplorerItem* AsItem(QStandardItem* item) {
  return item && item->type() == CExplorerItem::kType ? static_cast<CExplorerItem*>(item)
                                                      : nullptr;
}

// Both real categories and kNone items count; only object rows are excluded.
bool IsCategoryLike(const CExplorerItem* item) {
  return item && item->kind != CExplorerItem::kObject;
}

// The category items below `root` that hold something, deepest first, as persistent indexes:
// those a deletion may leave empty, and the items it takes out meanwhile are seen to be gone.
std::vector<QPersistentModelIndex> FilledCategories(QStandardItem* root) {
  std::vector<QPersistentModelIndex> categories;
  const auto walk = [&](auto& self, QStandardItem* at) -> void {
    for (int row = 0; row < at->rowCount(); ++row) {
      CExplorerItem* child = AsItem(at->child(row));
      if (!IsCategoryLike(child) || child->rowCount() == 0) continue;
      self(self, child);
      // A child is added after its own sub-categories, which gives deepest first: a parent emptied
      // only because its sub-category was removed is seen empty when its own turn comes.
      categories.emplace_back(child->index());
    }
  };
  walk(walk, root);
  return categories;
}

// Splits "A:B:C" into its parts.
std::vector<std::string> PathParts(const std::string& path) {
  // Empty parts are kept: "A::B" gives "A", "" and "B", and "" gives a single empty part.
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t colon = path.find(':', start);
    parts.push_back(path.substr(start, colon == std::string::npos ? std::string::npos
                                                                  : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return parts;
}

// Visits the category items below `root` depth first, going below those for which `enter`
// returns true. Categories come before the objects of a level, so a level's walk stops at its
// first object.
template <typename Enter>
void WalkCategories(QStandardItem* root, Enter enter) {
  std::vector<QStandardItem*> stack{root};
  while (!stack.empty()) {
    QStandardItem* at = stack.back();
    stack.pop_back();
    for (int row = 0; row < at->rowCount(); ++row) {
      CExplorerItem* child = AsItem(at->child(row));
      // A non-explorer item also ends the walk of its level.
      if (!child || child->kind == CExplorerItem::kObject) break;
      if (enter(child)) stack.push_back(child);
    }
  }
}

// Categories come before objects, kNone items before real categories, and otherwise CompareNatural
// of the keys decides.
bool Before(const CExplorerItem& a, const CExplorerItem& b) {
  const bool a_object = a.kind == CExplorerItem::kObject;
  const bool b_object = b.kind == CExplorerItem::kObject;
  if (a_object != b_object) return !a_object;
  const bool a_none = a.kind == CExplorerItem::kNone;
  const bool b_none = b.kind == CExplorerItem::kNone;
  if (a_none != b_none) return a_none;
  return CompareNatural(a.key, b.key) < 0;
}

}  // namespace

CExplorerItem::CExplorerItem(Kind item_kind, const QString& text)
    : QStandardItem(text), kind(item_kind) {}

// Used when sortChildren orders siblings; against a plain QStandardItem, Qt's own comparison
// applies.
bool CExplorerItem::operator<(const QStandardItem& other) const {
  const CExplorerItem* that = AsItem(const_cast<QStandardItem*>(&other));
  return that ? Before(*this, *that) : QStandardItem::operator<(other);
}

// While the tree changes items or objects itself, the model's and the document's
// notifications are not taken as the user's.
class CViewObjExplorerTree::Busy {
 public:
  // busy_ is a counter rather than a flag, so nested Busy scopes (Reparent inside RenameItem, for
  // example) keep the tree busy until the outermost one ends.
  explicit Busy(CViewObjExplorerTree& tree) : tree_(tree) { ++tree_.busy_; }
  ~Busy() { --tree_.busy_; }

 private:
  CViewObjExplorerTree& tree_;
};

CViewObjExplorerTree::CViewObjExplorerTree(COstrelDocBase& document, QWidget* parent)
    : QTreeView(parent), document_(document) {
  model_ = new QStandardItemModel(this);
  setModel(model_);
  setHeaderHidden(true);
  setUniformRowHeights(true);
  // Labels are edited only with the edit key or a click on an already selected row.
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setIndentation(16);
  QObject::connect(model_, &QStandardItemModel::itemChanged, this,
                   [this](QStandardItem* item) { OnItemChanged(item); });
  // Expanding a row re-sorts its children with operator<; the sort raises model signals, hence
  // Busy.
  QObject::connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    if (QStandardItem* item = model_->itemFromIndex(index)) {
      Busy busy(*this);
      item->sortChildren(0);
    }
  });
  // The tree is filled before it registers for hints.
  Rebuild();
  followed_ = dynamic_cast<COstrelDoc*>(&document_);
  if (followed_) followed_->AddHintListener(this);
}

// The owned reference and every item reference are dropped before PurgeUnusedCategories runs.
CViewObjExplorerTree::~CViewObjExplorerTree() {
  if (followed_) followed_->RemoveHintListener(this);
  SetOwned(nullptr);
  {
    Busy busy(*this);
    ReleaseAll();
  }
  PurgeUnusedCategories();
}

// ---- Building ----

CExplorerItem* CViewObjExplorerTree::MakeObjectItem(COstrelObject* object) {
  return MakeObjectItem(object, object->name);
}

// Adds the reference the item holds and records the item in items_; ReleaseSubtree and ReleaseAll
// undo both.
CExplorerItem* CViewObjExplorerTree::MakeObjectItem(COstrelObject* object, std::string_view name) {
  auto* item = new CExplorerItem(CExplorerItem::kObject,
                                 QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  item->object = object;
  item->key = name;
  object->AddRef();
  // Flags and box are set once each (nothing can be dropped on an object).
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable |
                        Qt::ItemIsDragEnabled;
  if (object->MayBeHidden()) {
    flags |= Qt::ItemIsUserCheckable;
    // shown_state remembers the state the code set, so OnItemChanged can tell a user's click from
    // the code's own writes.
    item->shown_state = object->visible ? Qt::Checked : Qt::Unchecked;
    item->setData(item->shown_state, Qt::CheckStateRole);
  }
  item->setFlags(flags);
  items_.emplace(object, item);
  return item;
}

// Refreshes the box after a visibility change. An object that cannot be hidden has its check role
// cleared, so ComputeState leaves it out.
void CViewObjExplorerTree::ShowObjectState(CExplorerItem* item) {
  if (item->object->MayBeHidden()) {
    item->setCheckable(true);
    const Qt::CheckState state = item->object->visible ? Qt::Checked : Qt::Unchecked;
    item->setCheckState(state);
    item->shown_state = state;
  } else {
    item->setCheckable(false);
    item->setData(QVariant(), Qt::CheckStateRole);
  }
}

// Only open categories are entered, so an open category under a closed parent is not recorded.
std::set<std::string> CViewObjExplorerTree::ExpandedCategories() const {
  std::set<std::string> paths;
  WalkCategories(model_->invisibleRootItem(), [&](CExplorerItem* item) {
    if (!isExpanded(item->index())) return false;
    paths.insert(FullPath(item));
    return true;
  });
  return paths;
}

void CViewObjExplorerTree::ExpandCategories(const std::set<std::string>& paths) {
  WalkCategories(model_->invisibleRootItem(), [&](CExplorerItem* item) {
    if (!paths.count(FullPath(item))) return false;
    setExpanded(item->index(), true);
    return true;
  });
}

void CViewObjExplorerTree::Rebuild() {
  Busy busy(*this);
  // A rebuild (an Undo, say) leaves the categories the user opened open, and the view where it
  // was.
  const std::set<std::string> expanded = ExpandedCategories();
  const int scrolled = verticalScrollBar() ? verticalScrollBar()->value() : 0;
  ReleaseAll();
  model_->clear();
  ObjectList* list = document_.GetObjectList();
  // Without an object list the tree stays empty.
  if (!list) return;
  // The objects are gathered per category and sorted by name before their items are made, so
  // each category's items are made in order and go into the model in one batch: a document of
  // many objects opens without a notification or a search per row. The names are copied side
  // by side as the list is walked, so that the sort reads them there and not from the objects,
  // which lie far apart.
  struct Entry {
    // Offsets into names are stored instead of views, because names grows and may reallocate while
    // the list is walked; name_of makes the views once it is complete.
    COstrelObject* object;
    uint32_t at;      // of the name in the group's names
    uint32_t length;
  };
  struct Group {
    CCategory* category;
    std::string names;
    std::vector<Entry> entries;
  };
  std::vector<Group> groups;
  std::unordered_map<const CCategory*, size_t> group_of;
  // last_category caches the previous object's group, so a run of objects in one category costs a
  // single map lookup.
  const CCategory* last_category = nullptr;
  Group* last_group = nullptr;
  for (COstrelObject* object : *list) {
    CCategory* category = object->category();
    // An object without a category gets no item.
    if (!category) continue;
    if (category != last_category) {
      const auto [at, added] = group_of.try_emplace(category, groups.size());
      if (added) groups.push_back({category, {}, {}});
      last_category = category;
      last_group = &groups[at->second];
    }
    const std::string& name = object->name;
    last_group->entries.push_back({object, static_cast<uint32_t>(last_group->names.size()),
                                   static_cast<uint32_t>(name.size())});
    last_group->names += name;
  }
  items_.reserve(list->size());
  for (Group& group : groups) {
    const std::string& names = group.names;
    const auto name_of = [&names](const Entry& entry) {
      return std::string_view(names).substr(entry.at, entry.length);
    };
    // stable_sort keeps list order among objects with equal names.
    std::stable_sort(group.entries.begin(), group.entries.end(),
                     [&](const Entry& a, const Entry& b) {
                       return CompareNatural(name_of(a), name_of(b)) < 0;
                     });
    CExplorerItem* parent = PlaceCategory(group.category->name());
    // A category whose path another category's name also leads to (names differing only in
    // case) already holds objects: those are placed one by one.
    const bool holds_objects =
        parent->rowCount() > 0 &&
        AsItem(parent->child(parent->rowCount() - 1))->kind == CExplorerItem::kObject;
    QList<QStandardItem*> row_items;
    row_items.reserve(static_cast<qsizetype>(group.entries.size()));
    // In name order the objects are visited out of their order in memory: each is asked for
    // a few entries ahead.
    constexpr size_t kAhead = 8;
    const std::vector<Entry>& entries = group.entries;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i + kAhead < entries.size()) {
        const char* ahead = reinterpret_cast<const char*>(entries[i + kAhead].object);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + 128);
      }
      COstrelObject* object = entries[i].object;
      if (items_.count(object)) continue;  // listed twice
      CExplorerItem* item = MakeObjectItem(object, name_of(entries[i]));
      if (holds_objects)
        InsertSorted(parent, item);
      else
        row_items.push_back(item);
    }
    if (!row_items.empty()) parent->appendRows(row_items);
  }
  // Boxes are computed once for the whole tree, after every row is in.
  ComputeAllStates(model_->invisibleRootItem());
  ExpandCategories(expanded);
  if (verticalScrollBar()) verticalScrollBar()->setValue(scrolled);
  // The document's selected object becomes current without being selected again, because the tree
  // is still busy.
  if (COstrelObject* selected = COstrelObject::GetSelected(&document_))
    SelectItem(ItemOf(selected));
}

// Finds, below the root, the item for each part of path, creates the missing ones, and returns the
// last. so_far is the path up to the current part: "A:B" gives "A", then "A:B". Each created item
// takes a reference on the CCategory of its path. Parts are matched by exact text among a level's
// categories, which come before its objects.
CExplorerItem* CViewObjExplorerTree::PlaceCategory(const std::string& path) {
  QStandardItem* parent = model_->invisibleRootItem();
  std::string so_far;
  CExplorerItem* found = nullptr;
  for (const std::string& part : PathParts(path)) {
    so_far = so_far.empty() && !found ? part : so_far + ":" + part;
    found = nullptr;
    const QString text = QString::fromStdString(part);
    for (int row = 0; row < parent->rowCount(); ++row) {
      CExplorerItem* child = AsItem(parent->child(row));
      if (!child) continue;
      if (child->kind == CExplorerItem::kObject) break;  // categories come first
      if (child->text() == text) {
        found = child;
        break;
      }
    }
    if (!found) {
      found = new CExplorerItem(CExplorerItem::kCategory, text);
      found->category = CCategory::FindOrCreate(so_far);
      found->key = part == CViewObjExplorerTree::kNewCategoryName ? kNewCategoryKey : part;
      found->setCheckable(false);
      // InsertSorted keeps the level ordered, so a new category lands among its siblings by key.
      InsertSorted(parent, found);
    }
    parent = found;
  }
  return found;
}

// Finds the lower bound by halving, which requires the siblings to be ordered by Before already.
// With rows [category X, object "a", object "c"] and new object "b": mid 1 ("a" before "b") sets
// low to 2, and mid 2 ("c" not before "b") sets high to 2, so "b" goes into row 2.
void CViewObjExplorerTree::InsertSorted(QStandardItem* parent, CExplorerItem* item) {
  // Children are kept sorted: the place is found by halving.
  int low = 0, high = parent->rowCount();
  while (low < high) {
    const int mid = (low + high) / 2;
    const CExplorerItem* child = AsItem(parent->child(mid));
    if (child && Before(*child, *item))
      low = mid + 1;
    else
      high = mid;
  }
  parent->insertRow(low, item);
}

// Objects without a category and objects already shown are skipped; the ancestors' boxes are
// recomputed for the new child.
void CViewObjExplorerTree::InsertObject(COstrelObject* object) {
  if (!object || !object->category() || items_.count(object)) return;
  CExplorerItem* parent = PlaceCategory(object->category()->name());
  CExplorerItem* item = MakeObjectItem(object);
  InsertSorted(parent, item);
  ComputeStatesUp(parent);
}

// Releases the references of the whole subtree, children first, and removes its objects from
// items_; the items themselves stay until the caller removes their rows.
void CViewObjExplorerTree::ReleaseSubtree(QStandardItem* item) {
  for (int row = 0; row < item->rowCount(); ++row) {
    if (QStandardItem* child = item->child(row)) ReleaseSubtree(child);
  }
  CExplorerItem* own = AsItem(item);
  if (!own) return;
  if (own->object) {
    items_.erase(own->object);
    own->object->Release();
    own->object = nullptr;
  }
  if (own->category) {
    own->category->Release();
    own->category = nullptr;
  }
}

void CViewObjExplorerTree::ReleaseAll() {
  // The objects' references are found through the index, the categories' by walking the
  // category items only. The index is in no order of memory: each object and item is asked
  // for a few entries ahead.
  constexpr int kAhead = 8;
  auto ahead = items_.begin();
  for (int i = 0; i < kAhead && ahead != items_.end(); ++i) ++ahead;
  for (auto& [object, item] : items_) {
    if (ahead != items_.end()) {
      __builtin_prefetch(reinterpret_cast<const char*>(ahead->first) + 128);
      __builtin_prefetch(ahead->second);
      ++ahead;
    }
    // Clearing the object pointer keeps a later ReleaseSubtree on this item from releasing it
    // again.
    item->object = nullptr;
    const_cast<COstrelObject*>(object)->Release();
  }
  items_.clear();
  ReleaseCategories(model_->invisibleRootItem());
}

void CViewObjExplorerTree::ReleaseCategories(QStandardItem* item) {
  for (int row = 0; row < item->rowCount(); ++row) {
    CExplorerItem* child = AsItem(item->child(row));
    if (child && child->kind != CExplorerItem::kObject) ReleaseCategories(child);
  }
  if (CExplorerItem* own = AsItem(item); own && own->category) {
    own->category->Release();
    own->category = nullptr;
  }
}

// References are released first, because removeRow deletes the item and its subtree.
void CViewObjExplorerTree::RemoveItem(CExplorerItem* item) {
  ReleaseSubtree(item);
  QStandardItem* parent = item->parent() ? item->parent() : model_->invisibleRootItem();
  parent->removeRow(item->row());
}

void CViewObjExplorerTree::RemoveItemsOfObjectsGone() {
  // A route whose last reference was the tree's takes its own marks out of the document as it
  // goes: those are looked for again.
  for (;;) {
    const ObjectList* list = document_.GetObjectList();
    std::unordered_set<const COstrelObject*> held;
    if (list) held.insert(list->begin(), list->end());
    std::vector<CExplorerItem*> gone;
    for (const auto& [object, item] : items_) {
      if (!held.contains(object)) gone.push_back(item);
    }
    // Dropping the owned reference may release the last one and take more objects out, so the scan
    // repeats until nothing is found missing.
    const bool owned_gone = owned_ && !held.contains(owned_);
    if (gone.empty() && !owned_gone) return;
    if (owned_gone) SetOwned(nullptr);
    for (CExplorerItem* item : gone) RemoveItem(item);
  }
}

// ---- Box states ----

void CViewObjExplorerTree::ComputeState(QStandardItem* item) {
  // A category's box shows its children's common state, PartiallyChecked when they differ, and no
  // box when no child has one. Children Checked, Unchecked and one without a box give
  // PartiallyChecked; the scan stops at the first difference. Object items are left as they are.
  CExplorerItem* own = AsItem(item);
  if (!own || own->kind == CExplorerItem::kObject) return;
  bool any = false, mixed = false;
  Qt::CheckState common = Qt::Unchecked;
  for (int row = 0; row < item->rowCount() && !mixed; ++row) {
    QStandardItem* child = item->child(row);
    const QVariant state = child->data(Qt::CheckStateRole);
    if (!state.isValid()) continue;
    const auto value = static_cast<Qt::CheckState>(state.toInt());
    if (!any) {
      common = value;
      any = true;
    } else if (value != common) {
      mixed = true;
    }
  }
  // setCheckable and setCheckState emit itemChanged, which OnItemChanged must not take as a click.
  Busy busy(*this);
  if (!any) {
    own->setCheckable(false);
    own->setData(QVariant(), Qt::CheckStateRole);
    return;
  }
  const Qt::CheckState state = mixed ? Qt::PartiallyChecked : common;
  own->setCheckable(true);
  // The state is written only when it differs, which spares a change notification.
  if (own->checkState() != state || !own->data(Qt::CheckStateRole).isValid())
    own->setCheckState(state);
  own->shown_state = state;
}

// Runs from the item up to its top-level ancestor, bottom up, because each category reads its
// children's states.
void CViewObjExplorerTree::ComputeStatesUp(QStandardItem* item) {
  for (QStandardItem* at = item; at && at != model_->invisibleRootItem(); at = at->parent())
    ComputeState(at);
}

// Children are done before their parent, so every category reads states that are already updated.
void CViewObjExplorerTree::ComputeAllStates(QStandardItem* item) {
  for (int row = 0; row < item->rowCount(); ++row) {
    CExplorerItem* child = AsItem(item->child(row));
    if (child && child->kind != CExplorerItem::kObject) ComputeAllStates(child);
  }
  ComputeState(item);
}

// ---- What the user does in the tree ----

void CViewObjExplorerTree::OnItemChanged(QStandardItem* changed) {
  if (busy_) return;
  CExplorerItem* item = AsItem(changed);
  // kNone items are neither ticked nor renamed here.
  if (!item || item->kind == CExplorerItem::kNone) return;
  const QVariant state = item->data(Qt::CheckStateRole);
  // A state that differs from shown_state is a click on the box; anything else is a label edit.
  if (state.isValid() && static_cast<Qt::CheckState>(state.toInt()) != item->shown_state) {
    // A click on a mixed box hides, as a click on a ticked one does.
    const bool visible = item->shown_state == Qt::Unchecked;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The objects a tick shows or hides make one undo step.
    const ObjectList chosen = ChosenObjects(item, true);
    if (!chosen.empty()) SaveUndoStep(chosen);
    // ApplyCheck has updated the item and everything below it; only the ancestors above remain.
    ApplyCheck(item, visible);
    ComputeStatesUp(item->parent());
    QApplication::restoreOverrideCursor();
    return;
  }
  // Otherwise the label was edited.
  const std::string text = item->text().toStdString();
  // For a category the label is the last part of its path, as in "Harbour" for "Boats:Harbour".
  const std::string old_label =
      item->kind == CExplorerItem::kObject
          ? item->object->name
          : (item->category ? PathParts(item->category->name()).back() : std::string());
  // A rejected name puts the old label back under Busy, so that write is not taken as another
  // edit.
  if (text != old_label && !RenameItem(item, text)) {
    Busy busy(*this);
    item->setText(QString::fromStdString(old_label));
  }
}

// Sets the visibility of every object below item, recursing through categories and recomputing
// each of them on the way back. An object that cannot be hidden only has its box reset.
void CViewObjExplorerTree::ApplyCheck(QStandardItem* item, bool visible) {
  Busy busy(*this);
  CExplorerItem* own = AsItem(item);
  if (own && own->kind == CExplorerItem::kObject) {
    if (!own->object->MayBeHidden()) {
      ShowObjectState(own);
      return;
    }
    own->object->SetVisible(visible);
    own->object->NotifyChange(kChangeEditState);
    ShowObjectState(own);
    return;
  }
  for (int row = 0; row < item->rowCount(); ++row) ApplyCheck(item->child(row), visible);
  ComputeState(item);
}

// Checks in this order: empty, longer than kMaxCategoryName bytes, control characters, then ':'.
// The first problem found is returned, and an empty string means no problem.
std::string CViewObjExplorerTree::CategoryNameProblem(const std::string& name) {
  if (name.empty()) return "A category needs a name.";
  if (name.size() > kMaxCategoryName)
    return "A category name may have at most " + std::to_string(kMaxCategoryName) +
           " characters.";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "A category name cannot hold control characters.";
  }
  if (name.find(':') != std::string::npos)
    return "A category label cannot hold ':' (it separates the levels of a category).";
  return {};
}

bool CViewObjExplorerTree::RenameItem(CExplorerItem* item, const std::string& text) {
  // An empty label is refused without a message; the caller restores the old text.
  if (!item || text.empty()) return false;
  if (item->kind == CExplorerItem::kObject) {
    for (unsigned char c : text) {
      if (c < 0x20 || c == 0x7F) {
        FormatMessageBox(vd::ui::kMbOk | vd::ui::kMbIconWarning, "%s",
                         "A name cannot hold control characters.");
        return false;
      }
    }
    Busy busy(*this);
    // The undo step is saved before the name changes.
    SaveUndoForObject(*item->object);
    item->object->name = text;
    item->key = text;
    item->setText(QString::fromStdString(text));
    item->object->NotifyChange(kChangeModified);
    // Its place among its siblings follows the name.
    Reparent(item, item->parent());
    return true;
  }
  // A category label is a single level, so unlike the form's category field it may not hold ':'.
  if (const std::string problem = CategoryNameProblem(text); !problem.empty()) {
    FormatMessageBox(vd::ui::kMbOk | vd::ui::kMbIconWarning, "%s", problem.c_str());
    return false;
  }
  Busy busy(*this);
  // The objects whose category a renamed category changes make one undo step.
  const ObjectList renamed = ChosenObjects(item, false);
  if (!renamed.empty()) SaveUndoStep(renamed);
  item->setText(QString::fromStdString(text));
  item->key = text == kNewCategoryName ? kNewCategoryKey : text;
  // Every category path and object category below the item changes with the label.
  RederiveCategories(item);
  Reparent(item, item->parent() ? item->parent() : model_->invisibleRootItem());
  return true;
}

// Gives item the category of its current full path and then, recursively, every object and
// sub-category below it. The new category is found before the old one is released, so a category
// whose path did not change keeps a reference throughout. A kNone item becomes a real category.
void CViewObjExplorerTree::RederiveCategories(CExplorerItem* item) {
  Busy busy(*this);
  CCategory* category = CCategory::FindOrCreate(FullPath(item));
  if (item->category) item->category->Release();
  item->category = category;
  item->kind = CExplorerItem::kCategory;
  for (int row = 0; row < item->rowCount(); ++row) {
    CExplorerItem* child = AsItem(item->child(row));
    if (!child) continue;
    if (child->kind == CExplorerItem::kObject) {
      child->object->SetCategory(category);
      child->object->NotifyChange(kChangeEditState);
    } else {
      RederiveCategories(child);
    }
  }
}

// takeRow removes the row without deleting it, so the same item is reinserted at its sorted place
// under parent; the current index, lost with the row, is restored.
CExplorerItem* CViewObjExplorerTree::Reparent(CExplorerItem* item, QStandardItem* parent) {
  Busy busy(*this);
  if (!parent) parent = model_->invisibleRootItem();
  const bool was_current = currentIndex() == item->index();
  QStandardItem* old_parent = item->parent() ? item->parent() : model_->invisibleRootItem();
  old_parent->takeRow(item->row());
  InsertSorted(parent, item);
  if (was_current) setCurrentIndex(item->index());
  return item;
}

// Moves dragged under a category-like target: an object takes the target's path as its category,
// and a category rederives its subtree. A drop onto the dragged item itself or onto one of its
// descendants beeps and does nothing. The boxes above both the old and the new parent are
// recomputed.
bool CViewObjExplorerTree::DropOn(CExplorerItem* dragged, CExplorerItem* target) {
  if (!dragged || !IsCategoryLike(target)) return false;
  for (QStandardItem* at = target; at; at = at->parent()) {
    if (at == dragged) {
      QApplication::beep();
      return false;
    }
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QStandardItem* old_parent = dragged->parent();
  // The objects that change category make one undo step.
  ObjectList moved = ChosenObjects(dragged, false);
  if (!moved.empty()) SaveUndoStep(moved);
  {
    Busy busy(*this);
    Reparent(dragged, target);
    if (dragged->kind == CExplorerItem::kObject) {
      dragged->object->SetCategory(FullPath(target));
      dragged->object->NotifyChange(kChangeEditState);
    } else {
      RederiveCategories(dragged);
    }
  }
  ComputeStatesUp(target);
  ComputeStatesUp(old_parent);
  SelectItem(dragged);
  QApplication::restoreOverrideCursor();
  return true;
}

// ---- Views' events ----

CExplorerItem* CViewObjExplorerTree::ItemAt(const QModelIndex& index) const {
  // Null for an invalid index or a non-explorer item.
  return index.isValid() ? AsItem(model_->itemFromIndex(index)) : nullptr;
}

CExplorerItem* CViewObjExplorerTree::SelectedItem() const { return ItemAt(currentIndex()); }

// Making an object row current selects its object in the document if it is not selected already;
// category rows pass null to on_select_. Changes the tree makes itself under Busy do not reach the
// document.
void CViewObjExplorerTree::currentChanged(const QModelIndex& current,
                                          const QModelIndex& previous) {
  QTreeView::currentChanged(current, previous);
  if (busy_) return;
  CExplorerItem* item = ItemAt(current);
  COstrelObject* object = item && item->kind == CExplorerItem::kObject ? item->object : nullptr;
  if (object && !object->IsSelected()) {
    const ObjectList* list = document_.GetObjectList();
    const size_t held = list ? list->size() : 0;
    {
      Busy busy(*this);
      object->Select(true);
    }
    // Selecting ends the edit of the object selected before, which may take it away (a new
    // route left before its first point): its item goes too.
    if (list && list->size() != held) {
      Busy busy(*this);
      RemoveItemsOfObjectsGone();
    }
  }
  if (on_select_) on_select_(object);
  // The tree's open window follows to the object selected; the keyboard stays in the tree.
  if (object) {
    if (COstrelObject* owned = OwnedObject(); owned && owned != object) {
      props_->Close(owned);
      OpenOwned(object, false);
      window()->activateWindow();
    }
  }
}

// Double-clicking an object makes it current, calls on_open_ and opens the object's property
// window, activated; other rows keep the view's default double-click.
void CViewObjExplorerTree::mouseDoubleClickEvent(QMouseEvent* event) {
  CExplorerItem* item = ItemAt(indexAt(event->position().toPoint()));
  if (item && item->kind == CExplorerItem::kObject) {
    COstrelObject* object = item->object;
    setCurrentIndex(item->index());
    if (on_open_) on_open_(object);
    OpenOwned(object, true);
    return;
  }
  QTreeView::mouseDoubleClickEvent(event);
}

// ---- The tree's property window ----

COstrelObject* CViewObjExplorerTree::OwnedObject() const {
  // owned_ counts only while the property windows still hold a window for it.
  return owned_ && props_ && props_->Find(owned_) ? owned_ : nullptr;
}

// Showing the same object again does nothing; otherwise the reference moves to the new object,
// taken before the old one is released.
void CViewObjExplorerTree::SetOwned(COstrelObject* object) {
  if (object == owned_) return;
  if (object) object->AddRef();
  if (owned_) owned_->Release();
  owned_ = object;
}

void CViewObjExplorerTree::OpenOwned(COstrelObject* object, bool activate) {
  if (!props_ || !object) return;
  // The window closed by the user is the tree's no more; one that goes with its object stays
  // the tree's until the deletion reaches the tree.
  QPointer<CViewObjExplorerTree> self(this);
  // The QPointer lets the close callback run after the tree is gone without touching it; the
  // callback clears owned_ only if owned_ still names the same object.
  const bool opened = props_->Show(object, activate, [self, object] {
    if (self && self->owned_ == object) self->SetOwned(nullptr);
  });
  if (opened) SetOwned(object);
}

// Prefers the row below, then the row above; a category next to the item does not count.
CExplorerItem* CViewObjExplorerTree::NeighbourObjectItem(CExplorerItem* item) const {
  QStandardItem* parent = item->parent() ? item->parent() : model_->invisibleRootItem();
  for (int row : {item->row() + 1, item->row() - 1}) {
    CExplorerItem* beside = row >= 0 ? AsItem(parent->child(row)) : nullptr;
    if (beside && beside->kind == CExplorerItem::kObject) return beside;
  }
  return nullptr;
}

void CViewObjExplorerTree::contextMenuEvent(QContextMenuEvent* event) {
  // The row under the pointer becomes current, so the menu acts on it; a click on empty space
  // keeps the current row. A zero from Track runs no command.
  if (CExplorerItem* item = ItemAt(indexAt(event->pos()))) setCurrentIndex(item->index());
  const std::unique_ptr<vd::ui::PopupMenu> menu = BuildPopup();
  if (const int id = menu->Track(window(), event->globalPos())) OnCommand(id);
}

// Only category-like rows accept a drop; objects and empty space refuse it.
void CViewObjExplorerTree::dragMoveEvent(QDragMoveEvent* event) {
  QTreeView::dragMoveEvent(event);
  CExplorerItem* target = ItemAt(indexAt(event->position().toPoint()));
  if (IsCategoryLike(target)) {
    scrollTo(target->index());
    event->setDropAction(Qt::MoveAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void CViewObjExplorerTree::dropEvent(QDropEvent* event) {
  // The tree moves its items itself; the model is not asked to copy anything.
  CExplorerItem* target = ItemAt(indexAt(event->position().toPoint()));
  CExplorerItem* dragged = SelectedItem();
  // Drags from other widgets are refused.
  if (event->source() && event->source() != this) {
    event->ignore();
    return;
  }
  if (dragged && IsCategoryLike(target)) DropOn(dragged, target);
  // The drop is accepted but reports no action, so the drag makes no move of its own on the model.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
}

// ---- The document's hints ----

CExplorerItem* CViewObjExplorerTree::ItemOf(const COstrelObject* object) const {
  const auto it = items_.find(object);
  return it == items_.end() ? nullptr : it->second;
}

// Read-only counterpart of PlaceCategory: returns null as soon as a part has no category item.
CExplorerItem* CViewObjExplorerTree::CategoryItem(const std::string& path) const {
  QStandardItem* parent = model_->invisibleRootItem();
  CExplorerItem* found = nullptr;
  for (const std::string& part : PathParts(path)) {
    found = nullptr;
    const QString text = QString::fromStdString(part);
    for (int row = 0; row < parent->rowCount(); ++row) {
      CExplorerItem* child = AsItem(parent->child(row));
      if (child && child->kind != CExplorerItem::kObject && child->text() == text) {
        found = child;
        break;
      }
    }
    if (!found) return nullptr;
    parent = found;
  }
  return found;
}

// Joins the labels from item upwards and stops at the invisible root, whose type is not kType.
// "Harbour" under "Boats" gives "Boats:Harbour", and null gives "".
std::string CViewObjExplorerTree::FullPath(const QStandardItem* item) {
  std::string path;
  for (const QStandardItem* at = item; at; at = at->parent()) {
    if (at->type() != CExplorerItem::kType) break;
    const std::string text = at->text().toStdString();
    path = path.empty() ? text : text + ":" + path;
  }
  return path;
}

// Busy keeps currentChanged from selecting the object in the document again.
void CViewObjExplorerTree::SelectItem(CExplorerItem* item) {
  if (!item) return;
  Busy busy(*this);
  setCurrentIndex(item->index());
  scrollTo(item->index());
}

// Brings an object's item in line with the object after a change hint. No category removes the
// item, and no item inserts one. Otherwise the label, box and place follow the object: a different
// category path moves the item under PlaceCategory's item, and a rename alone re-sorts it among
// its siblings.
void CViewObjExplorerTree::UpdateObject(COstrelObject* object) {
  CExplorerItem* item = ItemOf(object);
  if (!object->category()) {
    if (item) {
      QStandardItem* parent = item->parent();
      RemoveItem(item);
      ComputeStatesUp(parent);
    }
    return;
  }
  if (!item) {
    InsertObject(object);
    return;
  }
  Busy busy(*this);
  QStandardItem* old_parent = item->parent();
  const bool renamed = item->key != object->name;
  if (renamed) {
    item->key = object->name;
    item->setText(QString::fromStdString(object->name));
  }
  ShowObjectState(item);
  if (FullPath(old_parent) != object->category()->name()) {
    Reparent(item, PlaceCategory(object->category()->name()));
    ComputeStatesUp(old_parent);
  } else if (renamed) {
    Reparent(item, old_parent);
  }
  ComputeStatesUp(item->parent());
}

void CViewObjExplorerTree::OnDocumentHint(int hint, COstrelObject* object) {
  if (busy_) return;
  // Without an object, or above kChangeDisplay, the document changed as a whole and the tree is
  // rebuilt; kChangeDisplay for a single object changes nothing here.
  if (!object || hint > kChangeDisplay || hint == kChangeDisplay) {
    if (!object || hint > kChangeDisplay) Rebuild();
    return;
  }
  switch (hint) {
    case kChangeAdded:
      // An added object is inserted and becomes the current row.
      InsertObject(object);
      SelectItem(ItemOf(object));
      return;
    case kChangeDeleted: {
      const bool owned = owned_ == object;
      if (owned) SetOwned(nullptr);
      CExplorerItem* item = ItemOf(object);
      if (!item) return;
      QStandardItem* parent = item->parent();
      CExplorerItem* next = owned ? NeighbourObjectItem(item) : nullptr;
      {
        // The item that goes is not replaced by a neighbour as the current one: the object
        // next to it is selected only when the tree's window showed the deleted object.
        Busy busy(*this);
        if (currentIndex() == item->index()) setCurrentIndex(QModelIndex());
        RemoveItem(item);
      }
      ComputeStatesUp(parent);
      if (next) next->object->Select(true);
      return;
    }
    case kChangeModified:
    case kChangeEditState:
    case kChangeCategory:
      UpdateObject(object);
      return;
    case kChangeSelected:
      // A deselection leaves the current row as it is.
      if (object->IsSelected()) SelectItem(ItemOf(object));
      return;
    default:
      return;
  }
}

// Drops the owned reference, then every item reference, then the rows.
void CViewObjExplorerTree::OnDocumentCleared() {
  Busy busy(*this);
  SetOwned(nullptr);
  ReleaseAll();
  model_->clear();
}

// followed_ is cleared so the destructor does not unregister from a document that is gone.
void CViewObjExplorerTree::OnDocumentDestroyed() {
  OnDocumentCleared();
  followed_ = nullptr;
}

// ---- The pop-up menu ----

ObjectList CViewObjExplorerTree::ChosenObjects(QStandardItem* item, bool hideable) const {
  ObjectList out;
  if (!item) return out;
  std::vector<QStandardItem*> stack{item};
  while (!stack.empty()) {
    QStandardItem* at = stack.back();
    stack.pop_back();
    CExplorerItem* own = AsItem(at);
    if (own && own->kind == CExplorerItem::kObject) {
      if (!hideable || own->object->MayBeHidden()) out.push_back(own->object);
      continue;
    }
    for (int row = at->rowCount() - 1; row >= 0; --row) stack.push_back(at->child(row));
  }
  return out;
}

// New Category is always available, Remove Category only for category-like rows, and the other
// commands need a current row; unknown ids are disabled.
bool CViewObjExplorerTree::IsCommandEnabled(int id) const {
  const CExplorerItem* item = SelectedItem();
  switch (id) {
    case kCmdNewCategory:
      return true;
    case kCmdRemoveCategory:
      return IsCategoryLike(item);
    case kCmdHide: case kCmdDelete: case kCmdSendToGps: case kCmdSendEmail: case kCmdSaveAs:
    case kCmdShow: case kCmdLock: case kCmdUnlock: case kCmdSyncToCloud:
      return item != nullptr;
    default:
      return false;
  }
}

std::unique_ptr<vd::ui::PopupMenu> CViewObjExplorerTree::BuildPopup() const {
  auto menu = std::make_unique<vd::ui::PopupMenu>();
  const struct {
    int id;
    const char* text;
  } items[] = {{kCmdShow, "Show"},
               {kCmdHide, "Hide"},
               {kCmdLock, "Lock"},
               {kCmdUnlock, "Unlock"},
               {kCmdDelete, "Delete"},
               {kCmdSendToGps, "Send to GPS"},
               {kCmdSendEmail, "Send E-mail"},
               {kCmdSyncToCloud, "Sync to Cloud"},
               {kCmdSaveAs, "Save As..."},
               {kCmdNewCategory, "New Category"},
               {kCmdRemoveCategory, "Remove Category"}};
  for (const auto& item : items) {
    // A separator sets the category commands apart.
    if (item.id == kCmdNewCategory) menu->AppendSeparator();
    menu->AppendItem(item.id, item.text,
                     IsCommandEnabled(item.id) ? 0u : unsigned(vd::ui::PopupMenu::kDisabled));
  }
  return menu;
}

void CViewObjExplorerTree::SetObjects(int id, const ObjectList& objects) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The objects the command shows, hides, locks or unlocks make one undo step, as a tick does.
  if (!objects.empty()) SaveUndoStep(objects);
  {
    Busy busy(*this);
    for (COstrelObject* object : objects) {
      if (id == kCmdShow || id == kCmdHide) {
        object->SetVisible(id == kCmdShow);
        object->NotifyChange(kChangeEditState);
      } else {
        // The lock commands leave visibility alone; kCmdUnlock unlocks. Each item's box is redrawn
        // here, and all categories are recomputed afterwards.
        object->SetLocked(id == kCmdLock);
      }
      if (CExplorerItem* item = ItemOf(object)) ShowObjectState(item);
    }
  }
  ComputeAllStates(model_->invisibleRootItem());
  QApplication::restoreOverrideCursor();
}

void CViewObjExplorerTree::OnCommand(int id) {
  // A disabled command does nothing, even when called directly.
  if (!IsCommandEnabled(id)) return;
  CExplorerItem* item = SelectedItem();
  const std::string label = item ? item->text().toStdString() : std::string();
  switch (id) {
    case kCmdShow:
    case kCmdHide:
      SetObjects(id, ChosenObjects(item, true));
      return;
    case kCmdLock:
    case kCmdUnlock:
      SetObjects(id, ChosenObjects(item, false));
      return;
    case kCmdDelete: {
      // Only objects that may be hidden are deleted, and the user is asked first, with their
      // count.
      const ObjectList doomed = ChosenObjects(item, true);
      if (doomed.empty()) return;
      if (FormatMessageBox(vd::ui::kMbYesNo | vd::ui::kMbIconQuestion,
                           "Deleting %d overlay objects...\nAre you sure (no undo)?",
                           static_cast<int>(doomed.size())) != vd::ui::kIdYes)
        return;
      QApplication::setOverrideCursor(Qt::WaitCursor);
      {
        // The tree takes out the items itself, keeping what is open, instead of being built
        // anew by the refresh that ends the deletion. A category the deletion emptied goes
        // with what it held; one that was empty (a new category waiting for its objects)
        // stays.
        Busy busy(*this);
        const std::vector<QPersistentModelIndex> emptied =
            FilledCategories(model_->invisibleRootItem());
        DeleteMarkedObjects(doomed);
        RemoveItemsOfObjectsGone();
        for (const QPersistentModelIndex& index : emptied) {
          CExplorerItem* category = index.isValid() ? AsItem(model_->itemFromIndex(index)) : nullptr;
          if (category && category->rowCount() == 0) RemoveItem(category);
        }
      }
      // As the question said, there is no undo: nor of the edits before, whose steps would
      // bring back some of the objects gone.
      CUndoRing::Program().ForgetAllSteps();
      ComputeAllStates(model_->invisibleRootItem());
      QApplication::restoreOverrideCursor();
      return;
    }
    case kCmdSendToGps: {
      auto* doc = dynamic_cast<COstrelDoc*>(&document_);
      if (!doc) return;
      ObjectList objects = ChosenObjects(item, true);
      doc->SendToGps({2, 3, 4}, objects);
      return;
    }
    case kCmdSendEmail:
      // The row's label names the list that is sent or uploaded.
      EmailObjectListAsGpx(ChosenObjects(item, true), label);
      return;
    case kCmdSyncToCloud:
      UploadObjectListToCloud(ChosenObjects(item, true), label);
      return;
    case kCmdSaveAs:
      if (auto* doc = dynamic_cast<COstrelDoc*>(&document_))
        doc->ExportObjects(ChosenObjects(item, false));
      return;
    case kCmdNewCategory:
      NewCategory();
      return;
    case kCmdRemoveCategory:
      RemoveCategory(item);
      return;
    default:
      return;
  }
}

// Places kNewCategoryName below the current category, below the current object's category, or at
// top level. When an item of that name already exists there, PlaceCategory returns it instead of
// making a second one. The row is then selected and its label editor opened, so the user names it
// at once.
void CViewObjExplorerTree::NewCategory() {
  std::string path = kNewCategoryName;
  if (CExplorerItem* item = SelectedItem()) {
    QStandardItem* category = item->kind == CExplorerItem::kObject ? item->parent() : item;
    if (category) path = FullPath(category) + ":" + path;
  }
  CExplorerItem* made = nullptr;
  {
    Busy busy(*this);
    made = PlaceCategory(path);
  }
  ComputeStatesUp(made);
  setFocus();
  SelectItem(made);
  edit(made->index());
}

void CViewObjExplorerTree::RemoveCategory(CExplorerItem* item) {
  if (!IsCategoryLike(item)) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QStandardItem* parent = item->parent();
  {
    Busy busy(*this);
    if (!parent) {
      // A top-level category gives its sub-categories to the root; its objects stay.
      for (int row = item->rowCount() - 1; row >= 0; --row) {
        CExplorerItem* child = AsItem(item->child(row));
        if (child && child->kind != CExplorerItem::kObject) {
          Reparent(child, model_->invisibleRootItem());
          RederiveCategories(child);
        }
      }
    } else {
      for (int row = item->rowCount() - 1; row >= 0; --row) {
        CExplorerItem* child = AsItem(item->child(row));
        if (!child) continue;
        Reparent(child, parent);
        if (child->kind == CExplorerItem::kObject) {
          // An object takes its new parent's category.
          child->object->SetCategory(AsItem(parent) ? AsItem(parent)->category : nullptr);
          child->object->NotifyChange(kChangeEditState);
        } else {
          RederiveCategories(child);
        }
      }
    }
    // A top-level category that still holds objects stays.
    if (item->rowCount() == 0) RemoveItem(item);
  }
  ComputeAllStates(model_->invisibleRootItem());
  QApplication::restoreOverrideCursor();
}
