#pragma once
#include <functional>

class QWidget;

// Installs the chart readers' message boxes (see charts/chart_reader_services.h): errors in an
// error box with OK, the missing original of a reference file in one with Retry and Cancel.
// The boxes show on the user-interface thread whichever thread opens the chart (a worker
// waits for the answer). A box belongs to the application's active window; when none of its
// windows is active (a file dropped from another program), to the window `owner` gives, when
// given (the main window). Leaves the other services as they are.
void InstallChartReaderMessageBoxes(std::function<QWidget*()> owner = {});

// Held by the user-interface thread around a wait for a worker thread (its join): a worker's
// box would need the thread that waits, so while one lives, boxes of other threads are not
// shown and answered as by Cancel (OK for an error), those already waiting included.
class CWorkerBoxesRefused {
 public:
  CWorkerBoxesRefused();
  ~CWorkerBoxesRefused();
  CWorkerBoxesRefused(const CWorkerBoxesRefused&) = delete;
  CWorkerBoxesRefused& operator=(const CWorkerBoxesRefused&) = delete;
};
