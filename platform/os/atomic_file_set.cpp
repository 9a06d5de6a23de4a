#include "platform/os/atomic_file_set.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string_view>

#include "platform/os/files.h"
#include "platform/os/path_parts.h"

namespace vd::os {

namespace {

constexpr std::string_view kJournalMagic{"VDSET1\0", 7};
constexpr std::string_view kPartEnding = ".part";
constexpr size_t kRandomDigits = 8;

// "." + name + "." : the temporaries of a target are this, eight hex digits and kPartEnding.
std::string TempPrefixOf(const std::string& name) { return "." + name.substr(0, 200) + "."; }

bool IsTempOf(const std::string& entry, const std::string& name) {
  const std::string prefix = TempPrefixOf(name);
  if (entry.size() != prefix.size() + kRandomDigits + kPartEnding.size() ||
      !entry.starts_with(prefix) || !entry.ends_with(kPartEnding)) {
    return false;
  }
  for (size_t i = prefix.size(); i < prefix.size() + kRandomDigits; ++i) {
    const char c = entry[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A temporary file of a save that wrote one of our temporaries atomically in its turn
// (AtomicFileWriter's naming: "." + the temporary's name + "." + eight hex digits + ".tmp").
bool IsNestedTempOf(const std::string& entry, const std::string& name) {
  constexpr std::string_view kNestedEnding = ".tmp";
  const size_t tail = 1 + kRandomDigits + kNestedEnding.size();
  if (!entry.starts_with('.') || !entry.ends_with(kNestedEnding) || entry.size() < 1 + tail) {
    return false;
  }
  return entry[entry.size() - tail] == '.' && IsTempOf(entry.substr(1, entry.size() - 1 - tail), name);
}

void SyncSetFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool SyncFile(const std::string& path) {
  File file;
  return file.Open(path, File::Mode::Read) && file.Sync();
}

// Moves the temporaries still present over their targets (pairs of full paths, the first
// target last): the first target goes before the others are replaced and comes back last, so
// that while the renames last, and after a kill among them, a reader that opens the set by its
// first file (a shapefile's .shp) finds no set at all instead of one mixed from two saves.
// `step(i)` is called before the rename of pair i. False when a rename failed.
bool MoveTemporaries(const std::vector<std::pair<std::string, std::string>>& pairs,
                     void (*step)(int)) {
  if (pairs.empty()) return true;
  const bool first_pending = FileExists(pairs.front().first);
  if (first_pending) RemoveFile(pairs.front().second);  // may be missing: a new set
  bool renamed = true;
  for (size_t k = 1; k <= pairs.size(); ++k) {
    const size_t i = k % pairs.size();  // 1, 2, ..., then 0
    if (step) step(static_cast<int>(i));
    if (i == 0 ? first_pending : FileExists(pairs[i].first))
      renamed &= RenameFile(pairs[i].first, pairs[i].second);
  }
  return renamed;
}

bool SafeName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

AtomicFileSet::AtomicFileSet(std::vector<std::string> targets) : targets_(std::move(targets)) {}

std::string AtomicFileSet::JournalPath(const std::string& first_target) {
  return FolderOf(first_target) + "/." + NameOf(first_target).substr(0, 200) + ".commit";
}

bool AtomicFileSet::Open() {
  Discard();
  if (targets_.empty()) return false;
  const std::string folder = FolderOf(targets_.front());
  std::random_device seed;
  std::mt19937 random(seed());
  for (const std::string& target : targets_) {
    if (FolderOf(target) != folder || !SafeName(NameOf(target))) {
      Discard();
      return false;
    }
    // Only regular files are replaced (a link to a device or a folder named so stays).
    if (!IsRegularFile(target) && FileExists(target)) {
      Discard();
      errno = IsDirectory(target) ? EISDIR : EINVAL;
      return false;
    }
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      char digits[kRandomDigits + 1];
      std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
      temp = folder + "/" + TempPrefixOf(NameOf(target)) + digits + std::string(kPartEnding);
      fd = OpenChecked(temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST && errno != EINTR) break;
    }
    if (fd < 0) {
      Discard();
      return false;
    }
    ::close(fd);
    temps_.push_back(temp);
  }
  return true;
}

bool AtomicFileSet::Commit() {
  if (temps_.size() != targets_.size() || temps_.empty()) return false;
  std::string journal(kJournalMagic);
  for (size_t i = 0; i < temps_.size(); ++i) {
    if (!SyncFile(temps_[i])) {
      Discard();
      return false;
    }
    journal += NameOf(temps_[i]);
    journal += '\0';
    journal += NameOf(targets_[i]);
    journal += '\0';
  }
  const std::string journal_path = JournalPath(targets_.front());
  Step(kBeforeJournal);
  if (!SaveFileAtomically(journal_path, journal)) {
    Discard();
    return false;
  }
  // From here on the new set is the saved one: what is not renamed now, Recover renames.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i < temps_.size(); ++i) pairs.emplace_back(temps_[i], targets_[i]);
  const bool renamed = MoveTemporaries(pairs, [](int i) { Step(kBeforeRename + i); });
  const int last_step = kBeforeRename + static_cast<int>(temps_.size());
  temps_.clear();
  const std::string folder = FolderOf(targets_.front());
  SyncSetFolder(folder);
  if (!renamed) return false;
  Step(last_step);
  RemoveFile(journal_path);
  SyncSetFolder(folder);
  return true;
}

void AtomicFileSet::Discard() {
  for (const std::string& temp : temps_) RemoveFile(temp);
  temps_.clear();
}

bool AtomicFileSet::Recover(const std::vector<std::string>& targets) {
  if (targets.empty()) return true;
  const std::string folder = FolderOf(targets.front());
  const std::string journal_path = JournalPath(targets.front());
  bool whole = true;
  std::string journal;
  if (FileExists(journal_path)) {
    if (!ReadWholeFile(journal_path, journal)) return false;
    // Pairs of temporary and target names, each ending in a NUL; only names of this set's
    // own temporaries and targets are taken.
    std::vector<std::pair<std::string, std::string>> pairs;
    if (journal.starts_with(kJournalMagic)) {
      std::string_view rest = std::string_view(journal).substr(kJournalMagic.size());
      while (!rest.empty()) {
        const size_t temp_end = rest.find('\0');
        if (temp_end == std::string_view::npos) break;
        const size_t target_end = rest.find('\0', temp_end + 1);
        if (target_end == std::string_view::npos) break;
        const std::string temp(rest.substr(0, temp_end));
        const std::string target(rest.substr(temp_end + 1, target_end - temp_end - 1));
        rest.remove_prefix(target_end + 1);
        const bool ours = std::any_of(targets.begin(), targets.end(), [&](const std::string& t) {
          return NameOf(t) == target;
        });
        if (!ours || !SafeName(temp) || !IsTempOf(temp, target)) continue;
        pairs.emplace_back(folder + "/" + temp, folder + "/" + target);
      }
    }
    whole = MoveTemporaries(pairs, nullptr);
    SyncSetFolder(folder);
    if (whole) whole = RemoveFile(journal_path);
  }
  if (!whole) return false;
  // Temporaries of saves that died before their commit, and of a journal being written.
  std::vector<DirEntry> entries;
  if (!ListFolder(folder, entries)) return true;
  const std::string journal_temp = "." + NameOf(journal_path) + ".";
  for (const DirEntry& entry : entries) {
    if (!entry.is_dir && entry.name.size() == journal_temp.size() + kRandomDigits + 4 &&
        entry.name.starts_with(journal_temp) && entry.name.ends_with(".tmp")) {
      RemoveFile(folder + "/" + entry.name);
      continue;
    }
    for (const std::string& target : targets) {
      if (!entry.is_dir &&
          (IsTempOf(entry.name, NameOf(target)) || IsNestedTempOf(entry.name, NameOf(target)))) {
        RemoveFile(folder + "/" + entry.name);
      }
    }
  }
  return true;
}

}  // namespace vd::os
