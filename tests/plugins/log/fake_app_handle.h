// For the log plugin's tests: an application handle that keeps every emitted event.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/plugin.h"

namespace twinsift::plugins::log::testing {

// One call to emit_to_all, with its event name and payload kept as given.
struct EmittedEvent {
  std::string event;
  std::string payload;
  friend bool operator==(const EmittedEvent&, const EmittedEvent&) = default;
};

class FakeAppHandle final : public shell::AppHandle {
 public:
  // The product name is the only part of the package info a test can choose; the version and
  // identifier are fixed.
  explicit FakeAppHandle(std::string product_name = "Tervolin Twinsift")
      : info_{std::move(product_name), "1.0.0", "com.tervolin.twinsift"} {}

  const shell::PackageInfo& package_info() const override { return info_; }
  void emit_to_all(std::string event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::move(event), std::move(payload_json)});
  }

  std::vector<EmittedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  shell::PackageInfo info_;
  // The mutex guards events_, so emits from logging threads and reads from the test do not race.
  // events() returns a copy taken under it.
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> events_;
};

}  // namespace twinsift::plugins::log::testing
