#pragma once
// Files and folders: an owning file handle with 64-bit offsets, files read into memory, saves that
// never leave a half-written file, folder listings and a few path queries. Paths are UTF-8 with
// '/' separators. Functions report failure by their return value and leave errno as the failing
// system call set it.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::os {

class File {
 public:
  // Scoped (File::Mode::Read) because File::Read is the read call.
  enum class Mode {
    Read,             // existing file, read only
    ReadWrite,        // existing file, read and write
    CreateTruncate,   // created or emptied, read and write
    Append,           // created if missing; every write goes to the end
    CreateReadWrite,  // created if missing, never truncated, read and write
    // Created or emptied, read and write; fails when the path's last part is a symbolic link
    // (for files in the programs' temporary folder, where nothing is to be followed).
    CreateTruncateNoFollow,
  };

  File() = default;
  ~File() { Close(); }
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Never waits for a peer: a named pipe without a writer opens (and then reads nothing).
  bool Open(const std::string& path, Mode mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // This open file's descriptor comes to refer to `other`'s file, which is closed: the number
  // stays, so that reads under way on other threads end on the one file or the other. False
  // (nothing changed) when either is not open or the system refuses.
  bool ReplaceWith(File&& other);

  // Bytes read (fewer only at the end of the file), or -1 on error.
  int64_t Read(void* buffer, size_t count);
  // True only when all `count` bytes were read.
  bool ReadExact(void* buffer, size_t count);
  // Writes all bytes or fails.
  bool Write(const void* buffer, size_t count);
  // Like Read/Write at an absolute offset; the file position is not moved.
  int64_t PRead(void* buffer, size_t count, uint64_t offset);
  bool PWrite(const void* buffer, size_t count, uint64_t offset);
  bool Seek(int64_t offset, int whence);  // whence: SEEK_SET, SEEK_CUR, SEEK_END
  int64_t Tell();                         // -1 on error
  int64_t Size();                         // -1 on error
  bool Truncate(uint64_t size);
  bool Sync();
  int fd() const { return fd_; }

 private:
  friend class AtomicFileWriter;  // hands over the descriptor of its temporary file
  friend class FileBytes;         // reads through the descriptor, and counts for a read fault
  int fd_ = -1;
  bool watched_ = false;  // its reads, writes and syncs count for an injected fault
};

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
  auto operator<=>(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentifyFile(const std::string& path);

// Which file a path or descriptor reaches and how it stands: a file replaced, cut short, grown
// or rewritten has another state. nullopt when it can't be asked, or is no regular file.
struct FileState {
  FileIdentity identity;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileState&) const = default;
  auto operator<=>(const FileState&) const = default;
};
std::optional<FileState> StateOfFile(const std::string& path);
// The same, telling why there is no state: `error` is errno when the path can't be asked
// (ENOENT: nothing is there), 0 when something is there that is no regular file.
std::optional<FileState> StateOfFile(const std::string& path, int& error);
std::optional<FileState> StateOfOpenFile(int fd);

// The whole file read into memory of the process's own (never a mapping of the file: a page of
// a mapped file that is cut while it is read kills the process). An empty file opens with size 0
// (data() is then a valid pointer to no bytes). The bytes are those read while opening: what
// happens to the file afterwards does not reach them. A file that is cut, emptied or rewritten
// while it is read opens with what could be read (the rest of it is taken as its end) and
// whole() false.
class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes() { Close(); }
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  bool Open(const std::string& path);
  // Reads the file open in `file` (open for reading) with pread, from its start; the file's
  // position does not move.
  bool Open(const File& file);
  // Opens the file and reads none of it yet: ReadMore reads it a block at a time, so that a
  // reader that lets go of what it has passed holds only a few blocks of a large file.
  bool OpenUnread(const std::string& path);
  // Reads the next block; false when nothing more could be read: the whole file was read, the
  // rest of it is gone, or a read failed (read_error()). Until then whole() is false. The bytes
  // read so far stay where they are.
  bool ReadMore();
  void Close();
  bool IsOpen() const { return data_ != nullptr; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // Whether the bytes are the whole file as it stood when it was opened: false when it became
  // shorter, longer or was written to while it was read.
  bool whole() const { return whole_; }
  // The file's length when it was opened.
  uint64_t size_at_open() const { return at_open_.size; }
  // The errno of a read of ReadMore that failed, 0 when none did: the bytes then end where the
  // reading failed, not where the file does. A file cut short or emptied is no failed read.
  int read_error() const { return read_error_; }
  // Gives back the memory of the whole pages of bytes [offset, offset + length): a reader that
  // has passed them keeps a large file from staying in memory. Those bytes are gone (they read
  // as zeros afterwards).
  void Release(size_t offset, size_t length) const;

  // Tests: called after each block read with the bytes read so far, so that a test can change
  // the file between two reads. Not for the programs.
  static void SetBlockHookForTests(std::function<void(uint64_t done)> hook);

 private:
  bool Reserve(int fd);  // notes the file's state and takes the memory for its bytes
  bool ReadBlock(const File& f);
  void Finish(int fd);  // after the last read: whether it was the whole file

  File unread_;  // the file of OpenUnread, while blocks are left to read
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t reserved_ = 0;  // bytes of the owned memory; 0 for the empty file's
  FileState at_open_;
  int read_error_ = 0;
  bool whole_ = false;
};

// For a message that names the file: "the file changed while it was read: <n> of its <m> bytes
// were read", or empty when the bytes are the whole file.
std::string ChangedWhileReadText(const FileBytes& bytes);

// A save that replaces `target` only when everything was written: the bytes go to a temporary
// file in the target's folder, and Commit() syncs it, renames it over the target and syncs the
// folder. Until then, and after any failure, the old target is untouched and the temporary file
// is removed. A target that is a symbolic link is saved through the link. The temporary file
// is locked (flock) while the save lasts; Open removes the unlocked temporary files of earlier
// saves of the same target, which a killed or crashed process leaves behind.
// With Links::kReplace a target that is a symbolic link is replaced by the new file and what it
// points to is left alone (files of the programs' temporary folder).
enum class Links { kFollow, kReplace };

class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter() { Discard(); }
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  bool Open(const std::string& target, Links links = Links::kFollow);
  File& file() { return file_; }
  bool Commit();
  void Discard();

