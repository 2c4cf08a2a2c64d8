// The bounded queue of scripts for the pages: everything waiting is taken as one script per
// window with every script in order; past the limit droppable scripts make room (oldest
// first, one notice saying how many) while the others wait for room and are never lost.

#include "window/script_backlog.h"
#include "window/script_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <thread>

namespace zefra::window {
namespace {

using namespace std::chrono_literals;

std::string notice(std::size_t n) {
  return "dropped(" + std::to_string(n) + ");";
}

/// The scripts a batch joins, in order.
std::vector<std::string> pieces(const std::string& batch) {
  static const std::regex piece(R"(try\{([^\n]*)\n\}catch\(e\)\{\}\n)");
  std::vector<std::string> out;
  std::string rest;
  for (std::sregex_iterator it(batch.begin(), batch.end(), piece), end; it != end; ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

/// A consumer on its own thread taking everything until told to stop; what it took per label.
class Consumer {
 public:
  explicit Consumer(std::size_t capacity) : queue_(capacity, [this] { wake(); }) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return started_; });
  }
  ~Consumer() { finish(); }
  ScriptQueue& queue() { return queue_; }
  /// Stops after everything pushed so far has been taken; returns the scripts per label.
  std::map<std::string, std::vector<std::string>> finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(m_);
        stop_ = true;
      }
      cv_.notify_all();
      thread_.join();
    }
    return taken_;
  }
  std::size_t largest_take_bytes() const { return largest_; }

 private:
  void wake() {
    std::lock_guard lock(m_);
    ++wakes_;
    cv_.notify_all();
  }
  void run() {
    queue_.set_consumer(std::this_thread::get_id());
    {
      std::lock_guard lock(m_);
      started_ = true;
    }
    cv_.notify_all();
    for (;;) {
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return wakes_ > 0 || stop_; });
        if (wakes_ == 0 && stop_) return;
        wakes_ = 0;
      }
      // Owed one take per wake; keep taking until the queue is found empty, as the pump does.
      for (auto batches = queue_.take(); !batches.empty(); batches = queue_.take()) {
        std::size_t bytes = 0;
        for (auto& b : batches) {
          auto p = pieces(b.script);
          EXPECT_EQ(p.size(), b.scripts);
          for (auto& s : p) bytes += s.size();
          auto& dst = taken_[b.label];
          dst.insert(dst.end(), p.begin(), p.end());
        }
        largest_ = std::max(largest_, bytes);
        std::this_thread::sleep_for(1ms);  // a page slower than the producers
      }
    }
  }

  ScriptQueue queue_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  int wakes_ = 0;
  bool started_ = false, stop_ = false;
  std::map<std::string, std::vector<std::string>> taken_;
  std::size_t largest_ = 0;
};

TEST(ScriptQueue, OneTakeIsOneScriptPerWindowWithEveryScriptInOrder) {
  int wakes = 0;
  ScriptQueue q(1 << 20, [&] { ++wakes; });
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(q.push(i % 5 == 4 ? "other" : "main", "e(" + std::to_string(i) + ");"));
  }
  EXPECT_EQ(wakes, 1) << "only the push that finds the consumer idle wakes it";

  auto batches = q.take();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].label, "main");
  EXPECT_EQ(batches[1].label, "other");
  std::vector<std::string> main_want, other_want;
  for (int i = 0; i < 500; ++i)
    (i % 5 == 4 ? other_want : main_want).push_back("e(" + std::to_string(i) + ");");
  EXPECT_EQ(pieces(batches[0].script), main_want);
  EXPECT_EQ(pieces(batches[1].script), other_want);
  EXPECT_EQ(batches[0].scripts, main_want.size());

  // Found empty: the consumer is idle again and the next push wakes it.
  EXPECT_TRUE(q.take().empty());
  ASSERT_TRUE(q.push("main", "x();"));
  EXPECT_EQ(wakes, 2);
}

