// Finding the packaged build, judging build folders and choosing the build to run.
#include "studio/studio_dirs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "support/fake_app.h"
#include "temp_tree.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using testing::BuildShape;
using testing::make_build;
using testing::put_file;
using testing::TempDir;

// Each test lays builds out in a fresh temporary tree, calls one of the folder functions and
// compares the path, error or verdict it gives. The tests cover three stages in turn: finding a
// build among candidate folders, judging whether one folder is complete, and choosing between the
// packaged build and an override in the data folder. Most checks are table rows, whose struct
// holds the layout and the expected outcome, and whose name becomes the test's suffix. Accepting a
// candidate needs only its two folders, while a valid build also needs its files.
constexpr std::string_view kNotFound =
    "Bundled backend/frontend resources were not found inside the application package.";

// ---- resolve_studio_resources -------------------------------------------------------------

// What sits in one candidate folder.
enum class Content {
  Build,          // backend/ and frontend/ with their files
  FoldersOnly,    // empty backend/ and frontend/ folders
  BackendOnly,    // backend/ with server.py, no frontend/
  BackendIsFile,  // backend is a regular file, frontend/ a folder
  FrontendLink,   // backend/ folder, frontend a symbolic link to a folder elsewhere
};

void lay_out(const fs::path& dir, Content content) {
  // There is no default label, so a compiler can warn when a new enumerator has no layout here.
  switch (content) {
    case Content::Build: make_build(dir); break;
    case Content::FoldersOnly:
      fs::create_directories(dir / "backend");
      fs::create_directories(dir / "frontend");
      break;
    case Content::BackendOnly: put_file(dir / "backend" / "server.py", ""); break;
    case Content::BackendIsFile:
      put_file(dir / "backend", "");
      fs::create_directories(dir / "frontend");
      break;
    case Content::FrontendLink: {
      // This also creates the candidate folder itself, which the link below needs as its parent.
      fs::create_directories(dir / "backend");
      // The target sits beside the candidate, so pkg/resources links to pkg/resources-frontend.
      // The path is absolute because the root is; a relative target would be looked up from the
      // link's own folder.
      const fs::path elsewhere = dir.parent_path() / (dir.filename().string() + "-frontend");
      fs::create_directories(elsewhere);
      fs::create_directory_symlink(elsewhere, dir / "frontend");
      break;
    }
  }
}

// Layout under the test root: "pkg" is the resource folder R; the current folder is
// "top/cwd", reached through the symbolic link "via" -> root, so cwd/../.. is the root,
// cwd/.. is "top" and the third fallback is "top/cwd/resources". Fallback results must come
// back canonical (without "via" and ".."); package results exactly as joined.
struct ResourcesCase {
  // Used as the test suffix, so it must be unique in the table and hold only letters, digits and
  // underscores.
  std::string name;
  // An empty string stands for the root itself.
  std::vector<std::pair<std::string, Content>> folders;  // relative to the root
  // When false, the lookup gets nullopt instead of the pkg path, so a build under pkg must not be
  // found.
  bool report_resource_dir;
  // nullopt means the lookup must fail with kNotFound; an empty string means the root is the
  // answer.
  std::optional<std::string> expected;  // "pkg/..." joined as given, else canonical
};

// GoogleTest finds this through the parameter's namespace, so it must stay beside the struct. It
// makes failures show the case name rather than the raw bytes of the object.
void PrintTo(const ResourcesCase& c, std::ostream* os) { *os << c.name; }

class ResolveResources : public ::testing::TestWithParam<ResourcesCase> {};

