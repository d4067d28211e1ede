#include "json/json_value.h"

#include <nlohmann/json.hpp>

namespace twinsift::json {
namespace {

// Builds the tree from nlohmann's event stream; its own tree types fold repeated member names.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  JsonValue take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override {
    // The lexer hands "-0" over as a signed zero; it is the integer 0 all the same.
    if (value >= 0) return add(static_cast<std::uint64_t>(value));
    return add(static_cast<std::int64_t>(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return add(static_cast<std::uint64_t>(value));
  }
  bool number_float(number_float_t value, const string_t&) override {
    return add(static_cast<double>(value));
  }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(JsonObject{}); }
  bool key(string_t& name) override {
    std::get<JsonObject>(open_.back()->data).push_back({std::move(name), JsonValue{}});
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonArray{}); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& problem) override {
    return fail(without_exception_id(problem.what()));
  }

 private:
  // Where the next value goes: the root, the end of the innermost array, or the member whose
  // name was just read.
  JsonValue* slot() {
    if (open_.empty()) return &root_;
    JsonValue::Data& container = open_.back()->data;
    if (auto* array = std::get_if<JsonArray>(&container)) return &array->emplace_back();
    return &std::get<JsonObject>(container).back().second;
  }

  bool add(JsonValue::Data value) {
    slot()->data = std::move(value);
    return true;
  }

  bool open(JsonValue::Data container) {
    if (open_.size() >= static_cast<std::size_t>(kJsonMaxDepth)) {
      return fail("recursion limit exceeded");
    }
    JsonValue* target = slot();
    target->data = std::move(container);
    open_.push_back(target);
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // "[json.exception.parse_error.101] parse error at ..." is nlohmann's bookkeeping; people
  // need only the part after the bracket.
  static std::string without_exception_id(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
      const std::size_t end = text.find("] ");
      if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
  }

  JsonValue root_;
  std::vector<JsonValue*> open_;  // stable: a container is never moved while it is open
  std::string error_;
};

}  // namespace

Result<JsonValue> parse_json(std::string_view text) {
  TreeBuilder builder;
  try {
    if (!nlohmann::json::sax_parse(text, &builder)) return plain_error(builder.error());
  } catch (const nlohmann::json::exception& problem) {
    return plain_error(problem.what());
  }
  return builder.take_root();
}

}  // namespace twinsift::json
