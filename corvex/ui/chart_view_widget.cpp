/*
 * Hosts a COstrelView in a Qt widget that also serves as the view's window and frame interfaces.
 * Input reaches the view two ways: HandleMessage forwards the native-style messages (size,
 * destroy, mouse, keys, timer, user), while the Qt event overrides pass on paint, focus, drops and
 * tooltips and turn losing focus, hiding or deactivation into kWmCaptureChanged. After each mouse
 * or key message the widget reads back the view's cursor and tip. Frame requests act on the parent
 * widget, or on the widget itself when it has none. Status and read-out texts, context-menu
 * choices and the view's teardown go out through the Hooks callbacks, and the event handlers check
 * view_ first so that nothing reaches a destroyed view.
 */
#include "corvex/ui/chart_view_widget.h"

#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <cstdint>

#include "corvex/ui/child_frame.h"
#include "charts/old_quick_chart.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/surface.h"

namespace {

// How long the read-out tip stays.
constexpr int kTipShowMs = 10000;

// Maps the view's cursor kinds onto Qt shapes; kHand becomes the open hand, and the return after
// the switch covers any value outside the enum.
Qt::CursorShape QtCursor(COstrelView::Cursor cursor) {
  switch (cursor) {
    case COstrelView::Cursor::kArrow: return Qt::ArrowCursor;
    case COstrelView::Cursor::kHand: return Qt::OpenHandCursor;
    case COstrelView::Cursor::kSizeDiagonalDown: return Qt::SizeFDiagCursor;
    case COstrelView::Cursor::kSizeDiagonalUp: return Qt::SizeBDiagCursor;
    case COstrelView::Cursor::kSizeHorizontal: return Qt::SizeHorCursor;
    case COstrelView::Cursor::kSizeVertical: return Qt::SizeVerCursor;
    case COstrelView::Cursor::kMove: return Qt::SizeAllCursor;
  }
  return Qt::ArrowCursor;
}

// Checks the pointer and the chart in turn, so a missing view or a view with no chart gives false
// instead of a null dereference.
bool HasGeoreferencedChart(const COstrelView* view) {
  return view && view->chart() && view->chart()->HasGeoreference();
}

}  // namespace

CChartViewWidget::CChartViewWidget(CViewDocument& document, QWidget* parent)
    : WindowWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // the view paints every pixel
  setAcceptDrops(true);
  // Routes the native-style messages of this window to HandleMessage.
  SetProc(this);
  // The window and frame interfaces the view talks to are this widget itself, through its private
  // bases.
  CViewWindow& window = *this;
  CViewFrame& frame = *this;
  owned_view_ = std::make_unique<COstrelView>(document, window, frame);
  view_ = owned_view_.get();
  // The widget already has a size when the view is made, so the view is told it here; later sizes
  // come through kWmSize.
  view_->OnSize(width(), height());
}

CChartViewWidget::~CChartViewWidget() { DestroyedByOwner(); }

// Any earlier logo is deleted first, and the QPointer then reads null. An empty path, or a file
// that yields no image, leaves no logo at all.
void CChartViewWidget::ShowLogo(const std::string& image_path) {
  delete logo_.data();
  if (image_path.empty()) return;
  // The file's own content says what kind of image it is.
  QImageReader reader(QString::fromStdString(image_path));
  reader.setDecideFormatFromContent(true);
  const QImage image = reader.read();
  if (image.isNull()) return;
  logo_ = new QLabel(this);
  logo_->setObjectName("Logo");
  logo_->setAttribute(Qt::WA_TransparentForMouseEvents);
  logo_->setPixmap(QPixmap::fromImage(image));
  logo_->resize(image.size());
  PlaceLogo();
  logo_->show();
}

// Puts the logo 20 pixels in from the bottom-right corner: in an 800 by 600 widget, a 100 by 50
// logo goes to (680, 530). Without a logo this does nothing.
void CChartViewWidget::PlaceLogo() {
  constexpr int kLogoMargin = 20;
  if (logo_)
    logo_->move(width() - kLogoMargin - logo_->width(), height() - kLogoMargin - logo_->height());
}

