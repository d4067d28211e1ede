/*
 * Runs posted tasks on one thread in posting order. post appends under the mutex and wakes the
 * thread, and run takes one task at a time and runs it outside the lock.
 */
#include "plugins/store/serial_worker.h"

#include <future>
#include <utility>

namespace twinsift::plugins::store {

SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  thread_.join();
}

void SerialWorker::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  changed_.notify_one();
}

void SerialWorker::run_and_wait(std::function<void()> task) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  // The lambda holds references to done and task, which stay alive only because finished.wait
  // below returns after set_value.
  post([&] {
    task();
    done.set_value();
  });
  finished.wait();
}

void SerialWorker::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // Tasks posted before the end still run: each may owe somebody an answer.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // The task runs without the lock held, so it may post further tasks without blocking on the
    // mutex.
    task();
  }
}

}  // namespace twinsift::plugins::store
