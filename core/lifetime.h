#pragma once
// Deferred work dies with its owner. An object that leaves work to run later (a completion
// callback, a message queued to the user-interface thread, a timer, a worker's result) holds
// a CLifetime and hands the work over wrapped by Guard: once the owner is gone the work does
// nothing, whenever it would have run.
//
// Declare the CLifetime after the members the deferred work uses, so that it ends before
// them. The owner ends on the thread that runs its deferred work (the user-interface thread),
// so a guarded call never sees it go while it runs.
#include <memory>
#include <utility>

class CLifetime {
 public:
  CLifetime() = default;
  CLifetime(const CLifetime&) = delete;
  CLifetime& operator=(const CLifetime&) = delete;

  // Tells whether the owner still lives; may be copied and kept anywhere.
  class Watch {
   public:
    bool alive() const { return !life_.expired(); }

   private:
    friend class CLifetime;
    explicit Watch(std::weak_ptr<const char> life) : life_(std::move(life)) {}
    std::weak_ptr<const char> life_;
  };
  Watch watch() const { return Watch(life_); }

  // `work` (called without arguments), done only while the owner lives.
  template <class Work>
  auto Guard(Work work) const {
    return [watch = watch(), work = std::move(work)]() mutable {
      if (watch.alive()) work();
    };
  }

  // Ends the owner's deferred work early (for an owner whose own end may run queued work).
  void End() { life_.reset(); }

 private:
  std::shared_ptr<const char> life_ = std::make_shared<const char>('\0');
};