TEST(ScriptQueue, ManyThreadsUnderBackpressureLoseNothingAndKeepEachThreadsOrder) {
  constexpr int kThreads = 4, kEach = 3000;
  constexpr std::size_t kCapacity = 4096;  // a few dozen scripts: the producers must wait
  Consumer consumer(kCapacity);
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(consumer.queue().push(
            "main", "p(" + std::to_string(t) + "," + std::to_string(i) + ");"));
      }
    });
  }
  for (auto& p : producers) p.join();
  const auto taken = consumer.finish()["main"];

  ASSERT_EQ(taken.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const auto& s : taken) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(s.c_str(), "p(%d,%d);", &t, &i), 2) << s;
    ASSERT_EQ(i, next[t]++) << "thread " << t << " out of order";
  }
  EXPECT_LE(consumer.largest_take_bytes(), kCapacity) << "more waited than the limit";
}

TEST(ScriptQueue, PastTheLimitTheOldestDroppableGoWithOneNoticeAndTheOthersStay) {
  ScriptQueue q(2000, nullptr);  // room for about twenty scripts
  ASSERT_TRUE(q.push("main", "step(1);"));
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(q.push("main", "log(" + std::to_string(i) + ");", &notice));
    if (i == 500) {
      ASSERT_TRUE(q.push("main", "step(2);"));
    }
  }
  const auto batches = q.take();
  ASSERT_EQ(batches.size(), 1u);
  const auto got = pieces(batches[0].script);

  // The two steps, one notice, then the newest log lines in order, nothing else.
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], "step(1);");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(got[1], m, std::regex(R"(dropped\((\d+)\);)"))) << got[1];
  const int dropped = std::stoi(m[1]);
  std::vector<std::string> logs;
  int steps = 0, notices = 0;
  for (const auto& s : got) {
    if (s.starts_with("log(")) logs.push_back(s);
    steps += s.starts_with("step(");
    notices += s.starts_with("dropped(");
  }
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(dropped + static_cast<int>(logs.size()), 1000);
  EXPECT_GT(dropped, 900);
  for (std::size_t k = 0; k < logs.size(); ++k) {
    EXPECT_EQ(logs[k], "log(" + std::to_string(1000 - logs.size() + k) + ");");
  }
  EXPECT_EQ(got.back(), "log(999);");
  // step(2) was pushed after log(500), which is long gone: it sits before the survivors.
  EXPECT_TRUE(std::find(got.begin(), got.end(), "step(2);") < got.end() - logs.size());
}

// A page that never comes back: the UI thread goes on taking batches and holds them for it.
// However large and many the droppable scripts, what waits stays within the queue's and the
// held scripts' bounds, and the newest script is among what is held.
TEST(ScriptQueue, AFloodOfLargeDroppableScriptsForAPageThatNeverLoadsStaysWithinTheBounds) {
  constexpr std::size_t kCapacity = std::size_t{1} << 20;
  constexpr std::size_t kBatch = std::size_t{256} << 10;
  constexpr std::size_t kScript = std::size_t{60} << 10;
  ScriptQueue q(kCapacity, nullptr, 10s, kBatch);
  q.set_consumer(std::this_thread::get_id());
  window::ScriptBacklog held;
  std::string last;
  for (int i = 0; i < 2000; ++i) {
    last = "log(" + std::to_string(i) + ");" + std::string(kScript, ' ');
    ASSERT_TRUE(q.push("main", last, &notice));
    if (i % 10 != 9) continue;
    for (auto& batch : q.take()) {
      ASSERT_LE(batch.script.size(), kBatch + kScript) << "a batch above its limit";
      held.push(std::move(batch.script));
    }
    ASSERT_LE(held.bytes(), window::ScriptBacklog::kDefaultBytes) << "after script " << i;
  }
  for (auto batches = q.take(); !batches.empty(); batches = q.take()) {
    for (auto& batch : batches) held.push(std::move(batch.script));
  }
  EXPECT_LE(held.bytes(), window::ScriptBacklog::kDefaultBytes);
  const auto out = held.drain();
  ASSERT_FALSE(out.scripts.empty());
  EXPECT_GT(out.dropped, 0u);
  EXPECT_TRUE(out.scripts.back().ends_with("try{" + last + "\n}catch(e){}\n"))
      << "the newest script is not the last held";
}

