/*
 * Runs a progress window for work done on the user-interface thread. The constructor builds the
 * window from the shared template, disables the parent and starts the first estimate period. Each
 * SetPos, StepIt or SetPos64 first handles waiting events through Pump, then moves the bar and
 * passes the position to UpdateEstimate. Cancel, closing the window and the program's end all
 * reach OnCancel, which sets cancelled_ so that every later call answers false. UpdateEstimate
 * keeps a period (start time, start position and interval); once an interval has passed with
 * progress, it extrapolates the time left and picks the next interval from that. The destructor
 * re-enables the parent.
 */
#include "core/ui/progress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProgressBar>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <utility>

#include "core/ui/progress_template.h"
#include "platform/ui/message_box.h"
#include "platform/os/clock.h"
#include "platform/os/environment.h"
#include "platform/os/numbers.h"
#include "platform/ui/dialog_templates.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/nested_loops.h"

namespace {

// UpdateEstimate needs elapsed time strictly above this, so a position set at exactly 5 s gives no
// estimate yet.
constexpr uint64_t kFirstEstimateMs = 5000;
// The next estimate comes after 50 ms per second left, within these bounds.
constexpr uint64_t kMsPerSecondLeft = 50;
constexpr uint64_t kLongestInterval = 6000;
constexpr uint64_t kShortestInterval = 1000;

// Only the two largest units are shown: 3700 s gives h 1 and m 61 % 60 = 1, and the 40 seconds are
// dropped; 90 s gives 1 minute.
std::string RemainingTimeText(int seconds) {
  const int h = seconds / 3600;
  const int m = (seconds / 60) % 60;
  const int s = seconds % 60;
  if (h >= 1)
    return vd::os::FormatC("Estimated time remaining: %d hour%c, %d minute%c", h, PluralLetter(h),
                           m, PluralLetter(m));
  if (m >= 1) return vd::os::FormatC("Estimated time remaining: %d minute%c", m, PluralLetter(m));
  return vd::os::FormatC("Estimated time remaining: %d second%c", s, PluralLetter(s));
}

}  // namespace

CProgress::CProgress(std::string message, int range, QWidget* parent, Clock clock)
    : DialogBase(kProgressTemplate),
      clock_(clock ? std::move(clock) : Clock(vd::os::TickCountMs)),
      message_(std::move(message)),
      range_(range) {
  // No window is made here, so Pump is never reached and every call returns true.
  if (!parent && vd::os::GetEnv("OSTREL_NOGUI")) {
    silent_ = true;
    return;
  }
  // A dialog begun while nested loops are ending gets no window, so Pump answers false from the
  // first call.
  if (vd::ui::EndingNestedLoops()) {
    cancelled_ = true;
    return;
  }
  // The loop's callback cancels the dialog when the program ends; the guard skips a second
  // EndDialog after a user cancel.
  loop_ = std::make_unique<vd::ui::NestedLoop>([this] {
    if (!cancelled_) OnCancel();
  });
  if (!parent) parent = vd::ui::ActiveDialogOwner();
  RegisterProgressTemplate();
  vd::ui::DialogWindow* dialog = vd::ui::CreateDialogFromTemplate(kProgressTemplate, parent);
  Attach(dialog);
  if (parent) {
    parent_ = parent;
    parent->setEnabled(false);
    // Disabling a widget disables its windows too; this one must stay usable.
    dialog->setEnabled(true);
  }
  // A range of 0 would turn the bar into a busy indicator.
  if (QProgressBar* bar = ProgressBarOf(*this)) bar->setRange(0, std::max(range_, 1));
  ShowProgressMessage(*this, message_);
  SetItemText(kProgressEstimateControl, estimate_text_);
  dialog->show();
  // The first period starts once the window is shown.
  period_start_ms_ = clock_();
  interval_ms_ = kFirstEstimateMs;
}

CProgress::~CProgress() {
  if (parent_) parent_->setEnabled(true);
  DestroyWindow();
}

bool CProgress::SetPos(int position) {
  if (silent_) return true;
  if (!Pump()) return false;
  position_ = position;
  if (QProgressBar* bar = ProgressBarOf(*this))
    bar->setValue(std::clamp(position, 0, bar->maximum()));
  UpdateEstimate(position);
  return true;
}

bool CProgress::StepIt() { return SetPos(position_ + 1); }

bool CProgress::SetPos64(int64_t done, int64_t total) {
  // An unknown total moves nothing, but events are still handled, or the call simply succeeds when
  // silent.
  if (total <= 0) return silent_ || Pump();
  // 128 bits: done x range overflows 64 bits for files past a few gigabytes.
  return SetPos(static_cast<int>(static_cast<__int128>(done) * range_ / total));
}

void CProgress::MoveBy(int dx, int dy) {
  if (QWidget* window = widget()) window->move(window->pos() + QPoint(dx, dy));
}

void CProgress::OnCancel() {
  cancelled_ = true;
  EndDialog(vd::ui::kIdCancel);
}

bool CProgress::Pump() {
  // An application that quits closes every window, this one too, which cancels the work.
  if (cancelled_ || !handle()) return false;
  QCoreApplication::processEvents();
  // The events just handled may have cancelled the dialog or destroyed its window, so both are
  // checked again.
  return !cancelled_ && handle();
}

void CProgress::UpdateEstimate(int position) {
  const uint64_t now = clock_();
  const uint64_t elapsed_ms = now - period_start_ms_;
  // There is no estimate without progress since the period began, or before its interval has
  // passed.
  if (position <= period_position_ || elapsed_ms <= interval_ms_) return;
  // Uses only this period's rate: with range 100, 10 done in 10000 ms gives 90 x 10 s / 10 = 90 s.
  const double left = static_cast<double>(range_ - position) * static_cast<double>(elapsed_ms) *
                      0.001 / (position - period_position_);
  // Positions past the range give a negative time left, which becomes 0 seconds.
  const int seconds = static_cast<int>(std::clamp(left, 0.0, double{INT_MAX}));
  // 90 s left makes the next interval 4500 ms; the interval is then held between the two bounds.
  interval_ms_ = static_cast<uint64_t>(seconds) * kMsPerSecondLeft;
  if (interval_ms_ > kLongestInterval + 1) interval_ms_ = kLongestInterval;
  if (interval_ms_ < kShortestInterval) interval_ms_ = kShortestInterval;
  estimate_text_ = RemainingTimeText(seconds);
  // A new period starts here, so each estimate reflects only the rate since the previous one.
  period_start_ms_ = now;
  period_position_ = position;
  ShowProgressMessage(*this, message_);
  SetItemText(kProgressEstimateControl, estimate_text_);
}
