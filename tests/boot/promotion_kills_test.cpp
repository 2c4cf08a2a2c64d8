// A launch after a kill at each point of a promotion or a rollback: the data folder as the
// kill left it, then a whole boot run. Every one must reach "Ready" with the newest build
// that is there, and must not lose the build to roll back to.
#include "boot/boot_engine.h"
#include "boot_world.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;

enum class Build { None, Pending, Active, Previous };

struct KillPoint {
  const char* name;
  // Which build sits in each slot (and in the folder set aside) when the launch begins.
  Build pending, active, previous, aside;
  // The build whose backend must serve at the end, and the one left to roll back to.
  const char* serves;
  Build previous_after;
};

class PromotionKilled : public BootWorld, public ::testing::WithParamInterface<KillPoint> {
 public:
  // Builds P (9.0.0, newest), A (3.0.0), V (2.0.0), each recording its start in its own file.
  void put(Build which, const fs::path& slot) {
    switch (which) {
      case Build::None:
        break;
      case Build::Pending:
        make_build(slot, listening("P.json"), version_of(which));
        break;
      case Build::Active:
        make_build(slot, listening("A.json"), version_of(which));
        break;
      case Build::Previous:
        make_build(slot, listening("V.json"), version_of(which));
        break;
    }
  }
  static std::string version_of(Build which) {
    switch (which) {
      case Build::Pending:
        return "9.0.0";
      case Build::Active:
        return "3.0.0";
      case Build::Previous:
        return "2.0.0";
      case Build::None:
        break;
    }
    return "";
  }
  std::string recorded_start() {
    for (const char* name : {"P", "A", "V", "packaged"}) {
      if (!record(std::string(name) + ".json").is_null()) return name;
    }
    return "none";
  }
};

TEST_P(PromotionKilled, NextLaunchReachesReady) {
  const KillPoint& k = GetParam();
  make_build(packaged, listening("packaged.json"), "1.0.0");
  make_ready_runtime();
  put(k.pending, data / "studio_override_pending");
  put(k.active, data / "studio_override");
  put(k.previous, data / "studio_override_prev");
  put(k.aside, data / "studio_override_prev.old-4242-0");

  run_boot(boot_context(*app, state), boot_settings);

  ASSERT_FALSE(app->events().empty());
  EXPECT_EQ(app->events().back()["message"], "Ready") << app->events().back().dump();
  EXPECT_EQ(recorded_start(), k.serves);
  // The build left to roll back to, told apart by its version.
  std::ifstream version(data / "studio_override_prev" / "backend" / "version.py");
  std::string text((std::istreambuf_iterator<char>(version)), {});
  EXPECT_EQ(text, "STUDIO_VERSION = \"" + version_of(k.previous_after) + "\"\n");
  EXPECT_FALSE(fs::exists(data / "studio_override_prev.old-4242-0"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PromotionKilled,
    ::testing::Values(
        // Promotion of P over A with V as the previous build.
        KillPoint{"BeforeThePromotion", Build::Pending, Build::Active, Build::Previous, Build::None,
                  "P", Build::Active},
        KillPoint{"AfterSettingThePreviousAside", Build::Pending, Build::Active, Build::None,
                  Build::Previous, "P", Build::Active},
        KillPoint{"AfterActiveBecamePrevious", Build::Pending, Build::None, Build::Active,
                  Build::Previous, "P", Build::Active},
        KillPoint{"AfterPendingBecameActive", Build::None, Build::Pending, Build::Active,
                  Build::Previous, "P", Build::Active},
        // Rollback of a failed A to V: the failed build renamed away, V not yet moved in.
        KillPoint{"RollbackAfterSettingTheFailedBuildAside", Build::None, Build::None,
                  Build::Previous, Build::Active, "packaged", Build::Previous}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zefra::testing
