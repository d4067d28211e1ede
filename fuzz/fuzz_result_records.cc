// Feeds arbitrary bytes to the reading side of the result records: the JSON parser, then the
// reader of a list of DedupeFileGroup, of a FailedResult and of a date, as the page's texts reach
// them. Whatever the bytes, each step must answer a value or a non-empty error text, and a value
// that was read must write out as JSON that reads back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/log_text.h"
#include "commands/result_records.h"
#include "json/date_time_text.h"
#include "json/json_read.h"
#include "json/json_value.h"
#include "json/json_write.h"
#include "platform/clock.h"
#include "platform/testing/time_zone.h"

namespace {

using namespace twinsift;
using namespace twinsift::commands;

[[noreturn]] void fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "fuzz_result_records: %.*s: %.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

template <class T>
void read_and_write_back(const json::JsonValue& value, std::string_view type) {
  const Result<T> read = json::read_json<T>(value);
  if (!read.ok()) {
    if (read.error().message.empty()) fail(type, "an error without a text");
    return;
  }
  const std::string written = json::json_text(*read);
  const Result<json::JsonValue> reparsed = json::parse_json(written);
  if (!reparsed.ok()) fail(type, "written text does not parse: " + written);
  const Result<T> reread = json::read_json<T>(*reparsed);
  if (!reread.ok()) fail(type, "written text does not read: " + reread.error().message);
  if (!(*reread == *read)) fail(type, "reads back different: " + written);
  (void)log_line(*read);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A fixed zone keeps every finding reproducible; a half-hour offset with daylight saving time
  // gives the conversion of dates to this machine's clock its awkward cases.
  static platform::testing::ScopedTimeZone zone("<-0330>3:30<-0230>,M3.2.0,M11.1.0");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The date form alone, as a date field's string holds it.
  (void)json::parse_date_time(text);

  const Result<json::JsonValue> value = json::parse_json(text);
  if (!value.ok()) {
    if (value.error().message.empty()) fail("parse_json", "an error without a text");
    return 0;
  }
  read_and_write_back<std::vector<DedupeFileGroup>>(*value, "DedupeFileGroup list");
  read_and_write_back<FailedResult>(*value, "FailedResult");
  read_and_write_back<platform::LocalDateTime>(*value, "date");
  return 0;
}
