// The chart program.
#include <QApplication>
#include <string>
#include <vector>

#include "corvex/ui/chart_view_maker.h"
#include "corvex/ui/main_frame.h"
#include "corvex/ui/ostrel_app.h"
#include "platform/ui/end_signals.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName("Corvex");
  QGuiApplication::setDesktopFileName("corvex");  // its desktop entry
  COstrelApp app;
  app.SetChartViewMaker(MakeChartViewWidget);
  // A signal that comes while start-up asks something ends the question; the program then
  // closes as soon as its loop runs.
  if (vd::ui::CatchEndSignals()) {
    vd::ui::OnEndSignals(&qt, [&app] {
      if (CMainFrame* frame = app.GetMainFrame()) frame->CloseFrame();
    });
    // A second program waiting for the first one's answer (which may never come) gives up.
    vd::ui::OnEndSignalsAtOnce(GiveUpStartWaits);
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!app.InitInstance(args)) return app.exit_code();
  QObject::connect(&qt, &QApplication::lastWindowClosed, &qt, &QApplication::quit);
  qt.exec();
  app.GetMainFrame()->CloseFrame();
  return app.ExitInstance();
}
