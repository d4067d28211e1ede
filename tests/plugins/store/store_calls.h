// For the store plugin's tests: calling a command the way the shell does and waiting for its one
// answer, and building the arguments' JSON text.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "shell/plugin.h"

namespace twinsift::plugins::store::testing {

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
