// Fuzz target: the configuration document read at start-up, and its backup read in its place
// when the document is gone or damaged. The input is split in two: its first byte gives the
// share of the rest that is the document (0..255 of 255), the remainder is the backup. Either,
// both or neither may read; the document is whole after each try.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "corvex/ostrel_doc.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/quiet_responder.h"
#include "platform/os/files.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vd::fuzz::Setup();
  vd::fuzz::AnswerQuietly();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t rest = size - 1;
  const size_t split = std::min(rest, rest * data[0] / 255);
  const std::string document_bytes(reinterpret_cast<const char*>(data + 1), split);
  const std::string backup_bytes(reinterpret_cast<const char*>(data + 1 + split), rest - split);
  COstrelDoc document;
  // Where the program keeps its document when the settings name none.
  const std::string config = vd::fuzz::App().data_folder + "/Vardune-6.vdn";
  const std::string backup = COstrelDoc::ConfigBackupPath(config);
  if (!vd::os::SaveFileAtomically(config, document_bytes) ||
      !vd::os::SaveFileAtomically(backup, backup_bytes)) {
    abort();
  }
  (void)document.OnNewDocument();
  return 0;
}
