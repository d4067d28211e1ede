/*
 * Queues page events under one mutex and turns a batch into one script call. Only the first push
 * after a take answers true, so one delivery is arranged per batch; take swaps the batch out and
 * lets the next push arrange again.
 */
#include "shell/page_events.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace twinsift::shell {

bool EventQueue::push(PageEvent event) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  pending_.push_back(std::move(event));
  if (delivery_arranged_) return false;
  delivery_arranged_ = true;
  return true;
}

std::vector<PageEvent> EventQueue::take() {
  std::vector<PageEvent> events;
  std::lock_guard lock(mutex_);
  events.swap(pending_);
  delivery_arranged_ = false;
  return events;
}

void EventQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_.clear();
}

std::string event_delivery_script(const std::vector<PageEvent>& events) {
  std::string script = "window.__twinsiftDeliver([";
  bool first = true;
  for (const PageEvent& event : events) {
    if (!first) script += ',';
    first = false;
    script += '[';
    // Names are JSON-quoted, with invalid UTF-8 replaced instead of throwing; payloads are
    // inserted as given and must already be JSON text.
    script +=
        nlohmann::json(event.name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    script += ',';
    script += event.payload_json;
    script += ']';
  }
  script += "]);";
  return script;
}

}  // namespace twinsift::shell