TEST_P(ResolveResources, FindsTheFirstAcceptedCandidate) {
  const ResourcesCase& c = GetParam();
  TempDir tmp;
  // The temporary folder may itself lie behind a symbolic link, so it is resolved first. Otherwise
  // the canonical fallback results would not equal the paths built from root.
  const fs::path root = fs::canonical(tmp.path()) / "root";
  // pkg and top/cwd exist in every case, even when a row puts nothing in them, so a rejected
  // candidate is rejected for its content.
  fs::create_directories(root / "pkg");
  fs::create_directories(root / "top" / "cwd");
  fs::create_directory_symlink(root, tmp.path() / "via");
  for (const auto& [rel, content] : c.folders) lay_out(root / rel, content);

  const fs::path resource_dir = tmp.path() / "via" / "pkg";
  const fs::path cwd = tmp.path() / "via" / "top" / "cwd";
  auto found = resolve_studio_resources_from(
      c.report_resource_dir ? std::optional(resource_dir) : std::nullopt, cwd);

  if (!c.expected) {
    // The value is read only when the assertion fails, which is exactly when there is one.
    ASSERT_FALSE(found.has_value()) << *found;
    EXPECT_EQ(found.error(), kNotFound);
    return;
  }
  ASSERT_TRUE(found.has_value()) << found.error();
  if (c.expected->starts_with("pkg")) {
    // Path equality compares text, so a result that had been resolved to root/pkg would fail here
    // even though it is the same folder.
    EXPECT_EQ(*found, tmp.path() / "via" / *c.expected);
  } else {
    // Joining an empty string would add a trailing slash, and "root/" does not equal "root", so
    // that case compares with root directly.
    EXPECT_EQ(*found, c.expected->empty() ? root : root / *c.expected);
  }
}

