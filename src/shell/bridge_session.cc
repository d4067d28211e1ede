/*
 * Turns each page message into a reply text or a call to route. Large answers wait as pieces under
 * a ticket, and large call arguments gather under the page's call id, until page_loading drops
 * both.
 */
#include "shell/bridge_session.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/visible_text.h"
#include "shell/page_address.h"
#include "shell/text_pieces.h"

namespace twinsift::shell {
namespace {

constexpr base::LogTarget kLog("app::shell");

// Replies go out as C strings, so a NUL would cut them short. Each NUL becomes a space.
std::string sendable(std::string text) {
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

}  // namespace

BridgeStep BridgeSession::receive(std::optional<std::string_view> page,
                                  std::optional<PageMessage> message) {
  // The address check comes first, so a foreign page can neither call nor take a stored answer.
  if (!page || !is_own_address(*page)) {
    kLog.warn("refused a command call from {}", page ? base::visible_text(*page) : "no page");
    return std::string("0refused: not the program's page");
  }
  if (!message) return std::string("0malformed command call");
  // A take beats piece and call properties. The ticket is erased with its last piece, so a further
  // take answers "0no such answer".
  if (message->take) {
    const auto found = large_answers_.find(*message->take);
    if (found == large_answers_.end() || found->second.empty()) {
      return std::string("0no such answer");
    }
    std::string piece = std::move(found->second.front());
    found->second.pop_front();
    const bool last = found->second.empty();
    if (last) large_answers_.erase(found);
    piece.insert(piece.begin(), last ? '.' : '+');
    return sendable(std::move(piece));
  }
  if (message->piece) {
    large_calls_[*message->piece] += message->text.value_or("");
    return std::string("1");
  }
  PageCall call{message->name.value_or(""), message->args.value_or("")};
  // An unknown `before` id leaves the arguments as sent.
  if (message->before) {
    const auto found = large_calls_.find(*message->before);
    if (found != large_calls_.end()) {
      call.arguments = std::move(found->second) + call.arguments;
      large_calls_.erase(found);
    }
  }
  return call;
}

std::string BridgeSession::reply_for(InvokeAnswer answer) {
  // Only successful answers are split. A payload of exactly piece_bytes_ still goes whole, since
  // the test is strict.
  if (answer.success && answer.payload.size() > piece_bytes_) {
    // Tickets keep counting across page loads, so a stale ticket never names a new answer.
    std::string ticket = std::to_string(next_ticket_++);
    large_answers_.emplace(ticket, split_text(std::move(answer.payload), piece_bytes_));
    return "2" + ticket;
  }
  std::string text;
  text.reserve(answer.payload.size() + 1);
  text += answer.success ? '1' : '0';
  text += answer.payload;
  return sendable(std::move(text));
}

void BridgeSession::page_loading() {
  large_answers_.clear();
  large_calls_.clear();
}

}  // namespace twinsift::shell
