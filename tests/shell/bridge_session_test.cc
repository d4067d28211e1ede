#include "shell/bridge_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace twinsift::shell {
namespace {

constexpr std::string_view kOwnPage = "twinsift://localhost/index.html";

PageMessage call(std::string name, std::string args) {
  PageMessage message;
  message.name = std::move(name);
  message.args = std::move(args);
  return message;
}
PageMessage piece(std::string id, std::string text) {
  PageMessage message;
  message.piece = std::move(id);
  message.text = std::move(text);
  return message;
}
PageMessage take(std::string ticket) {
  PageMessage message;
  message.take = std::move(ticket);
  return message;
}

// The reply text the step answers at once; fails the test when it routes a call instead.
std::string reply_of(const BridgeStep& step) {
  const auto* text = std::get_if<std::string>(&step);
  EXPECT_NE(text, nullptr) << "routed a call instead of replying";
  return text != nullptr ? *text : std::string();
}

// The call the step routes; fails the test when it replies instead.
PageCall call_of(const BridgeStep& step) {
  const auto* routed = std::get_if<PageCall>(&step);
  EXPECT_NE(routed, nullptr) << "replied " << (routed == nullptr ? reply_of(step) : "");
  return routed != nullptr ? *routed : PageCall{};
}

// Takes a large answer piece by piece as the page does: the replies in order.
std::vector<std::string> take_all(BridgeSession& bridge, const std::string& ticket) {
  std::vector<std::string> replies;
  for (int guard = 0; guard < 100; ++guard) {
    replies.push_back(reply_of(bridge.receive(kOwnPage, take(ticket))));
    if (replies.back().empty() || replies.back()[0] != '+') break;
  }
  return replies;
}

TEST(BridgeSession, OnlyTheProgramsOwnPageReachesTheCommands) {
  struct Case {
    std::optional<std::string_view> page;
    bool routed;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"", false},
      {"https://example.com/", false},
      {"twinsift://localhost.example.com/index.html", false},
      {"twinsift://LOCALHOST/index.html", false},
      {"file:///home/me/twinsift://localhost/", false},
      {"twinsift://localhost/", true},
      {kOwnPage, true},
      {"twinsift://localhost/history?x=1#y", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page.value_or("<none>"));
    BridgeSession bridge;
    const BridgeStep step = bridge.receive(c.page, call("list_drives", "{}"));
    if (c.routed) {
      EXPECT_EQ(call_of(step).name, "list_drives");
    } else {
      EXPECT_EQ(reply_of(step), "0refused: not the program's page");
    }
  }
}

TEST(BridgeSession, ReadsTheKindOfEachMessage) {
  BridgeSession bridge;
  EXPECT_EQ(reply_of(bridge.receive(kOwnPage, std::nullopt)), "0malformed command call");

  const PageCall plain = call_of(bridge.receive(kOwnPage, call("scan", R"({"dirs":[]})")));
  EXPECT_EQ(plain.name, "scan");
  EXPECT_EQ(plain.arguments, R"({"dirs":[]})");

  // Missing properties read as empty texts: the command table then answers "not found".
  const PageCall empty = call_of(bridge.receive(kOwnPage, PageMessage{}));
  EXPECT_EQ(empty.name, "");
  EXPECT_EQ(empty.arguments, "");

  // A take is a take, whatever else the message holds.
  PageMessage both = call("scan", "{}");
  both.take = "7";
  EXPECT_EQ(reply_of(bridge.receive(kOwnPage, both)), "0no such answer");
}

TEST(BridgeSession, JoinsALargeCallsPiecesInOrderByItsId) {
  BridgeSession bridge(4);
  EXPECT_EQ(reply_of(bridge.receive(kOwnPage, piece("1", R"({"dir)"))), "1");
  EXPECT_EQ(reply_of(bridge.receive(kOwnPage, piece("2", "[1,"))), "1");
  EXPECT_EQ(reply_of(bridge.receive(kOwnPage, piece("1", R"(s":["/)"))), "1");

  PageMessage first = call("scan", R"(a"]})");
  first.before = "1";
  EXPECT_EQ(call_of(bridge.receive(kOwnPage, first)).arguments, R"({"dirs":["/a"]})");

  PageMessage second = call("other", "2]");
  second.before = "2";
  EXPECT_EQ(call_of(bridge.receive(kOwnPage, second)).arguments, "[1,2]");

  // The pieces went with their call: the id names nothing now.
  PageMessage again = call("scan", "{}");
  again.before = "1";
  EXPECT_EQ(call_of(bridge.receive(kOwnPage, again)).arguments, "{}");
}

TEST(BridgeSession, EncodesAnswersAndHandsLargeValuesOutPieceByPiece) {
  BridgeSession bridge(4);
  EXPECT_EQ(bridge.reply_for({true, "[1]"}), "1[1]");
  EXPECT_EQ(bridge.reply_for({true, "null"}), "1null");
  // An error is never cut into pieces, and a NUL byte would end the C string the glue sends.
  EXPECT_EQ(bridge.reply_for({false, std::string("bad\0name and more", 17)}), "0bad name and more");

  const std::string first = bridge.reply_for({true, R"(["abcdef"])"});
  const std::string second = bridge.reply_for({true, "[1,2,3]"});
  ASSERT_EQ(first[0], '2');
  ASSERT_EQ(second[0], '2');
  ASSERT_NE(first, second);

  // Taken interleaved, each answer comes back whole and in order, the last piece marked.
  EXPECT_EQ(reply_of(bridge.receive(kOwnPage, take(second.substr(1)))), "+[1,2");
  EXPECT_EQ(take_all(bridge, first.substr(1)),
            (std::vector<std::string>{R"(+["ab)", R"(+cdef)", R"(."])"}));
  EXPECT_EQ(take_all(bridge, second.substr(1)), (std::vector<std::string>{".,3]"}));

  // Taken once only.
  EXPECT_EQ(reply_of(bridge.receive(kOwnPage, take(first.substr(1)))), "0no such answer");
}

TEST(BridgeSession, PiecesOfALargeAnswerNeverCutACharacter) {
  BridgeSession bridge(4);
  const std::string value = "\"\xc3\xa4\xc3\xa4\xe2\x82\xac\"";  // "ää€"
  const std::string ticket = bridge.reply_for({true, value}).substr(1);
  std::string joined;
  for (const std::string& reply : take_all(bridge, ticket)) {
    const std::string part = reply.substr(1);
    EXPECT_LE(part.size(), 4u);
    // A piece starts on a character's first byte.
    ASSERT_FALSE(part.empty());
    EXPECT_NE(static_cast<unsigned char>(part[0]) & 0xc0, 0x80) << reply;
    joined += part;
  }
  EXPECT_EQ(joined, value);
}

TEST(BridgeSession, APageLoadedAnewStartsWithoutThePiecesOfTheOneBefore) {
  BridgeSession bridge(4);
  const std::string ticket = bridge.reply_for({true, "[1,2,3,4,5]"}).substr(1);
  EXPECT_EQ(reply_of(bridge.receive(kOwnPage, piece("1", "[9,"))), "1");

  bridge.page_loading();

  EXPECT_EQ(reply_of(bridge.receive(kOwnPage, take(ticket))), "0no such answer");
  PageMessage later = call("scan", "{}");
  later.before = "1";
  EXPECT_EQ(call_of(bridge.receive(kOwnPage, later)).arguments, "{}");
}

}  // namespace
}  // namespace twinsift::shell
