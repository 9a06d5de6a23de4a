/*
 * Routes getenv, setenv and unsetenv through one process-wide mutex, so calls made through these
 * functions never run at once. Names that are empty or hold '=' or NUL are refused.
 */
#include "platform/os/environment.h"

#include <cstdlib>

namespace vd::os {
namespace {

std::mutex& EnvironmentMutex() {
  static std::mutex mutex;
  return mutex;
}

bool ValidVariableName(const std::string& name) {
  // The two-character view includes the NUL, where a plain literal would end before it.
  return !name.empty() && name.find_first_of(std::string_view("=\0", 2)) == std::string::npos;
}

}  // namespace

std::unique_lock<std::mutex> LockEnvironment() { return std::unique_lock(EnvironmentMutex()); }

std::optional<std::string> GetEnv(const std::string& name) {
  if (!ValidVariableName(name)) return std::nullopt;
  auto lock = LockEnvironment();
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  // The copy is made while the lock is still held.
  return std::string(value);
}

bool SetEnv(const std::string& name, const std::string& value) {
  if (!ValidVariableName(name) || value.find('\0') != std::string::npos) return false;
  auto lock = LockEnvironment();
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool UnsetEnv(const std::string& name) {
  if (!ValidVariableName(name)) return false;
  auto lock = LockEnvironment();
  return ::unsetenv(name.c_str()) == 0;
}

}  // namespace vd::os
