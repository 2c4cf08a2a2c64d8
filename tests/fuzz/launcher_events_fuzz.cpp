// Boot events (any text: a child's output lines, error texts, addresses) and the launcher
// memory that replays them to a fresh page: every event and every replay script is valid
// JSON, whatever bytes the texts held; the summary is valid UTF-8.
#include <nlohmann/json.hpp>
#include <string>

#include "common/text.h"
#include "fuzz_support.h"
#include "shell/boot_event.h"
#include "shell/launcher_memory.h"

using zefra::fuzz::check;

namespace {

std::optional<std::string> maybe(zefra::fuzz::Pieces& in, bool present) {
  const std::string_view p = in.piece();
  if (!present) return std::nullopt;
  return std::string(p);
}

bool is_json(std::string_view text) {
  return nlohmann::json::accept(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zefra::fuzz::Pieces in(data, size);
  zefra::LauncherMemory memory;
  while (!in.empty()) {
    const std::uint8_t has = in.byte();
    if (has == 0xFF) {
      memory.start_afresh();
      continue;
    }
    zefra::BootEvent e{maybe(in, has & 1), std::nullopt, maybe(in, has & 4), maybe(in, has & 8),
                       maybe(in, has & 16)};
    if (has & 2) e.pct = in.byte();
    if (has & 32) {
      zefra::report::DownloadProgress d;
      d.received = in.number();
      if (in.flag()) d.total = in.number();
      d.speed = in.number();
      e.download = d;
    }
    if (has & 64) e.hint = std::string(in.piece());
    if (has & 128) {
      zefra::StudioStopped stopped{std::string(in.piece()), {}};
      for (int n = in.byte() % 4; n > 0; --n) stopped.lines.emplace_back(in.piece());
      e.stopped = stopped;
    }
    e.redrawn = in.flag();
    const std::string json = zefra::boot_event_json(e);
    check(is_json(json), "a boot event that is not JSON", json);
    const std::string script = zefra::boot_event_script(e);
    check(script.find(json) != std::string::npos, "the event script does not carry the event",
          script);
    memory.record(e);
  }
  const std::string replay = zefra::launcher_replay_script(memory.replay());
  const std::size_t open = replay.find("__onLauncherReplay(");
  check(open != std::string::npos && replay.ends_with(");"), "a replay script of another form",
        replay);
  const std::size_t from = open + std::string_view("__onLauncherReplay(").size();
  check(is_json(std::string_view(replay).substr(from, replay.size() - 2 - from)),
        "a replay that is not a JSON array", replay);
  check(zefra::is_valid_utf8(memory.summary()), "a summary that is not UTF-8", replay);
  return 0;
}
