#include <gtest/gtest.h>

#include "shell/lifecycle.h"
#include "support/fake_app.h"
#include "support/scratch.h"

namespace zefra {
namespace {

using testing::make_fake_app;

platform::CommandHandler handler() {
  return make_command_handler([](const BootContext&) { ADD_FAILURE() << "no boot run here"; });
}

TEST(DesktopCommands, OpenDataFolderMakesItAndShowsIt) {
  testing::TempDir tmp;
  const auto data = tmp / "share" / "app.id";
  auto app = make_fake_app();
  app->set_data_dir(data);
  const auto answer = handler()(app->handle(), "open_data_folder", nlohmann::json(nullptr));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null()) << answer->dump();
  EXPECT_TRUE(std::filesystem::is_directory(data));
  EXPECT_EQ(app->desktop_calls(), std::vector<std::string>{"open " + data.string()});

  // What the desktop says goes back to the page.
  app->fail_desktop_calls("no application for folders");
  EXPECT_EQ(handler()(app->handle(), "open_data_folder", nullptr),
            (nlohmann::json{{"error", "no application for folders"}}));
  app->set_data_dir(std::unexpected(std::string("HOME is not set")));
  EXPECT_EQ(handler()(app->handle(), "open_data_folder", nullptr),
            (nlohmann::json{{"error", "HOME is not set"}}));
  EXPECT_EQ(app->desktop_calls().size(), 2u);
}

}  // namespace
}  // namespace zefra