  // Temporary files of a save of `target` are named TempPrefix(target) + "<random>.tmp" in the
  // same folder; one left by a killed process can be recognised by that.
  static std::string TempPrefix(const std::string& target_name);

 private:
  File file_;
  std::string target_;
  std::string temp_;
};

// Why a save of `path` failed with `error` (errno), for a message: the system's text, or that
// the target is not a regular file (a folder, device, named pipe or socket, also through a link),
// which saves refuse to replace.
std::string SaveFailureReason(const std::string& path, int error);

bool ReadWholeFile(const std::string& path, std::string& out);
bool SaveFileAtomically(const std::string& path, std::string_view bytes,
                        Links links = Links::kFollow);

bool FileExists(const std::string& path);  // anything: file, folder, device
bool IsDirectory(const std::string& path);
// A file that holds its bytes (after links): not a folder, named pipe, socket or device.
bool IsRegularFile(const std::string& path);
bool MakeFolders(const std::string& path);  // like mkdir -p; true when the folder exists after
bool RemoveFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);  // replaces an existing `to`
std::optional<uint64_t> FileSize(const std::string& path);        // nullopt for folders
std::optional<int64_t> FileModifiedTime(const std::string& path);  // seconds since 1970

struct DirEntry {
  std::string name;
  bool is_dir = false;  // symbolic links count as what they point to
  uint64_t size = 0;
  int64_t mtime = 0;  // seconds since 1970
};
// The entries of `folder` without "." and "..", sorted by name (byte order).
bool ListFolder(const std::string& folder, std::vector<DirEntry>& out);
// Calls `visit` with folder + "/" + name for each entry, in ListFolder order; with `recursive`,
// a folder's contents follow right after the folder itself. A folder reached a second time (a
// link loop) is not entered again. `visit` returns false to end the whole walk.
void WalkFolder(const std::string& folder, bool recursive,
                const std::function<bool(const std::string& path, const DirEntry&)>& visit);

// Bytes the calling user may still write on the file system holding `path`.
std::optional<uint64_t> FreeSpace(const std::string& path);

// Case-insensitive comparison of names: ASCII letters and the accented Latin-1 capitals
// (U+00C0-U+00DE but U+00D7) match their small forms; every other byte must be equal.
bool NamesEqualNoCase(std::string_view a, std::string_view b);
// The real name of the entry of `folder` whose name matches `name` case-insensitively; an exact
// match wins, else the first in name order. nullopt when none matches or `name` holds a '/'.
std::optional<std::string> FindFileNoCase(const std::string& folder, const std::string& name);

// ---- Injected failures ----
// Tests make a call of this layer fail as the system would, with a chosen errno, without the
// call reaching the system. The programs read one fault from the environment at their first
// file call, so that a test can make a running program's save fail:
//   VD_FILE_FAULT=<open|read|write|sync|rename>:<nth>[+]:<ENOSPC|EIO|EACCES|EXDEV|EFBIG|EROFS>[:<path part>]
// e.g. "write:1+:ENOSPC:user.vdo" (every write to a file whose path holds "user.vdo", from the
// first on: a full disk).
enum class FileCall { kOpen, kWrite, kSync, kRename, kRead };
struct FileFault {
  FileCall call = FileCall::kWrite;
  int nth = 1;            // the nth matching call from now fails (1: the next one)
  bool persistent = false;  // and every matching call after it
  int error = 5;          // EIO
  // Only calls on paths that hold this count; a read, write or sync counts when its file was
  // opened under such a path (a save's temporary file is named after its target). Empty: every
  // call.
  std::string path_part;
};
void InjectFileFault(const FileFault& fault);  // replaces the fault set before
void ClearFileFaults();
// Parses the environment form above; nullopt when it is malformed.
std::optional<FileFault> ParseFileFault(std::string_view text);
// True (errno set) when an injected fault makes this call fail. For the layer's own use and
// for code that makes a system call of these kinds itself.
bool FileCallFails(FileCall call, std::string_view path);
// ::open, unless an injected fault fails the call.
int OpenChecked(const std::string& path, int flags, mode_t mode);
// Whether reads and writes of a file opened under `path` count for the injected fault.
bool FileCallWatched(std::string_view path);

}  // namespace vd::os
