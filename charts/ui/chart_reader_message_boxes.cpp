#include "charts/ui/chart_reader_message_boxes.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "charts/chart_reader_services.h"
#include "core/ui/message_boxes.h"
#include "platform/ui/message_box.h"
#include "platform/ui/queued_call.h"
#include "platform/ui/window_messages.h"

namespace {

// A box asked for by a worker thread, answered on the user-interface thread.
struct WorkerBox {
  bool answered = false;
  int pressed = vd::ui::kIdCancel;
};

struct WorkerBoxes {
  std::mutex mutex;
  std::condition_variable changed;
  int refusals = 0;  // CWorkerBoxesRefused alive
  std::vector<std::shared_ptr<WorkerBox>> waiting;
};

WorkerBoxes& Boxes() {
  static WorkerBoxes boxes;
  return boxes;
}

// Under the lock: every waiting box answered as refused.
void RefuseWaiting(WorkerBoxes& boxes) {
  for (const auto& box : boxes.waiting) box->answered = true;
  boxes.waiting.clear();
  boxes.changed.notify_all();
}

// Answers the box with what was pressed; as refused when the request to show it is dropped
// unshown (the application went first).
class BoxAnswer {
 public:
  explicit BoxAnswer(std::shared_ptr<WorkerBox> box) : box_(std::move(box)) {}
  ~BoxAnswer() { Answer(vd::ui::kIdCancel); }
  BoxAnswer(const BoxAnswer&) = delete;
  BoxAnswer& operator=(const BoxAnswer&) = delete;
  bool answered() const {
    std::lock_guard lock(Boxes().mutex);
    return box_->answered;
  }
  void Answer(int pressed) {
    WorkerBoxes& boxes = Boxes();
    std::lock_guard lock(boxes.mutex);
    if (box_->answered) return;
    std::erase(boxes.waiting, box_);
    box_->pressed = pressed;
    box_->answered = true;
    boxes.changed.notify_all();
  }

 private:
  std::shared_ptr<WorkerBox> box_;
};

// The id of the button pressed in an error box; run on the user-interface thread.
int ErrorBox(uint32_t buttons, const std::string& text,
             const std::function<QWidget*()>& fallback_owner) {
  const auto show = [buttons, text, fallback_owner] {
    QWidget* owner = QApplication::activeWindow();
    if (!owner && fallback_owner) owner = fallback_owner();
    return MessageBoxPrintf(owner, buttons | vd::ui::kMbIconError, "%s", text.c_str());
  };
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return vd::ui::kIdCancel;  // no user interface to ask
  if (QThread::currentThread() == app->thread()) return show();
  WorkerBoxes& boxes = Boxes();
  auto box = std::make_shared<WorkerBox>();
  {
    std::lock_guard lock(boxes.mutex);
    if (boxes.refusals > 0) return vd::ui::kIdCancel;
    boxes.waiting.push_back(box);
  }
  vd::ui::QueueCall(app, [answer = std::make_shared<BoxAnswer>(box), show] {
    if (answer->answered()) return;  // refused before it came up
    answer->Answer(show());
  });
  std::unique_lock lock(boxes.mutex);
  boxes.changed.wait(lock, [&] { return box->answered; });
  return box->pressed;
}

}  // namespace

CWorkerBoxesRefused::CWorkerBoxesRefused() {
  WorkerBoxes& boxes = Boxes();
  std::lock_guard lock(boxes.mutex);
  ++boxes.refusals;
  RefuseWaiting(boxes);
}

CWorkerBoxesRefused::~CWorkerBoxesRefused() {
  WorkerBoxes& boxes = Boxes();
  std::lock_guard lock(boxes.mutex);
  --boxes.refusals;
}

void InstallChartReaderMessageBoxes(std::function<QWidget*()> owner) {
  ChartReaderServices services = GetChartReaderServices();
  services.show_error = [owner](const std::string& text) { ErrorBox(vd::ui::kMbOk, text, owner); };
  services.ask_retry = [owner](const std::string& text) {
    return ErrorBox(vd::ui::kMbRetryCancel, text, owner) == vd::ui::kIdRetry;
  };
  SetChartReaderServices(std::move(services));
}
