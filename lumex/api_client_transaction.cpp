/*
 * Carries out one API request through the transaction file. The constructor takes the named mutex,
 * and field writes and reads open the file in the direction they need. Send closes the file and
 * posts the request code to the chart program's window, and the destructor closes the file and
 * releases the mutex. A failed write is remembered, so a request missing a field is never sent.
 */
#include "lumex/api_client_transaction.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "lumex/api_client.h"
#include "platform/os/codepage.h"
#include "platform/os/ipc_channel.h"
#include "platform/os/message_queue.h"

// Write and Read copy values as they lie in memory, which matches the little-endian wire only on
// such a machine.
static_assert(std::endian::native == std::endian::little, "fields go as they lie in memory");

CApiClientTransaction::CApiClientTransaction(std::string path, std::string window_class,
                                             int lock_wait_ms, std::stop_token stop)
    : mutex_(kApiClientMutexName),
      path_(std::move(path)),
      window_class_(std::move(window_class)),
      stop_(std::move(stop)) {
  locked_ = mutex_.Lock(lock_wait_ms, stop_);
}

CApiClientTransaction::~CApiClientTransaction() {
  // The file is closed before the mutex is released, so the next request to take the mutex finds
  // no handle of this transaction open on it.
  file_.Close();
  if (locked_) mutex_.Unlock();
}

bool CApiClientTransaction::OpenFor(Direction direction) {
  // Repeated fields in one direction append to, or read on from, the open file; switching
  // direction closes it, and a later write would truncate it again.
  if (direction_ == direction) return true;
  file_.Close();
  direction_ = Direction::kClosed;
  if (!locked_ || path_.empty()) return false;
  const auto mode =
      direction == Direction::kWriting ? vd::os::File::Mode::CreateTruncateNoFollow
                                       : vd::os::File::Mode::Read;
  if (!file_.Open(path_, mode)) {
    // A link planted where the file goes is not followed: the request is not made.
    const int error = errno;
    file_problem_ = "The request file " + path_ + " can't be " +
                    (direction == Direction::kWriting ? "written" : "read") + ": " +
                    (error == ELOOP ? std::string("it is a link, which is not followed")
                                    : std::string(std::strerror(error)));
    return false;
  }
  direction_ = direction;
  return true;
}

int CApiClientTransaction::Write(const void* data, size_t size) {
  if (OpenFor(Direction::kWriting) && file_.Write(data, size)) return kApiClientOk;
  // Recorded so that Send refuses the request; reads set no such flag.
  write_failed_ = true;
  return kApiClientIoError;
}

int CApiClientTransaction::Read(void* data, size_t size) {
  return OpenFor(Direction::kReading) && file_.ReadExact(data, size) ? kApiClientOk : kApiClientIoError;
}

int CApiClientTransaction::WriteInt(int32_t value) { return Write(&value, sizeof value); }

int CApiClientTransaction::WriteDouble(double value) { return Write(&value, sizeof value); }

int CApiClientTransaction::WriteString(std::string_view value) {
  const std::string bytes = vd::os::Utf8ToCp1252(value);
  if (bytes.size() > size_t(kMaxStringLength)) {
    write_failed_ = true;
    return kApiClientIoError;
  }
  if (const int result = WriteInt(static_cast<int32_t>(bytes.size()))) return result;
  return bytes.empty() ? kApiClientOk : Write(bytes.data(), bytes.size());
}

int CApiClientTransaction::ReadInt(int32_t& value) { return Read(&value, sizeof value); }

int CApiClientTransaction::ReadBool(bool& value) {
  int32_t raw = 0;
  const int result = ReadInt(raw);
  if (result == kApiClientOk) value = raw != 0;
  return result;
}

int CApiClientTransaction::ReadDouble(double& value) { return Read(&value, sizeof value); }

int CApiClientTransaction::ReadFloat(float& value) {
  double wide = 0;
  const int result = ReadDouble(wide);
  if (result == kApiClientOk) value = static_cast<float>(wide);
  return result;
}

int CApiClientTransaction::Send(uintptr_t code) {
  // Closed before the message goes out; the next field operation reopens the file, and a read then
  // opens what the chart program wrote.
  file_.Close();
  direction_ = Direction::kClosed;
  if (!locked_ || window_class_.empty()) return kApiClientWindowGone;
  // The flag is cleared as it is read, so a later Send on the same object is judged only by its
  // own writes.
  if (std::exchange(write_failed_, false)) return kApiClientIoError;
  const std::optional<intptr_t> result = vd::os::IpcSend(
      window_class_, vd::os::kUserMessage, kRequestNotice, code, vd::os::kIpcReplyTimeoutMs, stop_);
  return result ? static_cast<int>(*result) : kApiClientWindowGone;
}
