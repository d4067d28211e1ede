#include "shell/bridge_script.h"

#include <gtest/gtest.h>

namespace twinsift::shell {
namespace {

TEST(EventDeliveryScript, HandsEveryEventInOrderWithItsPayloadAsAValue) {
  EXPECT_EQ(event_delivery_script({}), "window.__twinsiftDeliver([]);");
  EXPECT_EQ(event_delivery_script(
                {{"log://log", R"({"level":5,"message":"a"})"}, {"we\"ird</script>", "null"}}),
            R"(window.__twinsiftDeliver([["log://log",{"level":5,"message":"a"}],)"
            R"(["we\"ird</script>",null]]);)");
}

}  // namespace
}  // namespace twinsift::shell
