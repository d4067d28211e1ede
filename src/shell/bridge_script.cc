/*
 * Holds the page's bridge script and builds the text that hands queued events to it. That text
 * calls window.__twinsiftDeliver, which exists only in a page where the bridge script has already
 * run.
 */
#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace twinsift::shell {

std::string_view bridge_script() {
  // A second run in the same page returns at once. A reply starting "1" resolves with the parsed
  // JSON, and any other reply rejects with the text after its first character. Handlers run over a
  // copy of the listener list, and one that throws is logged without stopping the rest.
  return R"js((() => {
  if (window.twinsift !== undefined) return;
  const channel = window.webkit.messageHandlers.twinsift;
  const listeners = new Map();
  let nextListener = 1;
  const asText = (error) =>
    typeof error === "string" ? error : String(error && error.message !== undefined ? error.message : error);
  const invoke = (name, args) => {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(asText(error));
    }
    return channel.postMessage({ name: String(name), args: text }).then(
      (reply) => {
        if (reply[0] === "1") return JSON.parse(reply.slice(1));
        throw reply.slice(1);
      },
      (error) => {
        throw asText(error);
      });
  };
  const listen = (event, handler) => {
    const id = nextListener++;
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return Promise.resolve(() => {
      const forEvent = listeners.get(name);
      if (forEvent !== undefined) forEvent.delete(id);
    });
  };
  const deliver = (events) => {
    for (const [event, payload] of events) {
      const forEvent = listeners.get(event);
      if (forEvent === undefined) continue;
      for (const handler of [...forEvent.values()]) {
        try {
          handler({ event, payload });
        } catch (error) {
          console.error(error);
        }
      }
    }
  };
  Object.defineProperty(window, "twinsift", { value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, "__twinsiftDeliver", { value: deliver });
})();
)js";
}

// payload_json is inserted as it stands, so it must be JSON text. The name is quoted, with bad
// UTF-8 replaced rather than thrown. Events ("a","1") and ("b","{}") give
// window.__twinsiftDeliver([["a",1],["b",{}]]);
std::string event_delivery_script(const std::vector<PageEvent>& events) {
  std::string script = "window.__twinsiftDeliver([";
  bool first = true;
  for (const PageEvent& event : events) {
    if (!first) script += ',';
    first = false;
    script += '[';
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
