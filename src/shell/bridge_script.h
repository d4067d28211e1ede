// The script every page of the program runs first, ui/shell/twinsift-bridge.js, compiled in by
// the build. It defines `window.twinsift`:
//   invoke(name, args) → Promise: resolves with the command's value, rejects with its error text
//     (a string);
//   listen(event, handler) → Promise<unlisten>: the handler receives { event, payload }.
// Calls travel as { name, args } (args as JSON text) to the message handler named
// kBridgeHandlerName, whose reply is a string: "1" and the JSON text of the value, "0" and the
// error text, or "2" and a ticket for a large value, which the page then takes piece by piece
// with { take: ticket } messages. Arguments larger than a piece go ahead as { piece: id, text }
// messages, and the call names them with `before: id` (bridge_session.h answers them). Events
// arrive through event_delivery_script() (page_events.h).
#pragma once

#include <string>
#include <string_view>

namespace twinsift::shell {

inline constexpr std::string_view kBridgeHandlerName = "twinsift";

std::string_view bridge_script();

}  // namespace twinsift::shell
