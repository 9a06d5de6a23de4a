#include "platform/ui/queued_call.h"

#include <QMetaObject>
#include <QObject>
#include <memory>
#include <utility>

#include "platform/os/thread_checker.h"

namespace vd::ui {
namespace {

// The call as the toolkit holds it, with the mark of its two hand-overs for the thread checker:
// to the receiving thread, and back to the thread that destroys it, which may be the queuing
// thread once the call has run (the toolkit drops its last hold there).
class MarkedCall {
 public:
  explicit MarkedCall(std::function<void()> call) : call_(std::move(call)) {}

  void operator()() const {
    vd::os::AcquireMark(mark_.get());
    call_();
    vd::os::ReleaseMark(mark_.get());
  }
  void* mark() const { return mark_.get(); }

 private:
  // Declared last, so gone first: the call and what it holds go after the run.
  struct Mark {
    Mark() = default;
    Mark(const Mark&) = default;
    Mark(Mark&&) = default;
    ~Mark() {
      if (token) vd::os::AcquireMark(token.get());
    }
    void* get() const { return token.get(); }
    std::shared_ptr<char> token = std::make_shared<char>();
  };

  std::function<void()> call_;
  Mark mark_;
};

}  // namespace

void QueueCall(QObject* context, std::function<void()> call) {
  MarkedCall marked(std::move(call));
  vd::os::ReleaseMark(marked.mark());
  const vd::os::ToolkitWrites toolkits;
  QMetaObject::invokeMethod(context, std::move(marked), Qt::QueuedConnection);
}

}  // namespace vd::ui
