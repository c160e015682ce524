// A sequence of items worked on by several threads and taken in the sequence's order.
//
// The calling thread produces every item and consumes every result, in order; worker
// threads only transform. At most `capacity` items exist at once, each reused once it is
// consumed, so memory does not grow with the length of the sequence. What the output looks
// like therefore never depends on the number of threads or on their timing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kpack {

// The worker threads for a request of `wanted` (0: one per core), at least one.
inline unsigned WorkerCount(unsigned wanted) {
  if (wanted > 0) return wanted;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

template <typename Item>
class OrderedPipeline {
 public:
  using Transform = std::function<void(Item&)>;

  OrderedPipeline(unsigned workers, std::size_t capacity, Transform transform)
      : transform_(std::move(transform)), slots_(capacity < 1 ? 1 : capacity) {
    try {
      for (unsigned i = 0; i < (workers < 1 ? 1 : workers); ++i) threads_.emplace_back([this] { Work(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~OrderedPipeline() { Stop(); }
  OrderedPipeline(const OrderedPipeline&) = delete;
  OrderedPipeline& operator=(const OrderedPipeline&) = delete;

  // produce(Item&) fills the next item and returns false when the sequence has ended;
  // consume(Item&) takes each transformed item in order. A failure raised by the transform
  // is raised here when its item's turn comes, so the first fault in sequence order is the
  // one reported. Runs once per pipeline.
  template <typename Produce, typename Consume>
  void Run(Produce produce, Consume consume) {
    try {
      RunInOrder(produce, consume);
    } catch (...) {
      Stop();
      throw;
    }
  }

 private:
  struct Slot {
    Item item;
    std::exception_ptr error;
    bool done = false;
  };

  template <typename Produce, typename Consume>
  void RunInOrder(Produce& produce, Consume& consume) {
    std::size_t submitted = 0;
    std::size_t consumed = 0;
    bool more = true;
    for (;;) {
      while (more && submitted - consumed < slots_.size()) {
        // A slot that is not queued belongs to this thread alone.
        Slot& slot = slots_[submitted % slots_.size()];
        slot.error = nullptr;
        slot.done = false;
        if (!produce(slot.item)) {
          more = false;
          break;
        }
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          queue_.push_back(&slot);
        }
        workAvailable_.notify_one();
        ++submitted;
      }
      if (consumed == submitted) return;
      Slot& slot = slots_[consumed % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workDone_.wait(lock, [&slot] { return slot.done; });
      }
      if (slot.error) std::rethrow_exception(slot.error);
      consume(slot.item);
      ++consumed;
    }
  }

  void Work() {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workAvailable_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        slot = queue_.front();
        queue_.pop_front();
      }
      try {
        transform_(slot->item);
      } catch (...) {
        slot->error = std::current_exception();
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        slot->done = true;
      }
      workDone_.notify_one();
    }
  }

  // Queued items are dropped; an item being transformed is finished first.
  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    workAvailable_.notify_all();
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
  }

  Transform transform_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable workDone_;
  std::deque<Slot*> queue_;
  bool stopping_ = false;
};

}  // namespace kpack
