// The program's side of the command bridge (the page's side is described in bridge_script.h):
// which page may call, how its messages read, how large arguments and answers travel in pieces,
// and the reply texts. The window's glue turns each message of the page into a PageMessage, and
// sends back what receive() answers, or routes the call it answers and later sends reply_for()
// the call's answer.
//
// The page's messages:
//   { name, args }        a call; with `before: id`, the text of the pieces sent under id goes
//                         ahead of `args`
//   { piece: id, text }   a piece of a large call's arguments, answered "1"
//   { take: ticket }      the next piece of a large answer: "+" and the piece when more follow,
//                         "." and the piece for the last one, "0no such answer" for none
// A reply is "1" and the value's JSON text, "0" and the error text, or, for a value larger than
// a piece, "2" and the ticket under which the page takes it. A reply never holds a NUL byte (the
// glue hands it over as a C string): one inside an error text becomes a space.
//
// Not safe to use from two threads at once: the glue uses it on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/invoke_answer.h"

namespace twinsift::shell {

// The string properties of one message of the page; a property that is missing or not a string
// is none.
struct PageMessage {
  std::optional<std::string> name;
  std::optional<std::string> args;
  std::optional<std::string> before;
  std::optional<std::string> piece;
  std::optional<std::string> text;
  std::optional<std::string> take;
};

// A command call of the page, with its arguments whole.
struct PageCall {
  std::string name;
  std::string arguments;
};

// What to do with a message: send this reply text now, or route the call.
using BridgeStep = std::variant<std::string, PageCall>;

class BridgeSession {
 public:
  // A message's text is converted and copied whole on the main thread, about 15 ms a megabyte:
  // a larger answer or call travels in pieces of this size, one message each, so that the main
  // loop turns between them.
  static constexpr std::size_t kPieceBytes = 1024 * 1024;

  explicit BridgeSession(std::size_t piece_bytes = kPieceBytes) : piece_bytes_(piece_bytes) {}

  // `page` is the address the view shows (none: it shows nothing); `message` is none when the
  // page sent something that is not an object. Only the program's own page may call.
  BridgeStep receive(std::optional<std::string_view> page, std::optional<PageMessage> message);

  // The reply text of a call's answer; a large value is kept until the page has taken it.
  std::string reply_for(InvokeAnswer answer);

  // A page that loads anew starts with no large answer or call of the page before it.
  void page_loading();

 private:
  std::size_t piece_bytes_;
  std::map<std::string, std::deque<std::string>, std::less<>> large_answers_;
  std::uint64_t next_ticket_ = 1;
  // Arguments of large calls the page is still sending, by the page's own call id.
  std::map<std::string, std::string, std::less<>> large_calls_;
};

}  // namespace twinsift::shell
