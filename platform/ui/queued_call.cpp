#include "platform/ui/queued_call.h"

#include <QMetaObject>
#include <QObject>
#include <utility>

#include "platform/os/thread_checker.h"

namespace vd::ui {

void QueueCall(QObject* context, std::function<void()> call) {
  const vd::os::QueuedHandOver hand_over;
  QMetaObject::invokeMethod(
      context,
      [call = std::move(call)] {
        vd::os::TakeOverQueued();
        call();
      },
      Qt::QueuedConnection);
}

}  // namespace vd::ui
