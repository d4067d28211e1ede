// An unbounded channel with many senders and one receiver. Sending never blocks. The receiver
// learns that no more values can come when the last sender is gone, so a consumer can simply
// receive until the channel answers nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace twinsift::scanner {

namespace channel_internal {

template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> values;
  std::size_t senders = 1;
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
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  ChannelSender(ChannelSender&& other) noexcept = default;
  ChannelSender& operator=(ChannelSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~ChannelSender() { close(); }

  void send(T value) const {
    {
      std::lock_guard lock(state_->mutex);
      state_->values.push_back(std::move(value));
    }
    state_->changed.notify_one();
  }

  // Drops this sender before its end of scope; it may not send afterwards.
  void close() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->changed.notify_all();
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
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return !state_->values.empty() || state_->senders == 0; });
    if (state_->values.empty()) return std::nullopt;
    T value = std::move(state_->values.front());
    state_->values.pop_front();
    return value;
  }

 private:
  friend std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel<T>();
  explicit ChannelReceiver(std::shared_ptr<channel_internal::State<T>> state)
      : state_(std::move(state)) {}
  std::shared_ptr<channel_internal::State<T>> state_;
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
  auto state = std::make_shared<channel_internal::State<T>>();
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace twinsift::scanner
