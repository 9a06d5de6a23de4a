// Test label: threads
#include "platform/os/environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vd::os {
namespace {

// Every test here uses this variable. The rejected-value check below expects it unset beforehand,
// so tests that set it unset it again.
constexpr const char* kVariable = "VD_ENVIRONMENT_TEST";

TEST(Environment, SetGetUnset) {
  ASSERT_TRUE(SetEnv(kVariable, "a value with spaces = and more"));
  EXPECT_EQ(GetEnv(kVariable), "a value with spaces = and more");
  ASSERT_TRUE(SetEnv(kVariable, ""));
  EXPECT_EQ(GetEnv(kVariable), "");  // set but empty is not the same as unset
  ASSERT_TRUE(UnsetEnv(kVariable));
  EXPECT_EQ(GetEnv(kVariable), std::nullopt);
}

TEST(Environment, RejectsMalformedNamesAndValues) {
  // The names are empty, contain '=', or hold a NUL that survives only because the length 3 is
  // given.
  for (const std::string& name : {std::string(), std::string("A=B"), std::string("A\0B", 3)}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SetEnv(name, "x"));
    EXPECT_FALSE(UnsetEnv(name));
    EXPECT_EQ(GetEnv(name), std::nullopt);
  }
  // A value with an embedded NUL is refused outright rather than cut at the NUL, and nothing is
  // set.
  EXPECT_FALSE(SetEnv(kVariable, std::string("a\0b", 3)));
  EXPECT_EQ(GetEnv(kVariable), std::nullopt);
}

// Readers see one whole value or the other while writers change the variable.
TEST(Environment, ConcurrentReadersSeeWholeValues) {
  const std::string short_value = "s";
  const std::string long_value(500, 'L');
  ASSERT_TRUE(SetEnv(kVariable, short_value));
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Threads 0 and 2 write, alternating short and long values; threads 1 and 3 only read.
        if (t % 2 == 0) {
          SetEnv(kVariable, i % 2 ? long_value : short_value);
        } else {
          auto value = GetEnv(kVariable);
          // The variable stays set throughout, so a missing value counts as bad, just as a torn
          // one does.
          if (!value || (*value != short_value && *value != long_value)) bad = true;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(bad);
  UnsetEnv(kVariable);
}

}  // namespace
}  // namespace vd::os
