// For the store plugin's tests: calling a command the way the shell does and waiting for its one
// answer, building the arguments' JSON text, and reading a file back.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "shell/plugin.h"

namespace twinsift::plugins::store::testing {

// A whole file's bytes; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Sends the call and gives a future of its answer. A second answer for the same call is a fault
// and fails the test.
inline std::future<shell::InvokeAnswer> send(shell::Plugin& plugin, std::string_view command,
                                             std::string arguments) {
  auto promise = std::make_shared<std::promise<shell::InvokeAnswer>>();
  auto answered = std::make_shared<std::atomic<int>>(0);
  std::future<shell::InvokeAnswer> answer = promise->get_future();
  plugin.handle_invoke(
      {std::string(command), std::move(arguments), [promise, answered](shell::InvokeAnswer given) {
         if (answered->fetch_add(1) > 0) {
           ADD_FAILURE() << "a call was answered twice";
           return;
         }
         promise->set_value(std::move(given));
       }});
  return answer;
}

inline shell::InvokeAnswer call(shell::Plugin& plugin, std::string_view command,
                                const nlohmann::json& arguments) {
  return send(plugin, command, arguments.dump()).get();
}

inline std::string args_text(std::string_view path, std::string_view key) {
  return nlohmann::json{{"path", path}, {"key", key}}.dump();
}

}  // namespace twinsift::plugins::store::testing
