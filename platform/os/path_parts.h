#pragma once
// A path's folder and its last name, taken from the path as written (the file system is not
// asked).
#include <string>

namespace vd::os {

// The folder part of a path: "." for a bare name, "/" for a name in the root.
inline std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The last name of a path (the whole path when it has no '/').
inline std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace vd::os
