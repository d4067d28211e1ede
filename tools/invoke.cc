// Sends one command through the back end's dispatcher, as the page would, and prints the answer:
//   invoke NAME 'JSON-ARGS'
//   invoke NAME -          (the arguments' JSON read from standard input: the kernel refuses a
//                           single argument longer than 128 KiB, which a deletion's groups exceed)
// A success prints the answer's JSON on standard output (exit 0); a failure prints its message on
// standard error (exit 1). A test tool: end-to-end tests use it, and anyone can try a command.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "main/dispatch_command.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: invoke NAME ['JSON-ARGS' | -]\n");
    return 2;
  }
  std::string arguments = argc == 3 ? argv[2] : "{}";
  if (arguments == "-") {
    arguments.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<twinsift::shell::InvokeAnswer> answer;
  twinsift::main::dispatch_command(argv[1], std::move(arguments),
                                   [&](twinsift::shell::InvokeAnswer given) {
                                     std::lock_guard lock(mutex);
                                     answer = std::move(given);
                                     answered.notify_one();
                                   });
  std::unique_lock lock(mutex);
  answered.wait(lock, [&] { return answer.has_value(); });
  if (!answer->success) {
    std::fprintf(stderr, "%s\n", answer->payload.c_str());
    return 1;
  }
  std::printf("%s\n", answer->payload.c_str());
  return 0;
}