// The hook sees the view while it still exists. view_ is cleared only after the reset, so messages
// that arrive while the view's destructor runs still reach it.
void CChartViewWidget::DestroyView() {
  if (view_ && hooks_.view_destroying) hooks_.view_destroying(view_);
  owned_view_.reset();
  view_ = nullptr;
}

intptr_t CChartViewWidget::HandleMessage(vd::ui::NativeWindow& window,
                                         const vd::ui::Message& message) {
  // Once the view is gone, every message gets the default handling.
  if (!view_) return window.DefaultProc(message);
  switch (message.msg) {
    case vd::ui::kWmUser:
      return view_->OnUserMessage(message.wparam, message.lparam);
    case vd::ui::kWmSize:
      // The logo is placed after the new size, so it keeps its corner.
      view_->OnSize(width(), height());
      PlaceLogo();
      return 0;
    case vd::ui::kWmDestroy:
      // Before the window stops taking posted messages.
      DestroyView();
      return 0;
    case vd::ui::kWmMouseMove:
    case vd::ui::kWmLButtonDown:
    case vd::ui::kWmLButtonUp:
    case vd::ui::kWmLButtonDblClk:
    case vd::ui::kWmRButtonDown:
    case vd::ui::kWmRButtonUp:
    case vd::ui::kWmRButtonDblClk:
    case vd::ui::kWmMButtonDown:
    case vd::ui::kWmMButtonUp:
    case vd::ui::kWmMButtonDblClk:
    case vd::ui::kWmMouseWheel:
    case vd::ui::kWmKeyDown:
    case vd::ui::kWmKeyUp:
    case vd::ui::kWmCaptureChanged: {
      // A handled message returns 0; an unhandled one still gets the default handling. Either way
      // the cursor and tip are refreshed, because the input may have changed them.
      const bool handled = view_->OnInputMessage(message);
      ShowViewCursorAndTip();
      return handled ? 0 : window.DefaultProc(message);
    }
    case vd::ui::kWmTimer:
      // Timer ticks go to the view but leave the cursor and tip as they are.
      if (view_->OnInputMessage(message)) return 0;
      return window.DefaultProc(message);
    default:
      return window.DefaultProc(message);
  }
}

// Keys the chart view acts on itself (its table of keys and what its overlay objects take while
// edited): typed plainly (Shift aside) in the view, they stay the view's, and a menu command
// with the same key does not take them.
static bool IsChartViewKey(const QKeyEvent& key) {
  // Any Ctrl, Alt or Meta modifier makes the key a menu shortcut's: Ctrl+L is left to the
  // shortcut, while L or Shift+L stays the view's.
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (key.key()) {
    case Qt::Key_Shift: case Qt::Key_Space: case Qt::Key_PageUp: case Qt::Key_PageDown:
    case Qt::Key_End: case Qt::Key_Home: case Qt::Key_Left: case Qt::Key_Up:
    case Qt::Key_Right: case Qt::Key_Down: case Qt::Key_I: case Qt::Key_L: case Qt::Key_O:
    case Qt::Key_Plus: case Qt::Key_Equal: case Qt::Key_Minus: case Qt::Key_Delete:
    case Qt::Key_Backspace: case Qt::Key_Insert: case Qt::Key_Return: case Qt::Key_Enter:
    case Qt::Key_Escape:
      return true;
    default:
      return false;
  }
}

bool CChartViewWidget::event(QEvent* event) {
  // Accepting ShortcutOverride makes Qt deliver the key as an ordinary key press instead of firing
  // a shortcut bound to the same key.
  if (event->type() == QEvent::ShortcutOverride && view_ &&
      IsChartViewKey(*static_cast<QKeyEvent*>(event))) {
    event->accept();
    return true;
  }
  if (event->type() == QEvent::Enter && view_) {
    // The pointer came over the window (also when the window appeared under it): the read-out
    // follows it from here, before it moves.
    const QPoint at = static_cast<QEnterEvent*>(event)->position().toPoint();
    // A mouse move with no buttons (wparam 0) at the entry point. The Enter event then goes on to
    // the base handler below.
    Deliver(vd::ui::kWmMouseMove, 0, vd::ui::MakeLParam(at.x(), at.y()));
  }
    // Every event other than a tooltip request goes to the base handler.
    if (event->type() != QEvent::ToolTip) return WindowWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  // Only the view's tip text is shown, for kTipShowMs; otherwise any tip is hidden. Returning true
  // keeps the base handler from showing a tooltip of its own.
  if (view_ && view_->TipShowing() && !view_->tip_text().empty()) {
    QToolTip::showText(help->globalPos(), QString::fromStdString(view_->tip_text()), this, {},
                       kTipShowMs);
  } else {
    QToolTip::hideText();
  }
  return true;
}

