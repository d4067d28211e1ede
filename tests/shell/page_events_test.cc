/*
 * Tests the two parts that carry events to the page. event_delivery_script turns a batch into one
 * JavaScript call, and EventQueue gathers events pushed from any thread until the main loop takes
 * them. push answers true when its event starts a new batch, telling the sender to arrange one
 * delivery. take empties the queue, and close makes it drop what waits and every later push.
 */
#include "shell/page_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace twinsift::shell {
namespace {

TEST(EventDeliveryScript, HandsEveryEventInOrderWithItsPayloadAsAValue) {
  // Names go in as escaped JSON strings, so `we"ird</script>` becomes `"we\"ird</script>"`.
  // Payloads go in as raw JSON values, not strings.
  EXPECT_EQ(event_delivery_script({}), "window.__twinsiftDeliver([]);");
  EXPECT_EQ(event_delivery_script(
                {{"log://log", R"({"level":5,"message":"a"})"}, {"we\"ird</script>", "null"}}),
            R"(window.__twinsiftDeliver([["log://log",{"level":5,"message":"a"}],)"
            R"(["we\"ird</script>",null]]);)");
}

std::vector<std::string> names(const std::vector<PageEvent>& events) {
  std::vector<std::string> result;
  for (const PageEvent& event : events) result.push_back(event.name);
  return result;
}

TEST(EventQueue, ArrangesOneDeliveryPerBatchAndKeepsTheOrder) {
  EventQueue queue;
  EXPECT_TRUE(queue.push({"a", "1"}));
  EXPECT_FALSE(queue.push({"b", "2"}));
  EXPECT_FALSE(queue.push({"c", "3"}));
  const std::vector<PageEvent> batch = queue.take();
  EXPECT_EQ(names(batch), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(batch[1].payload_json, "2");

  EXPECT_TRUE(queue.take().empty());
  // Once taken, the next event needs a delivery of its own.
  EXPECT_TRUE(queue.push({"d", "4"}));
  EXPECT_EQ(names(queue.take()), (std::vector<std::string>{"d"}));
}

TEST(EventQueue, AClosedQueueDropsWhatWaitsAndEveryLaterEvent) {
  EventQueue queue;
  EXPECT_TRUE(queue.push({"a", "1"}));
  queue.close();
  EXPECT_TRUE(queue.take().empty());
  EXPECT_FALSE(queue.push({"b", "2"}));
  EXPECT_TRUE(queue.take().empty());
}

TEST(EventQueue, EventsFromManyThreadsEachArriveOnceInTheirThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  EventQueue queue;
  std::atomic<int> arranged{0};
  std::vector<PageEvent> delivered;
  std::atomic<bool> done{false};
  // The main loop's part: take whatever waits, again and again.
  std::thread loop([&] {
    // This thread takes the main loop's part. After done is set it takes once more, to catch
    // events pushed between its last take and the flag.
    while (!done.load()) {
      for (PageEvent& event : queue.take()) delivered.push_back(std::move(event));
      std::this_thread::yield();
    }
    for (PageEvent& event : queue.take()) delivered.push_back(std::move(event));
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (queue.push({std::to_string(t), std::to_string(i)})) arranged.fetch_add(1);
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  done.store(true);
  loop.join();

  ASSERT_EQ(delivered.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const PageEvent& event : delivered) {
    const int thread = std::stoi(event.name);
    EXPECT_EQ(event.payload_json, std::to_string(next[thread]));
    ++next[thread];
  }
  // Pushes into a batch that already waits return false, so fewer deliveries than events are
  // arranged, but at least one must be.
  EXPECT_GE(arranged.load(), 1);
}

}  // namespace
}  // namespace twinsift::shell
