/*
 * Keeps a printer choice as two byte blocks and moves it between a file under the data folder and
 * the program's current printer, reached through a CPrinterHost. Load reads two size-prefixed
 * blocks with ReadBlock and falls back to the host's current printer on any failure. Save writes
 * them with AppendBlock in one atomic file save. Apply stores the host's own printer in saved_ the
 * first time it switches, and Restore hands that printer back once. The destructor calls Restore,
 * so an applied choice is undone when the object goes away.
 */
#include "corvex/printer_settings.h"

#include <cerrno>
#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/os/files.h"
#include "platform/ui/printer.h"

namespace {

// Writes a 4-byte little-endian size and then the bytes; a 300-byte block gets the prefix 2C 01 00
// 00.
void AppendBlock(std::string& out, const std::vector<uint8_t>& block) {
  const auto size = static_cast<uint32_t>(block.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  out.append(reinterpret_cast<const char*>(block.data()), block.size());
}

// One block at `at`, checked against the bytes there; false when they do not bear it out.
bool ReadBlock(std::string_view bytes, size_t& at, std::vector<uint8_t>& block) {
  // `at` stays within `bytes` because it starts at 0 and only moves past bytes already checked, so
  // this subtraction cannot wrap.
  if (bytes.size() - at < 4) return false;
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
  at += 4;
  // Comparing the remaining length rather than `at + size` avoids overflow. Zero and anything
  // above 1,048,576 (1 << 20) are refused.
  if (size == 0 || size > uint32_t(CPrinterSettings::kMaxBlockSize) || bytes.size() - at < size) {
    return false;
  }
  block.assign(bytes.begin() + static_cast<ptrdiff_t>(at),
               bytes.begin() + static_cast<ptrdiff_t>(at + size));
  at += size;
  return true;
}

// The program's printer as the saved printer's two blocks.
class CProgramPrinterHost : public CPrinterHost {
 public:
  PrinterBlocks GetPrinterDeviceDefaults() override {
    const vd::ui::Printer& printer = vd::ui::Printer::Current();
    return {printer.DeviceBlock(), printer.NamesBlock()};
  }
  void SelectPrinter(const PrinterBlocks& blocks) override {
    vd::ui::Printer::Current().Select(blocks.device, blocks.names);
  }
};

}  // namespace

// One function-local static, made on the first call and shared by every caller.
CPrinterHost& ProgramPrinterHost() {
  static CProgramPrinterHost host;
  return host;
}

CPrinterSettings::CPrinterSettings(CPrinterHost& host, std::string data_folder)
    : host_(host), folder_(std::move(data_folder) + "/" + kFolderName) {}

CPrinterSettings::~CPrinterSettings() { Restore(); }

std::string CPrinterSettings::FilePath(const std::string& file_name) const {
  return folder_ + "/" + file_name;
}

// blocks_ is cleared first, so an early return leaves no blocks from an earlier load. file_name_
// is set even when loading fails.
int CPrinterSettings::Load(const std::string& file_name) {
  file_name_ = file_name;
  blocks_ = {};
  if (!vd::os::MakeFolders(folder_)) return errno ? errno : EIO;
  std::string bytes;
  if (!vd::os::ReadWholeFile(FilePath(file_name), bytes)) {
    const int error = errno ? errno : ENOENT;
    CopyDefaults();
    return error;
  }
  size_t at = 0;
  PrinterBlocks read;
  // Both blocks are read into a local first, so a file cut off after the device block never leaves
  // a device block without its names. Bytes after the names block are ignored.
  if (!ReadBlock(bytes, at, read.device) || !ReadBlock(bytes, at, read.names)) {
    CopyDefaults();
    return -1;
  }
  blocks_ = std::move(read);
  return 0;
}

int CPrinterSettings::Save(const std::string& file_name) {
  // When either block is empty, nothing is written and 0 is returned.
  if (blocks_.device.empty() || blocks_.names.empty()) return 0;
  if (!vd::os::MakeFolders(folder_)) return errno ? errno : EIO;
  std::string bytes;
  AppendBlock(bytes, blocks_.device);
  AppendBlock(bytes, blocks_.names);
  // Cleared so that a leftover errno is not reported for this save; EIO stands in when the save
  // sets none.
  errno = 0;
  if (!vd::os::SaveFileAtomically(FilePath(file_name), bytes)) return errno ? errno : EIO;
  return 0;
}

void CPrinterSettings::CopyDefaults() { blocks_ = host_.GetPrinterDeviceDefaults(); }

void CPrinterSettings::Apply() {
  if (blocks_.empty()) return;
  // Only the first Apply captures the host's printer; a repeated Apply would otherwise store our
  // own choice as the program's.
  if (!applied_) saved_ = host_.GetPrinterDeviceDefaults();
  applied_ = true;
  host_.SelectPrinter(blocks_);
}

void CPrinterSettings::Restore() {
  // A second Restore, or one without an Apply, does nothing.
  if (!applied_) return;
  applied_ = false;
  host_.SelectPrinter(saved_);
  saved_ = {};
}

// Takes the bytes up to the first zero. For "Laser\0..." that gives "Laser". A block with no zero
// gives the whole block, and an empty block or a leading zero gives kNoPrinter.
std::string CPrinterSettings::GetPrinterName() const {
  const auto& device = blocks_.device;
  const auto end = std::find(device.begin(), device.end(), uint8_t{0});
  if (end == device.begin()) return kNoPrinter;
  return std::string(device.begin(), end);
}