// The candidates in order are pkg/resources, pkg, the root, top and top/cwd/resources. In
// RejectedFallbacksAreSkipped, pkg is empty, the root has a file named backend and top has no
// frontend, so the last candidate wins although its two folders are empty.
INSTANTIATE_TEST_SUITE_P(
    Candidates, ResolveResources,
    ::testing::Values(
        ResourcesCase{"ResourcesSubfolderWinsOverPackageFolder",
                      {{"pkg/resources", Content::Build}, {"pkg", Content::Build}}, true,
                      "pkg/resources"},
        ResourcesCase{"PackageFolderWhenResourcesLacksFrontend",
                      {{"pkg/resources", Content::BackendOnly}, {"pkg", Content::Build}}, true,
                      "pkg"},
        ResourcesCase{"OnlyFoldersAreTested",
                      {{"pkg/resources", Content::FoldersOnly}}, true, "pkg/resources"},
        ResourcesCase{"BackendAsRegularFileIsRejected",
                      {{"pkg/resources", Content::BackendIsFile}, {"pkg", Content::Build}}, true,
                      "pkg"},
        ResourcesCase{"FolderLinksAreFollowed",
                      {{"pkg/resources", Content::FrontendLink}}, true, "pkg/resources"},
        ResourcesCase{"ParentOfCurrentBeatsItsResourcesAndIsCanonical",
                      {{"top", Content::Build}, {"top/cwd/resources", Content::Build}}, true,
                      "top"},
        ResourcesCase{"GrandparentOfCurrentComesFirst",
                      {{"", Content::Build}, {"top", Content::Build}}, true, ""},
        ResourcesCase{"ResourcesOfCurrentIsTheLastCandidate",
                      {{"top/cwd/resources", Content::Build}}, true, "top/cwd/resources"},
        ResourcesCase{"NoResourceFolderFallsBackToCurrent",
                      {{"pkg/resources", Content::Build}, {"top", Content::Build}}, false,
                      "top"},
        ResourcesCase{"RejectedFallbacksAreSkipped",
                      {{"", Content::BackendIsFile}, {"top", Content::BackendOnly},
                       {"top/cwd/resources", Content::FoldersOnly}},
                      true, "top/cwd/resources"},
        ResourcesCase{"NothingAcceptedFails",
                      {{"pkg/resources", Content::BackendOnly}, {"top", Content::BackendIsFile}},
                      true, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Restores the process's current folder when the test ends.
class ScopedCwd {
 public:
  // The old folder is saved in the initializer, before the body changes it. The current folder
  // belongs to the whole process, so other threads would see the change too.
  explicit ScopedCwd(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() {
    // The error code overload keeps a failed restore from throwing, since an exception leaving a
    // destructor ends the process.
    std::error_code ec;
    fs::current_path(saved_, ec);
  }

 private:
  fs::path saved_;
};

TEST(ResolveStudioResources, AsksTheShellForTheResourceFolder) {
  TempDir tmp;
  make_build(tmp.path() / "resources");
  auto app = testing::make_fake_app();
  app->set_resource_dir(tmp.path());
  auto found = resolve_studio_resources(app->folders().resources);
  ASSERT_TRUE(found.has_value()) << found.error();
  // A package result is the reported folder joined with "resources", so the temporary path is
  // compared without resolving it.
  EXPECT_EQ(*found, tmp.path() / "resources");
}

TEST(ResolveStudioResources, UnreportedResourceFolderUsesTheCurrentFolder) {
  TempDir tmp;
  // Two levels deep, so that cwd/../.. is the temporary folder and no candidate lies outside this
  // test's tree. That folder and "a" hold no build, which leaves a/b/resources.
  const fs::path cwd = tmp.path() / "a" / "b";
  fs::create_directories(cwd);
  make_build(cwd / "resources");
  // Declared after tmp and so destroyed before it: the process leaves the temporary tree before
  // tmp is cleaned up.
  ScopedCwd in(cwd);
  auto app = testing::make_fake_app();
  // An error in place of a path must lead to the fallbacks, not be passed on as the result.
  app->set_resource_dir(std::unexpected(std::string("no package")));
  auto found = resolve_studio_resources(app->folders().resources);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(*found, fs::canonical(cwd / "resources"));
}

// ---- is_valid_studio_dir ------------------------------------------------------------------

struct ValidCase {
  std::string name;
  // Receives a path that does not exist yet; doing nothing leaves the build folder absent.
  std::function<void(const fs::path&)> make;
  bool valid;
};

void PrintTo(const ValidCase& c, std::ostream* os) { *os << c.name; }

class ValidStudioDir : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidStudioDir, NeedsBothFilesAsRegularFiles) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "build";
  GetParam().make(dir);
  EXPECT_EQ(is_valid_studio_dir(dir), GetParam().valid);
}

// Links are judged by what they point to: the linked index passes because its target is a regular
// file, while the dangling server link fails.
INSTANTIATE_TEST_SUITE_P(
    Builds, ValidStudioDir,
    ::testing::Values(
        ValidCase{"Complete", [](const fs::path& d) { make_build(d); }, true},
        ValidCase{"MissingServer", [](const fs::path& d) { make_build(d, BuildShape().without_server()); },
                  false},
        ValidCase{"MissingIndex", [](const fs::path& d) { make_build(d, BuildShape().without_index()); },
                  false},
        ValidCase{"ServerIsAFolder",
                  [](const fs::path& d) {
                    // The server file is left out first so that its name is free for the folder.
                    make_build(d, BuildShape().without_server());
                    fs::create_directories(d / "backend" / "server.py");
                  },
                  false},
        ValidCase{"IndexLinkedToAFile",
                  [](const fs::path& d) {
                    make_build(d, BuildShape().without_index());
                    put_file(d.parent_path() / "page.html", "<p>");
                    fs::create_symlink(d.parent_path() / "page.html", d / "frontend" / "index.html");
                  },
                  true},
        ValidCase{"DanglingServerLink",
                  [](const fs::path& d) {
                    make_build(d, BuildShape().without_server());
                    fs::create_symlink(d / "nowhere.py", d / "backend" / "server.py");
                  },
                  false},
        ValidCase{"BackendIsAFile",
                  [](const fs::path& d) {
                    make_build(d);
                    // The folder has to go before a regular file can take its name.
                    fs::remove_all(d / "backend");
                    put_file(d / "backend", "");
                  },
                  false},
        ValidCase{"NoFolder", [](const fs::path&) {}, false}),
    [](const auto& info) { return info.param.name; });

// ---- resolve_active_studio_dir ------------------------------------------------------------

std::string version_line(std::string_view v) {
  return "STUDIO_VERSION = \"" + std::string(v) + "\"\n";
}

struct ChoiceCase {
  std::string name;
  std::optional<BuildShape> override_build;  // nullopt: no override folder
  std::optional<std::string> packaged_version;       // nullopt: no version file
  bool chooses_override;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ActiveStudioDir : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ActiveStudioDir, PrefersAUsableOverrideThatIsNotOlder) {
  const ChoiceCase& c = GetParam();
  TempDir tmp;
  const fs::path packaged = tmp.path() / "packaged";
  const fs::path data = tmp.path() / "data";
  // The packaged build is always complete; only its version file may be absent.
  make_build(packaged, BuildShape().with_version_file(
                            c.packaged_version ? std::optional(version_line(*c.packaged_version))
                                               : std::nullopt));
  if (c.override_build) make_build(data / "studio_override", *c.override_build);
  // Makes sure the data folder exists even when there is no override; it does nothing if the line
  // above already created it.
  fs::create_directories(data);

  EXPECT_EQ(resolve_active_studio_dir(packaged, data),
            c.chooses_override ? data / "studio_override" : packaged);
}

// With nullopt this is still a complete override, just without a version file, unlike a case that
// has no override at all.
BuildShape override_at(std::optional<std::string> version) {
  return BuildShape().with_version_file(version ? std::optional(version_line(*version)) : std::nullopt);
}

// Ties go to the override. 1.10.0 beats 1.9.9 because 10 is greater than 9 as a number, though it
// sorts lower as text. An override at 0.9.0 loses to a packaged build with no version file, which
// counts as 1.0.0. The 9.0.0 override would win on version, so only its missing index rules it
// out.
INSTANTIATE_TEST_SUITE_P(
    Choices, ActiveStudioDir,
    ::testing::Values(
        ChoiceCase{"NoOverride", std::nullopt, "1.0.0", false},
        ChoiceCase{"BothWithoutVersionFile", override_at(std::nullopt), std::nullopt, true},
        ChoiceCase{"OlderOverride", override_at("2.9.9"), "3.0.0", false},
        ChoiceCase{"EqualVersions", override_at("3.0.0"), "3.0.0", true},
        ChoiceCase{"NewerPatch", override_at("3.0.1"), "3.0.0", true},
        ChoiceCase{"NumbersNotText", override_at("1.10.0"), "1.9.9", true},
        ChoiceCase{"UnreadablePackagedCountsAsOneZeroZero", override_at("0.9.0"), std::nullopt,
                   false},
        ChoiceCase{"OverrideWithoutIndexIgnored",
                   BuildShape().without_index().with_version_file(version_line("9.0.0")),
                   "1.0.0", false}),
    [](const auto& info) { return info.param.name; });

TEST(ActiveStudioDir, ReadsVersionsAfreshOnEveryCall) {
  TempDir tmp;
  const fs::path packaged = tmp.path() / "packaged";
  const fs::path data = tmp.path() / "data";
  make_build(packaged, BuildShape().with_version_file(version_line("2.0.0")));
  make_build(data / "studio_override", BuildShape().with_version_file(version_line("2.0.0")));
  EXPECT_EQ(resolve_active_studio_dir(packaged, data), data / "studio_override");
  // The packaged build moves from a tie at 2.0.0 to 2.0.1, so the answer flips. A version
  // remembered from the first call would still pick the override.
  put_file(packaged / "backend" / "version.py", version_line("2.0.1"));
  EXPECT_EQ(resolve_active_studio_dir(packaged, data), packaged);
}

// Neither folder exists, yet the packaged path comes back unchanged and without an error, so
// getting a path is no proof that a build is there.
TEST(ActiveStudioDir, MissingPackagedBuildIsNotValidated) {
  TempDir tmp;
  const fs::path packaged = tmp.path() / "absent";
  EXPECT_EQ(resolve_active_studio_dir(packaged, tmp.path() / "data"), packaged);
}

}  // namespace
}  // namespace zefra
