// One thread that runs tasks one after another in the order they were posted, so that work
// handed over by the main thread keeps its order without the main thread waiting for it.
// Destroying the worker runs every task posted before, then joins the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace twinsift::plugins::store {

class SerialWorker {
 public:
  SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  ~SerialWorker();

  // Queues the task; safe from any thread, also from a task.
  void post(std::function<void()> task);
  // Queues the task and waits until it has run. Not from a task (it would wait for itself).
  void run_and_wait(std::function<void()> task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace twinsift::plugins::store
