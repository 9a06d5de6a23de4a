#pragma once
// Files that other programs and people may change while they are shown (a chart, an elevation
// file): what a reader has read of one, kept as a digest of every piece it read, so that when
// the file's time, size or identity changes the reader can tell whether what it read still
// reads the same, and if not, what happened to the file. A `touch`, a backup or sync tool
// setting times, the same bytes copied or renamed over the file change nothing the reader has;
// a file cut short, emptied, rewritten with other bytes, replaced or removed does.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "platform/os/files.h"

// A fast 64-bit digest of bytes, to tell whether bytes read again are those read before (not
// meant to withstand anyone who wants two texts to collide).
uint64_t DigestBytes(std::span<const uint8_t> bytes);

class FileReadRecord {
 public:
  // Pieces noted at most; a record that would hold more can vouch for nothing.
  static constexpr size_t kMaxPieces = size_t{1} << 20;

  // Notes one read: `bytes` read at `offset`. A piece (offset and length) is noted once: the
  // bytes first read are those later reads are compared with. Empty reads are not noted. Any
  // thread may note while another compares.
  void Note(uint64_t offset, std::span<const uint8_t> bytes);

  struct Comparison {
    bool differs = false;  // a piece reads other bytes (or the record is too large to vouch)
    bool cut = false;      // a piece is no longer whole in the file
    int error = 0;         // a read failed: errno
  };
  // Reads every noted piece again from `file` (open for reading) and compares.
  Comparison CompareWith(vd::os::File& file) const;

 private:
  struct Piece {
    uint64_t offset;
    uint64_t length;
    bool operator==(const Piece&) const = default;
  };
  struct PieceHash {
    size_t operator()(const Piece& p) const {
      return size_t(p.offset * 0x9E3779B97F4A7C15u ^ p.length);
    }
  };
  mutable std::mutex mutex_;
  std::unordered_map<Piece, uint64_t, PieceHash> pieces_;  // digests
  bool overflowed_ = false;
};

// What happened to a file since it was opened, as far as what was read of it is concerned.
enum class FileChange {
  kNone,        // what was read still reads the same
  kCut,         // shorter than when it was opened
  kEmptied,     // no bytes left
  kReplaced,    // other bytes where bytes were read (rewritten, or another file in its place)
  kRemoved,     // nothing at its path
  kUnreadable,  // can't be read (a removable disk gone, a share dropped, permissions)
};

struct FileChangeReport {
  FileChange change = FileChange::kNone;
  std::optional<vd::os::FileState> now;  // how the file at the path stands, when it can be told
  int error = 0;                         // kUnreadable: errno
};

// How the file at `path`, opened as `opened_as` and read as `record` noted, stands now. kNone
// when it still reads the same wherever it was read, although its times, its identity (the
// same bytes renamed over it) or what lies past the bytes read may have changed: `now` is then
// the state to compare the next change with. A file shorter than when it was opened is cut,
// whatever it still holds: the reader counts on the length it opened.
FileChangeReport JudgeFileChange(const std::string& path, const vd::os::FileState& opened_as,
                                 const FileReadRecord& record);

// One sentence saying what happened to the file (nothing for kNone).
std::string DescribeFileChange(const FileChangeReport& report, const vd::os::FileState& opened_as);

// A file a reader keeps open and reads with pread while others may change it: how it stood
// when it was opened and what has been read of it. For one thread at a time (the one showing
// what was read); the reads themselves may be noted by any thread.
class ReadFileWatch {
 public:
  // Starts watching the file open in `file` under `path` (a new record): false when its state
  // can't be had.
  bool Start(const std::string& path, const vd::os::File& file);
  void Stop();

  // Where the reads of the file are to be noted (null while not watching).
  const std::shared_ptr<FileReadRecord>& record() const { return record_; }
  // How the file stood when it was opened, or at the last change Check found harmless.
  const vd::os::FileState& state() const { return state_; }

  // Whether the file still reads as it has been read, and if not what happened to it. Reads
  // the file again only when its time, size or identity has changed since it was last judged.
  // `file` is the descriptor the reads use: when it fails to read, the medium has gone. A
  // harmless change becomes the state compared with next; when it put the same bytes under a
  // new file, `file` comes to read that one.
  FileChangeReport Check(vd::os::File& file);

 private:
  std::string path_;
  vd::os::FileState state_;
  std::shared_ptr<FileReadRecord> record_;
  std::optional<FileChangeReport> last_change_;  // the change found last
};
