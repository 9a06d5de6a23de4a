// The 3D viewer program. The chart program starts it after writing the start file; a viewer
// already running takes the file over and this one ends.
#include <QApplication>

#include <memory>

#include "lumex/api_client.h"
#include "lumex/ui/lumex_app.h"
#include "lumex/ui/lumex_view.h"
#include "lumex/ui/main_frame.h"
#include "platform/ui/end_signals.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName("lumex");
  QGuiApplication::setDesktopFileName("lumex");  // its desktop entry
  CLumexApp app([&app](CLumexDoc&) { return std::make_unique<CLumexView>(&app); });
  // Ended from outside, it closes as when its window is closed.
  if (vd::ui::CatchEndSignals()) {
    vd::ui::OnEndSignals(&qt, [&app] {
      if (CMainFrame* frame = app.main_frame()) frame->close();
    });
    // A request to the chart program waiting on this thread (the start-up's texture, say) gives
    // up first, so that the close can run.
    vd::ui::OnEndSignalsAtOnce(ApiAbandonRequests);
  }
  if (!app.InitInstance()) return 0;
  const int code = QApplication::exec();
  app.ExitInstance();
  return code;
}
