// Fuzz target: the saved printer choice ("printer settings/printersettings" of the data
// folder), read as the program reads it at start-up, and its blocks then made the program's
// printer set-up (page size, margins, output) as they are when the user prints.
#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "corvex/printer_settings.h"
#include "fuzz/fuzz_support.h"
#include "platform/os/files.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vd::fuzz::Setup();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication application(*argc, *argv);
  vd::os::MakeFolders(vd::fuzz::Folder() + "/" + CPrinterSettings::kFolderName);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vd::fuzz::WriteInput(std::string(CPrinterSettings::kFolderName) + "/" + CPrinterSettings::kFileName,
                       data, size);
  CPrinterSettings settings(ProgramPrinterHost(), vd::fuzz::Folder());
  if (settings.Load(CPrinterSettings::kFileName) == 0) {
    (void)settings.GetPrinterName();
    settings.Apply();
    settings.Restore();
  }
  return 0;
}
