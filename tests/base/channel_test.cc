/*
 * Tests a channel with many senders: values from several threads all arrive, one sender's values
 * keep their order, and receive gives nothing once the last copy of the sender is gone.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace twinsift::base {
namespace {

TEST(Channel, ReceivesEverythingAndEndsWhenTheLastSenderIsGone) {
  auto [sender, receiver] = make_channel<std::unique_ptr<int>>();
  constexpr int kSenders = 4;
  constexpr int kEach = 1000;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([copy = sender, s]() mutable {
      for (int i = 0; i < kEach; ++i) copy.send(std::make_unique<int>(s * kEach + i));
    });
  }
  // Now only the threads' copies keep the channel open, so the receive loop ends after the last
  // thread finishes.
  sender.close();

  std::vector<int> last_from(kSenders, -1);
  int received = 0;
  while (std::optional<std::unique_ptr<int>> value = receiver.receive()) {
    // Each value encodes its sender: with kEach 1000, the value 2345 came from sender 2.
    const int from = **value / kEach;
    EXPECT_GT(**value, last_from[from]) << "one sender's values arrive in sending order";
    last_from[from] = **value;
    ++received;
  }
  EXPECT_EQ(received, kSenders * kEach);
  for (std::thread& thread : senders) thread.join();
}

TEST(Channel, KeepsWaitingWhileAnyCopyOfTheSenderLives) {
  auto [sender, receiver] = make_channel<int>();
  ChannelSender<int> kept = sender;
  sender.send(1);
  sender.close();
  std::thread late([kept = std::move(kept)]() mutable {
    kept.send(2);
    // `kept` goes here, the last sender.
  });
  EXPECT_EQ(receiver.receive(), 1);
  EXPECT_EQ(receiver.receive(), 2);
  EXPECT_EQ(receiver.receive(), std::nullopt);
  late.join();
}

}  // namespace
}  // namespace twinsift::base
