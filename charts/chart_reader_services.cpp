/*
 * Keeps one process-wide set of chart reader services behind a mutex. Setting replaces the whole
 * set, and getting returns a copy.
 */
#include "charts/chart_reader_services.h"

#include <mutex>
#include <utility>

namespace {

std::mutex services_mutex;
ChartReaderServices installed_services;

}  // namespace

void SetChartReaderServices(ChartReaderServices services) {
  std::lock_guard lock(services_mutex);
  installed_services = std::move(services);
}

ChartReaderServices GetChartReaderServices() {
  std::lock_guard lock(services_mutex);
  return installed_services;
}

void ShowChartReaderError(const std::string& text) {
  // The copy lets the error box run without holding the mutex.
  const ChartReaderServices services = GetChartReaderServices();
  if (services.show_error) services.show_error(text);
}
