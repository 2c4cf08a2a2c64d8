#include "provision/curl_progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <thread>

#include "provision/curl_download.h"
#include "provision/run_logged.h"
#include "provision_env.h"
#include "report/failure_hint.h"
#include "shell/boot_event.h"
#include "support/fake_app.h"

namespace zefra {
namespace {

using report::FailureKind;
constexpr std::uint64_t kK = 1024, kM = 1024 * 1024;

TEST(CurlMeter, ReadsHeaderUpdateAndFinalLines) {
  struct Case {
    std::string piece;
    bool header;
    std::optional<CurlProgress> progress;  // compared field by field
    std::string rest;
  };
  const Case cases[] = {
      // Pieces of curl 7.88's own meter, as it drew them on a real download.
      {"  % Total    % Received % Xferd  Average Speed   Time    Time     Time  Current",
       true,
       {},
       ""},
      {"                                 Dload  Upload   Total   Spent    Left  Speed",
       true,
       {},
       ""},
      {"  0     0    0     0    0     0      0      0 --:--:-- --:--:-- --:--:--     0", false,
       CurlProgress{0, std::nullopt, 0}, ""},
      {"  2 2929k    2 65536    0     0  5386k      0 --:--:-- --:--:-- --:--:-- 5818k", false,
       CurlProgress{65536, 2929 * kK, 5818 * kK}, ""},
      {"100 2929k  100 2929k    0     0  17.6M      0 --:--:-- --:--:-- --:--:-- 17.7M", false,
       CurlProgress{2929 * kK, 2929 * kK, 17 * kM + 7 * kM / 10}, ""},
      // The error curl prints right after the meter, without a line feed between them.
      {"  0     0    0     0    0     0      0      0 --:--:-- --:--:-- --:--:--     0curl: (6) "
       "Could not resolve host: nonexistent.invalid",
       false, CurlProgress{0, std::nullopt, 0},
       "curl: (6) Could not resolve host: nonexistent.invalid"},
      // A server error page: its length is known, nothing of it is the download.
      {"  0   335    0     0    0     0      0      0 --:--:-- --:--:-- --:--:--     0", false,
       CurlProgress{0, 335, 0}, ""},
      // Mid-download with times, and a transfer without a length (total = received, 0 %).
      {" 45  120M   45 54.2M    0     0  10.8M      0  0:00:11  0:00:05  0:00:06 11.2M", false,
       CurlProgress{54 * kM + 2 * kM / 10, 120 * kM, 11 * kM + 2 * kM / 10}, ""},
      {"  0  812k    0  812k    0     0   401k      0 --:--:--  0:00:02 --:--:--  401k", false,
       CurlProgress{812 * kK, std::nullopt, 401 * kK}, ""},
      // Not the meter: logged as they are.
      {"curl: (22) The requested URL returned error: 404",
       false,
       {},
       "curl: (22) The requested URL returned error: 404"},
      {"Warning: the meter is only 78 columns wide, this is a normal line of text, really.",
       false,
       {},
       "Warning: the meter is only 78 columns wide, this is a normal line of text, really."},
      {"", false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.piece);
    const CurlMeterPiece got = parse_curl_meter_piece(c.piece);
    EXPECT_EQ(got.header, c.header);
    EXPECT_EQ(got.rest, c.rest);
    ASSERT_EQ(got.progress.has_value(), c.progress.has_value());
    if (!c.progress) continue;
    EXPECT_EQ(got.progress->received, c.progress->received);
    EXPECT_EQ(got.progress->total, c.progress->total);
    EXPECT_EQ(got.progress->speed, c.progress->speed);
  }
}

TEST(CurlMeter, SizesAndErrorCodes) {
  EXPECT_EQ(parse_curl_size("0"), 0u);
  EXPECT_EQ(parse_curl_size("99999"), 99999u);
  EXPECT_EQ(parse_curl_size(" 2929k"), 2929 * kK);
  EXPECT_EQ(parse_curl_size("1234M"), 1234 * kM);
  EXPECT_EQ(parse_curl_size("12.5G"), 12 * 1024 * kM + 512 * kM);
  for (const char* bad : {"", "k", "1.5", "1.55M", "x12", "12x", "-3"}) {
    EXPECT_EQ(parse_curl_size(bad), std::nullopt) << bad;
  }
  // A size past 64 bits is none, never a wrapped small one.
  for (const char* huge : {"18014398509481984k", "99999999999999999P", "18446744073709551616",
                           "17179869184.5G"}) {
    EXPECT_EQ(parse_curl_size(huge), std::nullopt) << huge;
  }
  EXPECT_EQ(parse_curl_size("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse_curl_size("16383P"), 16383 * 1024 * kM * kM);
  EXPECT_EQ(parse_curl_error_code("curl: (6) Could not resolve host: x"), 6);
  EXPECT_EQ(parse_curl_error_code("curl: (23) Failure writing output to destination"), 23);
  EXPECT_EQ(parse_curl_error_code("curl: (x) nope"), std::nullopt);
  EXPECT_EQ(parse_curl_error_code("Downloaded (6) files"), std::nullopt);
}

TEST(CurlMeterReader, MovesTheBarWithinItsSpanThrottledButAlwaysSendsTheEnd) {
  const std::string pieces[] = {
      "  % Total    % Received % Xferd  Average Speed   Time    Time     Time  Current",
      "  0     0    0     0    0     0      0      0 --:--:-- --:--:-- --:--:--     0",
      " 50  100k   50   50k    0     0    20k      0  0:00:05  0:00:02  0:00:03   25k",
      " 75  100k   75   75k    0     0    25k      0  0:00:04  0:00:03  0:00:01   25k",
      "100  100k  100  100k    0     0    25k      0  0:00:04  0:00:04 --:--:--   25k",
  };
  struct Case {
    std::chrono::milliseconds interval;
    std::vector<nlohmann::json> pct;  // of the events sent
  };
  const Case cases[] = {
      {std::chrono::hours(1), {nullptr, 24}},  // the first reading, then only the end
      {std::chrono::milliseconds(0), {nullptr, 18, 21, 24}},
  };
  for (const auto& c : cases) {
    auto app = testing::make_fake_app();
    const auto report = app->reporter();
    CurlMeterReader reader(*report, BarSpan{12, 24}, c.interval);
    for (const auto& p : pieces) EXPECT_EQ(reader.feed(p), "");
    std::vector<nlohmann::json> pct;
    for (const auto& ev : app->events()) {
      ASSERT_TRUE(ev.contains("download")) << ev.dump();
      EXPECT_EQ(ev["log"], nullptr);
      EXPECT_EQ(ev["message"], nullptr);
      pct.push_back(ev["pct"]);
    }
    EXPECT_EQ(pct, c.pct);
    EXPECT_EQ(app->events().back()["download"],
              (nlohmann::json{{"received", 100 * kK}, {"total", 100 * kK}, {"speed", 25 * kK}}));
    EXPECT_EQ(reader.curl_error(), std::nullopt);
  }
}

TEST(CurlMeterReader, KeepsCurlsErrorForTheLogAndRemembersItsCode) {
  auto app = testing::make_fake_app();
  const auto report = app->reporter();
  CurlMeterReader reader(*report, BarSpan{78, 82});
  EXPECT_EQ(reader.feed("  0     0    0     0    0     0      0      0 --:--:-- --:--:-- "
                        "--:--:--     0curl: (7) Failed to connect to 127.0.0.1 port 1"),
            "curl: (7) Failed to connect to 127.0.0.1 port 1");
  EXPECT_EQ(reader.curl_error(), 7);
}

TEST(DownloadFailure, IsClassifiedFromCurlsCodeAndTheFreeSpace) {
  const CurlProgress half{25 * kM, 50 * kM, 0};
  struct Case {
    std::optional<int> code;
    std::optional<std::uint64_t> free;
    std::optional<CurlProgress> last;
    std::optional<FailureKind> kind;
    std::optional<std::uint64_t> needed;
  };
  const Case cases[] = {
      {6, 10 * kM, {}, FailureKind::Network, {}},
      {7, {}, {}, FailureKind::Network, {}},
      {28, {}, half, FailureKind::Stalled, {}},
      {5, {}, {}, FailureKind::Network, {}},
      {56, {}, {}, FailureKind::Network, {}},
      {22, 0, {}, {}, {}},            // an HTTP error status is not the network
      {23, 4096 * kM, half, {}, {}},  // a write error with room left: not a full disk
      {23, 1 * kM, half, FailureKind::DiskFull, 50 * kM},
      {23, 100 * kK, {}, FailureKind::DiskFull, {}},
      {23, {}, half, {}, {}},  // free space unknown
      {{}, 0, half, {}, {}},   // curl said nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code.value_or(-1));
    const auto hint = classify_download_failure(c.code, c.free, c.last);
    ASSERT_EQ(hint.has_value(), c.kind.has_value());
    if (!hint) continue;
    EXPECT_EQ(hint->kind, *c.kind);
    EXPECT_EQ(hint->bytes_needed, c.needed);
  }
}

// ---- the meter read from a real curl ---------------------------------------------------

TEST(ForwardLinesFiltered, CarriageReturnsEndPiecesAndCrLfStillEndsALine) {
  // Written a byte at a time, so that reads end between a carriage return and what follows.
  const std::string bytes = "head\r\nA\rB\rC\nerr\r\r\nlast\r";
  auto app = testing::make_fake_app();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  os::UniqueFd read_end(fds[0]), write_end(fds[1]);
  std::thread writer([&] {
    for (char c : bytes) {
      if (::write(write_end.get(), &c, 1) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    write_end.reset();
  });
  std::vector<std::string> seen;
  LineForwarding how;
  how.filter = [&](std::string_view piece) {
    seen.emplace_back(piece);
    return piece == "B" ? std::string() : "<" + std::string(piece) + ">";
  };
  forward_lines(*app->reporter(), std::move(read_end), std::move(how));
  writer.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"head", "A", "B", "C", "err", "", "last"}));
  EXPECT_EQ(app->logs(),
            (std::vector<std::string>{"<head>", "<A>", "<C>", "<err>", "<>", "<last>"}));
}

class CurlDownload : public testing::ProvisionTest {};

TEST_F(CurlDownload, ReportsProgressNotTheMeter) {
  std::string body(300 * 1024, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7919 % 251);
  ASSERT_TRUE(write_file(www / "big.bin", body));
  std::filesystem::create_directories(runtime);
  auto r =
      curl_download(*app->reporter(), limits, server->url("/big.bin"), runtime / "big.bin", BarSpan{78, 82});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(runtime / "big.bin").value_or(""), body);
  std::vector<nlohmann::json> downloads;
  for (const auto& e : app->events()) {
    if (e.contains("download")) downloads.push_back(e);
    if (!e["pct"].is_null()) {
      EXPECT_GE(e["pct"].get<int>(), 78);
      EXPECT_LE(e["pct"].get<int>(), 82);
    }
  }
  ASSERT_FALSE(downloads.empty());
  // The last reading is the whole file (curl rounds to its units: 300k).
  EXPECT_EQ(downloads.back()["pct"], 82);
  EXPECT_EQ(downloads.back()["download"]["received"], 300 * 1024);
  EXPECT_EQ(downloads.back()["download"]["total"], 300 * 1024);
  for (const auto& line : app->logs()) {
    EXPECT_EQ(line.find("% Total"), std::string::npos) << line;
    EXPECT_EQ(line.find("Dload"), std::string::npos) << line;
    EXPECT_EQ(line.find("--:--:--"), std::string::npos) << line;
  }
  EXPECT_EQ(commands(), (std::vector<std::string>{testing::call(testing::curl_line(
                            testing::kTransfer,
                            {"-fSL", "-C", "-", server->url("/big.bin"), "-o",
                             (runtime / "big.bin.part").string()}))}));
}

TEST_F(CurlDownload, ANetworkFailureKeepsItsTextAndGetsAHint) {
  std::filesystem::create_directories(runtime);
  const std::string url = server->url("/gone.bin");
  server.reset();  // nothing listens on that port any more
  auto r = curl_download(*app->reporter(), limits, url, runtime / "gone.bin", BarSpan{12, 24});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Command exited with status exit status: 7");
  bool logged = false;
  for (const auto& line : app->logs()) logged = logged || line.starts_with("curl: (7) ");
  EXPECT_TRUE(logged) << "curl's own error line is logged";
  app->set_data_dir(data);
  emit_err(app->handle(), r.error(), app->data_dir());
  const auto last = app->events().back();
  EXPECT_EQ(last["error"], r.error().text);
  EXPECT_EQ(last["hint"], *report::failure_hint_text({FailureKind::Network, "x", std::nullopt}, data));
}

TEST_F(CurlDownload, AnHttpErrorGetsNoHint) {
  std::filesystem::create_directories(runtime);
  auto r =
      curl_download(*app->reporter(), limits, server->url("/missing.bin"), runtime / "m.bin", BarSpan{12, 24});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Command exited with status exit status: 22");
  emit_err(app->handle(), r.error());
  EXPECT_FALSE(app->events().back().contains("hint"));
}

}  // namespace
}  // namespace zefra
