#include <gtest/gtest.h>

#include "common/fs_util.h"
#include "common/settings.h"

#include "shell/lifecycle.h"
#include "support/fake_app.h"
#include "support/scratch.h"

namespace zefra {
namespace {

using testing::make_fake_app;

/// The shell's command handler with the folders `app` holds now.
window::CommandHandler handler(testing::FakeApp& app) {
  BootState state;
  state.folders = app.folders();
  return make_command_handler([](const BootContext&) { ADD_FAILURE() << "no boot run here"; },
                              state);
}

TEST(DesktopCommands, OpenDataFolderMakesItAndShowsIt) {
  testing::TempDir tmp;
  const auto data = tmp / "share" / "app.id";
  auto app = make_fake_app();
  app->set_data_dir(data);
  const auto answer = handler(*app)(app->handle(), "open_data_folder", nlohmann::json(nullptr));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null()) << answer->dump();
  EXPECT_TRUE(std::filesystem::is_directory(data));
  EXPECT_EQ(app->desktop_calls(), std::vector<std::string>{"open " + data.string()});

  // What the desktop says goes back to the page.
  app->fail_desktop_calls("no application for folders");
  EXPECT_EQ(handler(*app)(app->handle(), "open_data_folder", nullptr),
            (nlohmann::json{{"error", "no application for folders"}}));
  app->set_data_dir(std::unexpected(std::string("HOME is not set")));
  EXPECT_EQ(handler(*app)(app->handle(), "open_data_folder", nullptr),
            (nlohmann::json{{"error", "HOME is not set"}}));
  EXPECT_EQ(app->desktop_calls().size(), 2u);
}

TEST(DesktopCommands, OpenLogsFolderShowsTheLogsFolderOfTheDataFolder) {
  testing::TempDir tmp;
  const auto data = tmp / "share" / "app.id";
  const auto logs = data / std::string(settings::kLogsDir);
  auto app = make_fake_app();
  app->set_data_dir(data);

  // Made with the data folder around it when neither exists yet.
  const auto answer = handler(*app)(app->handle(), "open_logs_folder", nlohmann::json(nullptr));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null()) << answer->dump();
  EXPECT_TRUE(std::filesystem::is_directory(logs));
  EXPECT_EQ(app->desktop_calls(), std::vector<std::string>{"open " + logs.string()});

  // A logs folder with logs in it is shown as it is.
  ASSERT_TRUE(write_file(logs / "shell.log", "kept\n"));
  EXPECT_EQ(handler(*app)(app->handle(), "open_logs_folder", nullptr), nlohmann::json(nullptr));
  EXPECT_EQ(read_file(logs / "shell.log").value_or("unreadable"), "kept\n");

  // A file where the folder should be: the page hears why, the desktop is not asked.
  const auto blocked = tmp / "blocked";
  ASSERT_TRUE(write_file(blocked, "not a folder"));
  app->set_data_dir(blocked);
  const auto refused = handler(*app)(app->handle(), "open_logs_folder", nullptr);
  ASSERT_TRUE(refused && refused->contains("error")) << (refused ? refused->dump() : "nullopt");
  EXPECT_EQ(app->desktop_calls().size(), 2u);

  app->set_data_dir(data);
  app->fail_desktop_calls("no application for folders");
  EXPECT_EQ(handler(*app)(app->handle(), "open_logs_folder", nullptr),
            (nlohmann::json{{"error", "no application for folders"}}));
}

}  // namespace
}  // namespace zefra
