// The road of a command whose native step blocks: the step on the blocking
// pool, then the gate, then the release, each only when all before passed,
// so no result is released for a page that went elsewhere meanwhile.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "src/blocking_step.hpp"

namespace zorvik::commands {
namespace {

TEST(BlockingStep, GateAndReleaseRunOnlyAfterEverythingBeforeThemPassed) {
  enum class Step { answers, fails, throws };
  struct Case {
    const char* what;
    Step step;
    bool gate;
    bool release;
    std::optional<int> value;
    int gates;
    int releases;
  };
  const Case cases[] = {
      {"everything passes", Step::answers, true, true, 7, 1, 1},
      {"the step fails", Step::fails, true, true, std::nullopt, 0, 0},
      {"the step throws", Step::throws, true, true, std::nullopt, 0, 0},
      {"the page went elsewhere meanwhile", Step::answers, false, true, std::nullopt, 1, 0},
      {"the release is refused", Step::answers, true, false, std::nullopt, 1, 1},
  };
  for (const auto& c : cases) {
    int gates = 0;
    int releases = 0;
    const auto value = blocking_step(
        [step = c.step]() -> std::optional<int> {
          if (step == Step::throws) throw std::runtime_error("fault");
          if (step == Step::fails) return std::nullopt;
          return 7;
        },
        [&] {
          ++gates;
          return c.gate;
        },
        [&] {
          ++releases;
          return c.release;
        });
    EXPECT_EQ(value, c.value) << c.what;
    EXPECT_EQ(gates, c.gates) << c.what;
    EXPECT_EQ(releases, c.releases) << c.what;
  }
}

TEST(BlockingStep, WithoutAReleaseTheGateStillComesAfterTheStep) {
  int gates = 0;
  bool stepped_before_gate = false;
  const auto value = blocking_step(
      [&]() -> std::optional<std::string> {
        stepped_before_gate = gates == 0;
        return std::string("kept");
      },
      [&] {
        ++gates;
        return true;
      });
  EXPECT_EQ(value, "kept");
  EXPECT_TRUE(stepped_before_gate);
  EXPECT_EQ(gates, 1);
  EXPECT_EQ(blocking_step([] { return std::optional<int>(1); }, [] { return false; }), std::nullopt);
}

}  // namespace
}  // namespace zorvik::commands
