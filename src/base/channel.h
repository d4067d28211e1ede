// An unbounded channel with many senders and one receiver. Sending never blocks. The receiver
// learns that no more values can come when the last sender is gone, so a consumer can simply
// receive until the channel answers nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace twinsift::base {

namespace channel_internal {

template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> values;
  std::atomic<std::size_t> senders{1};
  bool receiver_waiting = false;  // guarded by the mutex
};

}  // namespace channel_internal

template <class T>
class ChannelSender;
template <class T>
class ChannelReceiver;
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel();

template <class T>
class ChannelSender {
 public:
  ChannelSender(const ChannelSender& other) : state_(other.state_) {
    if (state_) state_->senders.fetch_add(1, std::memory_order_relaxed);
  }
  ChannelSender(ChannelSender&& other) noexcept = default;
  ChannelSender& operator=(ChannelSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~ChannelSender() { close(); }

  void send(T value) const {
    bool wake = false;
    {
      std::lock_guard lock(state_->mutex);
      state_->values.push_back(std::move(value));
      wake = state_->receiver_waiting;
      state_->receiver_waiting = false;  // one wake-up is enough; the receiver takes them all
    }
    if (wake) state_->changed.notify_one();
  }

  // Drops this sender before its end of scope; it may not send afterwards.
  void close() {
    if (!state_) return;
    if (state_->senders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // Under the mutex, so the receiver cannot miss it between its check and its wait.
      { std::lock_guard lock(state_->mutex); }
      state_->changed.notify_all();
    }
    state_.reset();
  }

 private:
  friend std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel<T>();
  explicit ChannelSender(std::shared_ptr<channel_internal::State<T>> state)
      : state_(std::move(state)) {}
  std::shared_ptr<channel_internal::State<T>> state_;
};

template <class T>
class ChannelReceiver {
 public:
  // The oldest value not yet received, waiting for one if needed; nothing once the channel is
  // empty and every sender is gone.
  std::optional<T> receive() {
    if (taken_.empty() && !receive_all(taken_)) return std::nullopt;
    T value = std::move(taken_.front());
    taken_.pop_front();
    return value;
  }

  // Moves every value sent so far into `out` (appending), waiting for at least one; false once
  // the channel is empty and every sender is gone. Taking values in bulk spares the senders a
  // wake-up per value.
  bool receive_all(std::deque<T>& out) {
    std::unique_lock lock(state_->mutex);
    while (state_->values.empty()) {
      if (state_->senders.load(std::memory_order_acquire) == 0) return false;
      state_->receiver_waiting = true;
      state_->changed.wait(lock);
    }
    if (out.empty()) {
      std::swap(out, state_->values);
    } else {
      for (T& value : state_->values) out.push_back(std::move(value));
      state_->values.clear();
    }
    return true;
  }

 private:
  friend std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel<T>();
  explicit ChannelReceiver(std::shared_ptr<channel_internal::State<T>> state)
      : state_(std::move(state)) {}
  std::shared_ptr<channel_internal::State<T>> state_;
  std::deque<T> taken_;  // received in bulk, not yet handed out
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
  auto state = std::make_shared<channel_internal::State<T>>();
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace twinsift::base
