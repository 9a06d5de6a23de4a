#pragma once
// The independent AIS decoder (gpsdecode) run by tests on sentences they built: its JSON line
// of each message it decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/process.h"
#include "tests/temp_dir.h"

namespace vd::test {

inline bool AisPeerInstalled() {
  return vd::os::Spawn("sh", {"-c", "command -v gpsdecode > /dev/null"}, true).exit_code == 0;
}

// gpsdecode's JSON lines for the sentences (one message a line); flags as gpsdecode takes them.
inline std::vector<std::string> AisPeerDecode(const std::vector<std::string>& sentences,
                                              const std::string& flags = "-j") {
  vd::test::TempDir dir;
  std::string input;
  for (const std::string& sentence : sentences) input += sentence + "\r\n";
  const std::string in = dir.File("in.nmea");
  const std::string out = dir.File("out.json");
  EXPECT_TRUE(vd::os::SaveFileAtomically(in, input));
  // gpsdecode reads standard input only; the paths go in as arguments, never into the script.
  // Its complaints about fragments out of turn are not wanted on the test's output.
  const vd::os::SpawnResult run = vd::os::Spawn(
      "sh", {"-c", "exec gpsdecode " + flags + " < \"$1\" > \"$2\" 2> /dev/null", "sh", in, out},
      true);
  EXPECT_TRUE(run.started && run.exit_code == 0) << run.error;
  std::string text;
  vd::os::ReadWholeFile(out, text);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

}  // namespace vd::test
