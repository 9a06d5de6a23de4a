#pragma once
// A fresh folder under the system temporary folder, removed with everything in it when the
// object goes away. Tests use it for every file they write.
#include <string>

namespace vd::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// The whole of a file the test expects to be there: a failed read fails the test.
std::string ReadFile(const std::string& path);
// The whole of a file, or empty when it cannot be read (whether it should be is the test's
// own question).
std::string FileBytes(const std::string& path);

}  // namespace vd::test
