#pragma once
// A chart frame: one chart view in a sub-window of the main frame's document area. The last
// chart frame can't be closed (its Close entry is greyed); the count of frames is kept for that.
#include <QMdiSubWindow>

#include "corvex/command_target.h"

class CDocView;
class COstrelDoc;

class CChildFrame : public QMdiSubWindow, public CCommandTarget {
 public:
  static constexpr int kCmdHelpManual = 32875;

  // content is the view's widget (the frame takes it over), view its chart view.
  CChildFrame(QWidget* content, CDocView* view, COstrelDoc* document);
  ~CChildFrame() override;

  // The number of chart frames that exist.
  static int Count();

  CDocView* view() const { return view_; }
  // Forgets the view once its widget is gone.
  void DetachView() { view_ = nullptr; }

  // The title: the view's chart path (set only when it differs).
  void UpdateFrameTitle();

  // Where the frame lies when neither maximised nor minimised (the area's own geometry, which
  // the toolkit keeps for top-level windows only): its geometry while it is normal, else the
  // last one it had so; empty before it was ever shown normal.
  QRect NormalGeometry() const;
  // Where the frame goes when it is next shown normal (a placement restored while maximised).
  void SetNormalGeometry(const QRect& rect) { normal_geometry_ = rect; }

  // CCommandTarget: Help Manual opens the help pages at their index.
  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, CCmdUI& ui) override;

 protected:
  // Maximising, restoring and minimising keep the view's centre.
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Greys the Close entry of every frame when only one is left, enables it otherwise.
  static void UpdateCloseEntries();

  void NoteNormalGeometry();

  CDocView* view_;
  COstrelDoc* document_;
  QRect normal_geometry_;
  // Maximised or minimised as the frame's own changes of state left it: the toolkit clears the
  // maximised flag of a frame it resizes, without telling, and sets it again afterwards.
  Qt::WindowStates shown_;
};