TEST(ScriptQueue, AFullQueueOfScriptsThatMustNotBeLostDropsTheNewDroppableOne) {
  ScriptQueue q(300, nullptr);
  q.set_consumer(std::this_thread::get_id());  // so these pushes never wait
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(q.push("main", "keep(" + std::to_string(i) + ");"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(q.push("main", "log();", &notice));
  const auto got = pieces(q.take()[0].script);
  const std::vector<std::string> want = {"keep(0);", "keep(1);", "keep(2);",
                                         "keep(3);", "keep(4);", "dropped(3);"};
  EXPECT_EQ(got, want);
}

TEST(ScriptQueue, TakesStayUnderTheBatchLimitAndTogetherKeepEveryScriptInOrder) {
  int wakes = 0;
  constexpr std::size_t kTake = 600;
  ScriptQueue q(
      1 << 20, [&] { ++wakes; }, 10s, kTake);
  std::vector<std::string> want;
  for (int i = 0; i < 100; ++i) want.push_back("e(" + std::to_string(i) + ");");
  want.insert(want.begin() + 50, std::string(2 * kTake, 'x'));  // larger than a whole take
  for (const auto& s : want) ASSERT_TRUE(q.push("main", s));

  std::vector<std::string> got;
  int takes = 0;
  for (auto batches = q.take(); !batches.empty(); batches = q.take()) {
    ++takes;
    ASSERT_EQ(batches.size(), 1u);
    const auto p = pieces(batches[0].script);
    std::size_t bytes = 0;
    for (const auto& s : p) bytes += s.size();
    if (p.size() > 1) {
      EXPECT_LE(bytes, kTake) << "take " << takes;
    }
    got.insert(got.end(), p.begin(), p.end());
    // The consumer is still owed the rest: pushes meanwhile do not wake it again.
    if (takes == 1) {
      ASSERT_TRUE(q.push("main", "late();"));
    }
  }
  want.push_back("late();");
  EXPECT_EQ(got, want);
  EXPECT_GT(takes, 10);
  EXPECT_EQ(wakes, 1);
}

TEST(ScriptQueue, DropsAfterAPartialTakeStillCountIntoOneNoticeInPlace) {
  // Kept scripts fill more than one take, then droppable ones overflow the queue; the take
  // in between moves the notice's place, and the drops after it must still land on it.
  ScriptQueue q(2000, nullptr, 10s, 500);
  q.set_consumer(std::this_thread::get_id());
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(q.push("main", "keep(" + std::to_string(i) + ");"));
  int next_log = 0;
  auto push_logs = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(q.push("main", "log(" + std::to_string(next_log++) + ");", &notice));
    }
  };
  push_logs(40);
  std::vector<std::string> got;
  auto first = pieces(q.take()[0].script);
  got.insert(got.end(), first.begin(), first.end());
  ASSERT_LT(got.size(), 10u) << "the first take must leave kept scripts behind";
  push_logs(200);
  for (auto batches = q.take(); !batches.empty(); batches = q.take()) {
    auto p = pieces(batches[0].script);
    got.insert(got.end(), p.begin(), p.end());
  }

  std::vector<std::string> keeps;
  int logs = 0, dropped = 0, notices = 0, last_log = -1;
  for (const auto& s : got) {
    std::smatch m;
    if (s.starts_with("keep(")) {
      keeps.push_back(s);
      EXPECT_EQ(notices + logs, 0) << "a kept script came after a later one";
    } else if (std::regex_match(s, m, std::regex(R"(log\((\d+)\);)"))) {
      EXPECT_GT(std::stoi(m[1]), last_log);
      last_log = std::stoi(m[1]);
      ++logs;
    } else if (std::regex_match(s, m, std::regex(R"(dropped\((\d+)\);)"))) {
      dropped += std::stoi(m[1]);
      ++notices;
    } else {
      ADD_FAILURE() << "unexpected script " << s;
    }
  }
  EXPECT_EQ(keeps.size(), 10u);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(logs + dropped, next_log);
  EXPECT_EQ(last_log, next_log - 1) << "the newest line survives";
}

TEST(ScriptQueue, ClosingReleasesAWaitingCallerAndRefusesNewScripts) {
  ScriptQueue q(200, nullptr);
  ASSERT_TRUE(q.push("main", std::string(150, 'x')));
  std::atomic<int> result{-1};
  std::thread waiting([&] { result = q.push("main", std::string(150, 'y')) ? 1 : 0; });
  // It cannot finish before the close: the queue stays full and nobody takes.
  q.close();
  waiting.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(q.push("main", "z();"));
  EXPECT_TRUE(q.take().empty());
}

}  // namespace
}  // namespace zefra::window