void CChartViewWidget::ShowViewCursorAndTip() {
  if (!view_) return;
  setCursor(QtCursor(view_->OnSetCursor()));
  // Only a tip that is already showing is updated, at the cursor's position, so input keeps its
  // text current without popping a new one up.
  if (!QToolTip::isVisible()) return;
  if (view_->TipShowing() && !view_->tip_text().empty()) {
    QToolTip::showText(QCursor::pos(), QString::fromStdString(view_->tip_text()), this, {},
                       kTipShowMs);
  } else {
    QToolTip::hideText();
  }
}

void CChartViewWidget::LoseCapture() {
  // Without a view there is no drag to end.
  if (view_) Deliver(vd::ui::kWmCaptureChanged);
}

void CChartViewWidget::focusOutEvent(QFocusEvent* event) {
  WindowWidget::focusOutEvent(event);
  LoseCapture();
}

void CChartViewWidget::hideEvent(QHideEvent* event) {
  WindowWidget::hideEvent(event);
  LoseCapture();
}

void CChartViewWidget::changeEvent(QEvent* event) {
  WindowWidget::changeEvent(event);
  // Only losing activation counts; gaining it leaves the capture alone.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) LoseCapture();
}

void CChartViewWidget::dragEnterEvent(QDragEnterEvent* event) {
  // Files become marks on a georeferenced chart; anything else is the frame's to take.
  if (HasGeoreferencedChart(view_) && event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void CChartViewWidget::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  // Only local files are passed on; other URLs are dropped from the list. The view decides whether
  // the drop is taken.
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  const QPoint at = event->position().toPoint();
  if (view_ && view_->OnDropFiles(paths, {at.x(), at.y()})) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void CChartViewWidget::paintEvent(QPaintEvent* event) {
  if (!view_) return;
  QPainter painter(this);
  vd::ui::Surface surface(painter);
  const QRect r = event->rect();
  // Qt's right and bottom are inclusive, and the view's rectangle ends past them: a region at (10,
  // 20) of size 100 by 50 has right 109 and becomes {10, 20, 110, 70}.
  view_->OnDraw(surface, {r.left(), r.top(), r.right() + 1, r.bottom() + 1});
}

void CChartViewWidget::focusInEvent(QFocusEvent* event) {
  WindowWidget::focusInEvent(event);
  if (view_) view_->OnSetFocus();
}

void CChartViewWidget::Invalidate(const vd::ui::Rect& rect) {
  // Empty rectangles schedule no repaint.
  if (!rect.IsEmpty()) update(rect.left, rect.top, rect.Width(), rect.Height());
}

vd::ui::Point CChartViewWidget::ClientToScreen(vd::ui::Point client) const {
  const QPoint screen = mapToGlobal(QPoint(client.x, client.y));
  return {screen.x(), screen.y()};
}

void CChartViewWidget::SetCursorScreenPos(vd::ui::Point screen) {
  QCursor::setPos(screen.x, screen.y);
}

std::optional<vd::ui::Point> CChartViewWidget::PointerClientPos() const {
  // A hidden window has no pointer position.
  if (!isVisible()) return std::nullopt;
  const QPoint global = QCursor::pos();
  // Over this window, not over another window in front of it.
  const QWidget* at = QApplication::widgetAt(global);
  // The pointer counts when it is over this widget or one of its children. Over any other widget,
  // including one in front, the result is empty.
  if (at != this && !(at && isAncestorOf(at))) return std::nullopt;
  const QPoint client = mapFromGlobal(global);
  return vd::ui::Point{client.x(), client.y()};
}

vd::ui::Size CChartViewWidget::ScreenSize() const {
  // Falls back to the primary screen; with no screen at all the size is 0 by 0.
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  const QSize size = s ? s->availableSize() : QSize();
  return {size.width(), size.height()};
}

// Frame requests go to the parent, the chart frame. A widget with no parent acts as its own frame.
QWidget* CChartViewWidget::Frame() { return parentWidget() ? parentWidget() : this; }

void CChartViewWidget::SetStatusText(const std::string& text) {
  if (hooks_.status_text) hooks_.status_text(text);
}

void CChartViewWidget::SetReadoutText(const std::string& text) {
  if (hooks_.readout_text) hooks_.readout_text(text);
}

void CChartViewWidget::SetFrameTitle(const std::string& title) {
  const QString text = QString::fromStdString(title);
  // The title is set on the widget as well as the frame.
  setWindowTitle(text);
  Frame()->setWindowTitle(text);
}

void CChartViewWidget::MaximiseFrame() { Frame()->showMaximized(); }

void CChartViewWidget::CloseFrame() {
  const QPointer<QWidget> frame = Frame();
  // The close is queued so that it runs from the event loop after the view's call returns. The
  // QPointer makes it do nothing if the frame has gone by then.
  QMetaObject::invokeMethod(
      frame, [frame] { if (frame) frame->close(); }, Qt::QueuedConnection);
}

namespace {
// Smallest placed frame size accepted; a smaller one is replaced by the default size.
constexpr int kLeastFrameWidth = 160;
constexpr int kLeastFrameHeight = 100;
}  // namespace

void CChartViewWidget::SetFramePlacement(const CWindowPlacement& placement) {
  QWidget* frame = Frame();
  // The placement may come from a damaged configuration file: any corners give a size a
  // window can have.
  const auto extent = [](int32_t low, int32_t high) {
    // The difference is taken in 64 bits, because two int32 corners far apart can overflow: left
    // -2,000,000,000 and right 2,000,000,000 give 4,000,000,000, which is clamped to
    // QWIDGETSIZE_MAX. Reversed corners give 0.
    return static_cast<int>(std::clamp<int64_t>(int64_t{high} - low, 0, QWIDGETSIZE_MAX));
  };
  // One too small to show a chart (as saved by older versions for a maximised window, 0 by 0)
  // gets the default size, at its corner.
  int width = extent(placement.left, placement.right);
  int height = extent(placement.top, placement.bottom);
  if (width < kLeastFrameWidth || height < kLeastFrameHeight) {
    // A default-constructed placement supplies the default width and height; the corner stays the
    // saved one.
    const CWindowPlacement usual;
    width = usual.right - usual.left;
    height = usual.bottom - usual.top;
  }
  frame->setGeometry(placement.left, placement.top, width, height);
  // A frame maximised already keeps the rectangle for its Restore Down.
  if (auto* child = dynamic_cast<CChildFrame*>(frame))
    child->SetNormalGeometry(QRect(placement.left, placement.top, width, height));
  // Any show_cmd other than maximised or minimised shows the frame normal.
  switch (placement.show_cmd) {
    case kShowMaximized: frame->showMaximized(); break;
    case kShowMinimized: frame->showMinimized(); break;
    default: frame->showNormal(); break;
  }
}

std::unique_ptr<vd::ui::PopupMenu> CChartViewWidget::LoadContextMenu(int menu_id) {
  return COstrelView::LoadViewMenu(menu_id);
}

void CChartViewWidget::TrackContextMenu(const vd::ui::PopupMenu& menu,
                                        const vd::ui::Point& client_point) {
  // The view gives a copy of the menu with its entries' states set; without a view, or without a
  // copy, the menu given is shown as it is.
  const std::unique_ptr<vd::ui::PopupMenu> shown = view_ ? view_->WithCommandStates(menu) : nullptr;
  const QPoint at = mapToGlobal(QPoint(client_point.x, client_point.y));
  const int chosen = (shown ? *shown : menu).Track(this, at);
  // 0 means nothing was chosen; any other id goes to the run_command hook, if one is set.
  if (chosen != 0 && hooks_.run_command) hooks_.run_command(chosen);
}
