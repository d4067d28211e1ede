// Events on their way to the page. Any thread queues them; the window's main loop takes what
// waits in one turn and hands it to the page in one script, so that a burst of log records costs
// one evaluation rather than one each. The script calls the delivery function that the bridge
// script (bridge_script.h) defines in the page.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace twinsift::shell {

// One event for the page: its name and the JSON text of its payload.
struct PageEvent {
  std::string name;
  std::string payload_json;
};

// Safe to use from any thread.
class EventQueue {
 public:
  // Queues the event. Answers true when the caller must arrange a delivery: none is arranged
  // for the events that wait. A closed queue drops the event and answers false.
  bool push(PageEvent event);
  // The events queued since the last take, in order; the next push arranges a delivery again.
  std::vector<PageEvent> take();
  // Drops what waits and every later event: no page is left to receive them.
  void close();

 private:
  std::mutex mutex_;
  std::vector<PageEvent> pending_;
  bool delivery_arranged_ = false;
  bool closed_ = false;
};

// A script that hands the events, in order, to the page's listeners.
std::string event_delivery_script(const std::vector<PageEvent>& events);

}  // namespace twinsift::shell
