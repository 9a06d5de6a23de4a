#include "core/file_read_record.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/os/numbers.h"

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9u;

uint64_t RotateLeft(uint64_t v, int bits) { return (v << bits) | (v >> (64 - bits)); }

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint64_t Mix(uint64_t lane, uint64_t word) {
  return RotateLeft(lane + word * kPrime2, 31) * kPrime1;
}

}  // namespace

uint64_t DigestBytes(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  const size_t n = bytes.size();
  // Four independent lanes, so that the multiplications of one block overlap.
  uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, ~kPrime1};
  size_t at = 0;
  for (; at + 32 <= n; at += 32) {
    for (int lane = 0; lane < 4; ++lane) lanes[lane] = Mix(lanes[lane], Load64(p + at + 8 * lane));
  }
  uint64_t h = uint64_t(n) * kPrime3;
  for (const uint64_t lane : lanes) h = (h ^ Mix(0, lane)) * kPrime1 + kPrime3;
  for (; at + 8 <= n; at += 8) h = RotateLeft(h ^ Mix(0, Load64(p + at)), 27) * kPrime1 + kPrime3;
  for (; at < n; ++at) h = RotateLeft(h ^ (p[at] * kPrime3), 11) * kPrime1;
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  return h ^ (h >> 32);
}

void FileReadRecord::Note(uint64_t offset, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  const Piece piece{offset, bytes.size()};
  {
    const std::lock_guard lock(mutex_);
    if (overflowed_ || pieces_.contains(piece)) return;
  }
  // The digest is taken outside the lock: another thread noting the same piece meanwhile read
  // the same bytes, unless the file changed between the two reads, which the first one noted
  // shows as well as the second.
  const uint64_t digest = DigestBytes(bytes);
  const std::lock_guard lock(mutex_);
  if (pieces_.size() >= kMaxPieces) {
    overflowed_ = true;
    pieces_.clear();
    return;
  }
  pieces_.emplace(piece, digest);
}

FileReadRecord::Comparison FileReadRecord::CompareWith(vd::os::File& file) const {
  Comparison result;
  std::vector<std::pair<Piece, uint64_t>> pieces;
  {
    const std::lock_guard lock(mutex_);
    if (overflowed_) {
      result.differs = true;
      return result;
    }
    pieces.assign(pieces_.begin(), pieces_.end());
  }
  std::vector<uint8_t> buffer;
  for (const auto& [piece, digest] : pieces) {
    buffer.resize(size_t(piece.length));
    const int64_t got = file.PRead(buffer.data(), buffer.size(), piece.offset);
    if (got < 0) {
      result.error = errno;
      return result;
    }
    // A piece no longer whole can't be compared with the digest of its whole.
    if (uint64_t(got) < piece.length) {
      result.cut = true;
    } else if (DigestBytes(buffer) != digest) {
      result.differs = true;
    }
  }
  return result;
}

FileChangeReport JudgeFileChange(const std::string& path, const vd::os::FileState& opened_as,
                                 const FileReadRecord& record) {
  FileChangeReport report;
  int error = 0;
  report.now = vd::os::StateOfFile(path, error);
  if (!report.now) {
    if (error == ENOENT || error == ENOTDIR) {
      report.change = FileChange::kRemoved;
    } else if (error == 0) {
      report.change = FileChange::kReplaced;  // by a folder, a device or a pipe
    } else {
      report.change = FileChange::kUnreadable;
      report.error = error;
    }
    return report;
  }
  if (*report.now == opened_as) return report;
  if (report.now->size == 0 && opened_as.size > 0) {
    report.change = FileChange::kEmptied;
    return report;
  }
  vd::os::File file;
  if (!file.Open(path, vd::os::File::Mode::Read)) {
    report.change = errno == ENOENT ? FileChange::kRemoved : FileChange::kUnreadable;
    report.error = errno;
    return report;
  }
  const FileReadRecord::Comparison compared = record.CompareWith(file);
  if (compared.error != 0) {
    report.change = FileChange::kUnreadable;
    report.error = compared.error;
  } else if (compared.differs) {
    report.change = FileChange::kReplaced;
  } else if (compared.cut || report.now->size < opened_as.size) {
    report.change = FileChange::kCut;
  }
  return report;
}

std::string DescribeFileChange(const FileChangeReport& report,
                               const vd::os::FileState& opened_as) {
  switch (report.change) {
    case FileChange::kNone: return "";
    case FileChange::kCut:
      return vd::os::FormatC(
          "The file was cut short while it was shown: it holds %" PRIu64 " bytes now, %" PRIu64
          " when it was opened.",
          report.now ? report.now->size : uint64_t{0}, opened_as.size);
    case FileChange::kEmptied:
      return "The file was emptied while it was shown: it holds no bytes now.";
    case FileChange::kReplaced:
      return "The file was replaced while it was shown: it no longer holds the bytes that "
             "were read from it.";
    case FileChange::kRemoved: return "The file was removed or moved away while it was shown.";
    case FileChange::kUnreadable:
      return std::string("The file can no longer be read: ") + std::strerror(report.error) + ".";
  }
  return "";
}

bool ReadFileWatch::Start(const std::string& path, const vd::os::File& file) {
  Stop();
  const std::optional<vd::os::FileState> state = vd::os::StateOfOpenFile(file.fd());
  if (!state) return false;
  path_ = path;
  state_ = *state;
  record_ = std::make_shared<FileReadRecord>();
  return true;
}

void ReadFileWatch::Stop() {
  path_.clear();
  state_ = {};
  record_.reset();
  last_change_.reset();
}

FileChangeReport ReadFileWatch::Check(vd::os::File& file) {
  FileChangeReport report;
  if (!record_ || !file.IsOpen()) {
    report.change = FileChange::kRemoved;
    return report;
  }
  uint8_t probe[4];
  const int64_t probed = file.PRead(probe, sizeof probe, 0);
  const int error = errno;
  const std::optional<vd::os::FileState> now = vd::os::StateOfFile(path_);
  if (probed < 0) {
    report.now = now;
    report.error = error;
    report.change = FileChange::kUnreadable;
    return report;
  }
  // The path still reaching the file as it was opened (same device and inode, size and time)
  // says it holds what was read.
  if ((probed == int64_t(sizeof probe) || uint64_t(probed) == state_.size) && now == state_) {
    report.now = state_;
    return report;
  }
  if (last_change_ && now && last_change_->now == now) return *last_change_;
  report = JudgeFileChange(path_, state_, *record_);
  if (report.change != FileChange::kNone) {
    last_change_ = report;
    return report;
  }
  last_change_.reset();
  if (report.now->identity != state_.identity) {
    // The same bytes under a new file (a copy renamed over this one): the reads go on in the
    // file the path names, and the old one is let go.
    vd::os::File renamed;
    if (!renamed.Open(path_, vd::os::File::Mode::Read) ||
        vd::os::StateOfOpenFile(renamed.fd()) != report.now ||
        !file.ReplaceWith(std::move(renamed))) {
      return report;  // changed again meanwhile: judged again next time
    }
  }
  state_ = *report.now;
  return report;
}
