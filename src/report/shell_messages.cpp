#include "report/shell_messages.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace zefra::report {
namespace {

// Messages of the start-up, before any sink: enough for every warning a start can give.
constexpr std::size_t kKeptEarly = 64;

struct Messages {
  std::mutex mutex;
  std::shared_ptr<const MessageSink> sink;
  std::vector<std::string> early;
  bool ever_set = false;
};

// Never destroyed: threads may still write a message while the process exits.
Messages& messages() {
  static Messages& m = *new Messages;
  return m;
}

}  // namespace

void set_message_sink(MessageSink sink) {
  Messages& m = messages();
  std::vector<std::string> early;
  std::shared_ptr<const MessageSink> now;
  {
    std::lock_guard lock(m.mutex);
    if (sink) now = std::make_shared<const MessageSink>(std::move(sink));
    m.sink = now;
    if (now && !m.ever_set) early.swap(m.early);
    m.ever_set = m.ever_set || now != nullptr;
  }
  if (now) {
    for (const auto& text : early) (*now)(text);
  }
}

void shell_message(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  Messages& m = messages();
  std::shared_ptr<const MessageSink> sink;
  {
    std::lock_guard lock(m.mutex);
    sink = m.sink;
    if (!sink && !m.ever_set && m.early.size() < kKeptEarly) m.early.emplace_back(text);
  }
  if (sink) (*sink)(text);
}

}  // namespace zefra::report
