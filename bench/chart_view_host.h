#pragma once
// A chart view of the chart program painting into an image as its window would: the host stands
// for the document (its object list and the chart's outline) and for the window, whose posted
// tiles reach the view when the benchmark dispatches them.
#include <QImage>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "corvex/ostrel_view.h"
#include "overlays/outline/old_chart_outline.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/surface.h"
#include "platform/ui/window_messages.h"

namespace vd::bench {

constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;

// A document with the chart's outline, and a window whose posted tiles reach the view when
// the benchmark dispatches them.
class BenchHost : public COstrelDocBase,
                  public CViewDocument,
                  public CViewWindow,
                  public CViewFrame {
 public:
  BenchHost()
      : messages([this](const vd::os::Message& m) -> intptr_t {
          return view && m.msg == vd::ui::kWmUser ? view->OnUserMessage(m.wparam, m.lparam) : 0;
        }) {}
  ~BenchHost() override {
    if (outline) outline->Release();
  }

  void UpdateAllViews(COstrelViewBase*, int, COstrelObject*) override {}
  ObjectList* GetObjectList() override { return &objects; }
  COldChartOutline* FindOrAddChartOutline(const std::string&) override {
    if (!outline) {
      outline = new COldChartOutline;
      outline->AddRef();
      outline->visible = false;
      objects.push_back(outline);
    }
    return outline;
  }
  const CViewPlacement* GetPendingPlacement() const override { return nullptr; }
  bool MaximiseViews() const override { return false; }
  std::vector<CDocView*> GetChartViews() const override { return {}; }
  void ShowView(CDocView*) override {}
  bool SyncViews() const override { return false; }
  void SyncViewsTo(CDocView*, double, double) override {}

  vd::os::MessageWindow& MessageTarget() override { return messages; }
  void Invalidate(const vd::ui::Rect& rect) override {
    dirty = dirty.IsEmpty() ? rect
                            : vd::ui::Rect{std::min(dirty.left, rect.left),
                                           std::min(dirty.top, rect.top),
                                           std::max(dirty.right, rect.right),
                                           std::max(dirty.bottom, rect.bottom)};
  }
  bool SetTimer(uintptr_t, int) override { return true; }
  vd::ui::Size ScreenSize() const override { return screen; }
  QWidget* DialogOwner() override { return nullptr; }
  void SetStatusText(const std::string&) override {}
  void SetFrameTitle(const std::string&) override {}
  void MaximiseFrame() override {}
  void CloseFrame() override {}
  void SetFramePlacement(const CWindowPlacement&) override {}
  std::unique_ptr<vd::ui::PopupMenu> LoadContextMenu(int) override { return nullptr; }
  void TrackContextMenu(const vd::ui::PopupMenu&, const vd::ui::Point&) override {}

  ObjectList objects;
  COldChartOutline* outline = nullptr;
  COstrelView* view = nullptr;
  vd::os::MessageWindow messages;
  vd::ui::Rect dirty;  // what the next paint covers
  vd::ui::Size screen{kViewWidth, kViewHeight};
};

// A view of the bench chart with its top-left chart pixel at the window's top-left.
class ViewUnderTest {
 public:
  explicit ViewUnderTest(const std::string& path, int width = kViewWidth,
                         int height = kViewHeight)
      : view_(host_, host_, host_), screen_(width, height, QImage::Format_RGB32) {
    host_.view = &view_;
    host_.screen = {std::max(width, kViewWidth), std::max(height, kViewHeight)};
    view_.OnSize(width, height);
    opened_ = view_.OpenChartFile(path);
    MoveTo(0);
  }
  ~ViewUnderTest() { host_.view = nullptr; }

  bool opened() const { return opened_; }
  void MoveTo(int x) { view_.CentreOn(x + kViewWidth / 2, kViewHeight / 2, 0); }
  COstrelView& view() { return view_; }
  BenchHost& host() { return host_; }
  void Paint() { Paint({0, 0, screen_.width(), screen_.height()}); }
  // The rectangle is taken by value: it is often the host's dirty rectangle, cleared here.
  void Paint(vd::ui::Rect rect) {
    host_.dirty = {};
    vd::ui::Surface surface(screen_);
    view_.OnDraw(surface, rect);
  }
  // Hands every tile back and paints what they cover, as the window's loop would.
  void PaintTilesAsTheyCome() {
    while (view_.QueuedTileCount() > 0) {
      host_.messages.WaitAndDispatch(100);
      if (!host_.dirty.IsEmpty()) Paint(host_.dirty);
    }
  }

 private:
  BenchHost host_;
  COstrelView view_;
  QImage screen_;  // as a window's backing store on a 24-bit display
  bool opened_ = false;
};

}  // namespace vd::bench
