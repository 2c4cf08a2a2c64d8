// The parts of the GTK window shell that need no display: the app origin, the page API's
// message handling and the application folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/gtk/app_folders.h"
#include "platform/gtk/app_origin.h"
#include "platform/gtk/page_commands.h"

namespace zefra::platform::gtk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(AppOrigin, OnlyPagesOfTheAppSchemeAndHost) {
  struct Case {
    const char* uri;
    bool app;
  } cases[] = {
      {"zefra://app/index.html", true},
      {"zefra://app/", true},
      {"zefra://app/sub/page.html?x=1#y", true},
      {"zefra://app", false},
      {"zefra://app@evil.example/index.html", false},
      {"zefra://app.evil.example/index.html", false},
      {"zefra://other/index.html", false},
      {"http://127.0.0.1:8123/", false},
      {"http://app/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_origin(c.uri), c.app) << c.uri;
}

TEST(AppOrigin, UrlOfAnEmbeddedPage) {
  EXPECT_EQ(app_url("index.html"), "zefra://app/index.html");
  EXPECT_EQ(app_url("/index.html"), "zefra://app/index.html");
  EXPECT_TRUE(is_app_origin(app_url("index.html")));
}

TEST(AppOrigin, MimeTypes) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html");
  EXPECT_EQ(mime_type_for("/app.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/blob"), "application/octet-stream");
}

TEST(PageApiScript, DefinesFrozenInvokeOverTheNamedChannel) {
  const std::string script = page_api_script();
  EXPECT_NE(script.find("messageHandlers"), std::string::npos);
  EXPECT_NE(script.find("[\"zefra\"]"), std::string::npos);
  EXPECT_NE(script.find("\"__ZEFRA__\""), std::string::npos);
  EXPECT_NE(script.find("Object.freeze({ invoke: invoke })"), std::string::npos);
}

TEST(ParseInvoke, CommandAndArguments) {
  auto r = parse_invoke(R"({"cmd":"retry_boot","args":{"a":1}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->command, "retry_boot");
  EXPECT_EQ(r->args, json({{"a", 1}}));
  auto no_args = parse_invoke(R"({"cmd":"retry_boot"})");
  ASSERT_TRUE(no_args);
  EXPECT_TRUE(no_args->args.is_null());
}

TEST(ParseInvoke, MalformedMessages) {
  for (const char* m : {"", "not json", "[]", "\"retry_boot\"", R"({"args":null})", R"({"cmd":7})",
                        R"({"cmd":""})"}) {
    auto r = parse_invoke(m);
    ASSERT_FALSE(r) << m;
    EXPECT_EQ(r.error(), "malformed command message") << m;
  }
}

TEST(AnswerInvoke, RefusedPageNeverReachesTheHandler) {
  int calls = 0;
  CommandFn handler = [&](std::string_view, const json&) -> std::optional<json> {
    ++calls;
    return json(nullptr);
  };
  // Both commands that start work: a foreign page may neither retry nor wipe the runtime.
  for (const char* message :
       {R"({"cmd":"retry_boot","args":null})", R"({"cmd":"repair_runtime","args":null})"}) {
    auto r = answer_invoke(false, message, handler);
    ASSERT_FALSE(r) << message;
    EXPECT_EQ(r.error(), "this page may not invoke commands");
  }
  EXPECT_EQ(calls, 0);
}

TEST(AnswerInvoke, HandledUnhandledAndMalformed) {
  std::vector<std::string> seen;
  CommandFn handler = [&](std::string_view command, const json& args) -> std::optional<json> {
    seen.emplace_back(command);
    if (command == "retry_boot") return json(nullptr);
    if (command == "echo") return args;
    return std::nullopt;
  };
  auto retry = answer_invoke(true, R"({"cmd":"retry_boot","args":null})", handler);
  ASSERT_TRUE(retry);
  EXPECT_TRUE(retry->is_null());
  auto echo = answer_invoke(true, R"({"cmd":"echo","args":[1,"x"]})", handler);
  ASSERT_TRUE(echo);
  EXPECT_EQ(*echo, json::parse(R"([1,"x"])"));
  auto unknown = answer_invoke(true, R"({"cmd":"nope","args":null})", handler);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "command nope not found");
  auto bad = answer_invoke(true, "{", handler);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "malformed command message");
  EXPECT_EQ(seen, (std::vector<std::string>{"retry_boot", "echo", "nope"}));
  auto no_handler = answer_invoke(true, R"({"cmd":"retry_boot"})", CommandFn{});
  ASSERT_FALSE(no_handler);
  EXPECT_EQ(no_handler.error(), "command retry_boot not found");
}

TEST(DataDir, XdgDataHomeThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;  // null: an error
  } cases[] = {
      {"/xdg", "/home/u", "/xdg/id.example"},
      {nullptr, "/home/u", "/home/u/.local/share/id.example"},
      {"", "/home/u", "/home/u/.local/share/id.example"},
      {"relative/dir", "/home/u", "/home/u/.local/share/id.example"},
      {"/xdg", nullptr, "/xdg/id.example"},
      {nullptr, nullptr, nullptr},
      {nullptr, "", nullptr},
  };
  for (const auto& c : cases) {
    auto dir = data_dir_for("id.example", c.xdg, c.home);
    if (c.want) {
      ASSERT_TRUE(dir) << dir.error();
      EXPECT_EQ(*dir, fs::path(c.want));
    } else {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error(), "cannot find the data folder: HOME is not set");
    }
  }
}

class ResourceDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("zefra-resdir-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "bin");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(ResourceDirTest, BuildTreeUsesTheExecutablesFolder) {
  EXPECT_EQ(resource_dir_for(root_ / "bin" / "vantle-studio"), root_ / "bin");
}

TEST_F(ResourceDirTest, InstallTreeUsesShareFolderNamedAfterTheExecutable) {
  fs::create_directories(root_ / "share" / "vantle-studio");
  EXPECT_EQ(resource_dir_for(root_ / "bin" / "vantle-studio"), root_ / "share" / "vantle-studio");
  // A plain file of that name is no install tree.
  std::ofstream(root_ / "share" / "other") << "x";
  EXPECT_EQ(resource_dir_for(root_ / "bin" / "other"), root_ / "bin");
}

TEST(CurrentExecutable, IsThisTestBinary) {
  auto exe = current_executable();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(exe->filename(), "test_gtk_shell");
}

}  // namespace
}  // namespace zefra::platform::gtk
