// Feeds arbitrary bytes as the arguments of the commands that take one: the folders of a scan,
// the groups of a deletion run and of a restore. Whatever the bytes, reading answers a value or
// an argument error whose text names the key and the command.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/duplicate_group.h"
#include "commands/result_records.h"
#include "json/command_arguments.h"

namespace {

using namespace twinsift;

template <class T>
void read_argument(std::string_view command, std::string_view key, std::string_view arguments) {
  const Result<T> read = json::read_command_argument<T>(command, key, arguments);
  if (read.ok()) return;
  const std::string prefix =
      "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  const std::string& message = read.error().message;
  if (message.size() <= prefix.size() || message.compare(0, prefix.size(), prefix) != 0) {
    std::fprintf(stderr, "fuzz_command_arguments: unexpected error text: %s\n", message.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view arguments(reinterpret_cast<const char*>(data), size);
  read_argument<std::vector<std::string>>("scan_duplicates", "dirs", arguments);
  read_argument<std::vector<commands::DuplicateGroup>>("dedupe", "groups", arguments);
  read_argument<std::vector<commands::DedupeFileGroup>>("restore_duplicates", "groups", arguments);
  return 0;
}
