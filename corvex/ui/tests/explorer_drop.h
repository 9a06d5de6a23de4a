#pragma once
// Test support: an item of the explorer's tree dragged onto another, as the tree's viewport
// receives it (enter, move, drop at the target's centre). The drag itself is left out: it would
// run the platform's own drag loop.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QStandardItemModel>
#include <memory>

#include "corvex/ui/obj_explorer_tree.h"

namespace vd::test {

inline void DropInTree(CViewObjExplorerTree& tree, QStandardItem* dragged, QStandardItem* target) {
  tree.setCurrentIndex(dragged->index());
  tree.scrollTo(target->index());
  const QPoint at = tree.visualRect(target->index()).center();
  std::unique_ptr<QMimeData> data(tree.item_model()->mimeData({dragged->index()}));
  QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree.viewport(), &enter);
  QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree.viewport(), &move);
  QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree.viewport(), &drop);
}

}  // namespace vd::test
