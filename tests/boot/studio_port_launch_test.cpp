// The studio's port from launch to launch: the same one every time, another for a launch only
// while another program holds it, and that other one for good after three launches.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "backend/studio_port.h"
#include "boot/boot_engine.h"
#include "boot_world.h"
#include "os/ephemeral_ports.h"
#include "os/posix_calls.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;

/// This test program listening on 127.0.0.1:port, as another program would.
class PortHolder {
 public:
  explicit PortHolder(std::uint16_t port) : fd_(os::cloexec_socket(AF_INET, SOCK_STREAM)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // As servers bind: the connections of the backend stopped just before, lingering in
    // TIME_WAIT, do not keep it from the port.
    const int one = 1;
    (void)::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bound_ = ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
             ::listen(fd_.get(), 16) == 0;
  }
  bool bound() const { return bound_; }

 private:
  os::UniqueFd fd_;
  bool bound_ = false;
};

class StudioPortLaunches : public BootWorld {
 public:
  void SetUp() override {
    BootWorld::SetUp();
    make_build(packaged, listening("backend.json"));
    make_ready_runtime();
  }
  void TearDown() override {
    state.shutting_down->store(true);
    BootWorld::TearDown();
    std::this_thread::sleep_for(2 * boot_settings.timings.supervisor_poll);
  }

  /// One launch to Ready (the backend of the one before stopped, as at the shell's exit), and
  /// the port its backend got; 0 when it did not reach Ready.
  std::uint16_t launch() {
    state.child->take_and_stop();
    app = make_fake_app();
    app->set_resource_dir(app_root);
    app->set_data_dir(data);
    run_boot(boot_context(*app, state), boot_settings);
    const std::string url = final_url();
    const std::string prefix = "http://127.0.0.1:";
    if (!url.starts_with(prefix)) return 0;
    return static_cast<std::uint16_t>(std::stoi(url.substr(prefix.size())));
  }

  bool logged_containing(const std::string& part) {
    for (const auto& l : app->logs()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(StudioPortLaunches, EveryLaunchGetsTheSamePortOutsideTheEphemeralRange) {
  const std::uint16_t first = launch();
  ASSERT_NE(first, 0);
  EXPECT_EQ(port_of(record("backend.json")), std::to_string(first));
  EXPECT_GE(first, boot_settings.first_studio_port);
  const auto range = os::ephemeral_port_range();
  ASSERT_TRUE(range.has_value());
  EXPECT_FALSE(range->contains(first));
  EXPECT_EQ(read_port_memory(data), (PortMemory{first, 0}));

  EXPECT_EQ(launch(), first);
  EXPECT_EQ(launch(), first);
  EXPECT_FALSE(logged_containing("is taken by"));
}

TEST_F(StudioPortLaunches, AHeldPortMovesOneLaunchAndTheStudioComesBack) {
  const std::uint16_t own = launch();
  ASSERT_NE(own, 0);
  std::uint16_t elsewhere = 0;
  {
    state.child->take_and_stop();
    PortHolder holder(own);
    ASSERT_TRUE(holder.bound());
    elsewhere = launch();
    ASSERT_NE(elsewhere, 0);
    EXPECT_NE(elsewhere, own);
    EXPECT_TRUE(logged_containing("Port " + std::to_string(own) + " is taken by "));
    EXPECT_TRUE(logged_containing("starting the backend on port " + std::to_string(elsewhere)));
    EXPECT_TRUE(logged_containing("keeps port " + std::to_string(own) + " for its next launch"));
    EXPECT_EQ(read_port_memory(data), (PortMemory{own, 1}));
    state.child->take_and_stop();
  }
  // The holder is gone: the studio is back on its own port, and the count starts over.
  EXPECT_EQ(launch(), own);
  EXPECT_EQ(read_port_memory(data), (PortMemory{own, 0}));
}

TEST_F(StudioPortLaunches, APortHeldThreeLaunchesInARowIsGivenUp) {
  const std::uint16_t own = launch();
  ASSERT_NE(own, 0);
  state.child->take_and_stop();
  PortHolder holder(own);
  ASSERT_TRUE(holder.bound());
  std::vector<std::uint16_t> got;
  for (int i = 0; i < settings::kPortTakenLaunchesBeforeMove; ++i) got.push_back(launch());
  // Every taken launch lands on the same stand-in port, which then becomes the studio's.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_NE(got[0], own);
  EXPECT_EQ(got[1], got[0]);
  EXPECT_EQ(got[2], got[0]);
  EXPECT_TRUE(logged_containing("Port " + std::to_string(own) + " was taken at 3 launches in a row"));
  EXPECT_EQ(read_port_memory(data), (PortMemory{got[0], 0}));
  EXPECT_EQ(launch(), got[0]);
}

/// The value of `name` in the environment a recorded backend had.
std::string env_value(const nlohmann::json& rec, const std::string& name) {
  for (const auto& entry : rec.at("env")) {
    const std::string text = entry.get<std::string>();
    if (text.starts_with(name + "=")) return text.substr(name.size() + 1);
  }
  return {};
}

TEST_F(StudioPortLaunches, EveryStartGetsANewSecretThatTheWindowGetsToo) {
  const std::uint16_t port = launch();
  ASSERT_NE(port, 0);
  const std::string first = env_value(record("backend.json"), "ZEFRA_SESSION_SECRET");
  ASSERT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_EQ(app->studio_secrets(),
            (std::vector<std::pair<std::string, std::string>>{{url, first}}));

  ASSERT_EQ(launch(), port);
  const std::string second = env_value(record("backend.json"), "ZEFRA_SESSION_SECRET");
  EXPECT_EQ(second.size(), 64u);
  EXPECT_NE(second, first);
  EXPECT_EQ(app->studio_secrets(),
            (std::vector<std::pair<std::string, std::string>>{{url, second}}));
}

}  // namespace
}  // namespace zefra::testing
