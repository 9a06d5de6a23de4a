// Test label: threads
#include "overlays/transient_objects.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include "overlays/tests/overlay_test_objects.h"

namespace {

// A map's worker marks the status objects it shows while the user-interface thread saves
// (asks about every object); objects end on either thread. Each thread sees its own objects'
// marks, and the thread checker sees no unguarded access.
TEST(TransientObjects, ThreadsMarkAskAndForgetTheirObjectsSideBySide) {
  constexpr int kObjects = 3000;
  using Objects = std::vector<std::unique_ptr<TestMark>>;
  std::array<Objects, 2> objects;
  for (Objects& own : objects) {
    for (int i = 0; i < kObjects; ++i) own.push_back(std::make_unique<TestMark>());
  }
  std::array<int, 2> wrong{};
  const auto work = [&](int thread) {
    Objects& own = objects[thread];
    for (int i = 0; i + 1 < kObjects; i += 2) {
      TestMark& shown = *own[i];
      const TestMark& kept = *own[i + 1];
      MarkTransient(shown);
      if (!IsTransient(shown) || IsTransient(kept)) ++wrong[thread];
      if (i % 4 == 0) {
        ForgetTransient(shown);
        if (IsTransient(shown)) ++wrong[thread];
      } else {
        own[i].reset();  // its mark goes with it
      }
    }
  };
  std::thread worker(work, 0);
  work(1);
  worker.join();
  EXPECT_EQ(wrong, (std::array<int, 2>{0, 0}));
}

}  // namespace
