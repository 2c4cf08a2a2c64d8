// A second launch reaches the running instance through its socket, also when the data
// folder's path is too long for a socket address (the short path of posix_calls.h).

#include "shell/instance_lock.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/scratch.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;

TEST(InstanceLock, LaterClaimAsksTheHolderToRaise) {
  testing::TempDir tmp;
  const struct {
    const char* what;
    fs::path dir;
  } cases[] = {
      {"short path", tmp / "d"},
      {"path longer than a socket address", tmp / std::string(70, 'a') / std::string(70, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto first = claim_instance(c.dir);
    ASSERT_TRUE(first) << first.error();
    auto* held = std::get_if<std::unique_ptr<InstanceLock>>(&*first);
    ASSERT_NE(held, nullptr);
    std::atomic<int> raised{0};
    ASSERT_TRUE((*held)->serve([&] {
      ++raised;
      return true;
    }));
    auto second = claim_instance(c.dir);
    ASSERT_TRUE(second) << second.error();
    auto* other = std::get_if<OtherInstance>(&*second);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->raised) << other->detail;
    EXPECT_EQ(raised.load(), 1);
    first->emplace<OtherInstance>();  // the holder goes: lock released, socket removed
    EXPECT_FALSE(fs::exists(c.dir / kInstanceSocket));
    auto third = claim_instance(c.dir);
    ASSERT_TRUE(third) << third.error();
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceLock>>(*third));
  }
}

}  // namespace
}  // namespace zefra
