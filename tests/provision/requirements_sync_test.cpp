#include "provision/requirements_sync.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "provision_env.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using testing::call;

class RequirementsSync : public testing::ProvisionTest {
 protected:
  fs::path studio, interpreter, record, reqs;
  testing::ScopedEnv no_torch_backend{"UV_TORCH_BACKEND", std::nullopt};
  void SetUp() override {
    ProvisionTest::SetUp();
    studio = tmp / "studio";
    reqs = studio / "requirements.txt";
    record = data / ".installed_reqs.txt";
    interpreter = data / ".venv/bin/python";
    fs::create_directories(studio);
    fs::create_directories(interpreter.parent_path());
    fs::create_symlink(ZEFRA_TEST_PYTHON, interpreter);
  }
  void sync() {
    sync_requirements_if_needed(*app->reporter(), runtime, interpreter, studio, data,
                                server->url("/no/uv.tar.gz"), limits);
  }
  /// The installs uv was asked for (its quick `--version` check left out).
  std::vector<std::string> uv_calls() const {
    std::vector<std::string> out;
    for (auto& line : lines_of(runtime / "calls.log")) {
      if (line != "--version|") out.push_back(std::move(line));
    }
    return out;
  }
};

TEST_F(RequirementsSync, InstallsOnlyWhenTheTrimmedTextDiffers) {
  struct Case {
    const char* name;
    std::optional<std::string> reqs, record;  // nothing: the file is absent
    bool installs;
  } cases[] = {
      {"equal but a trailing line feed", "fastapi\nuvicorn", "fastapi\nuvicorn\n", false},
      {"equal but leading blank lines", "\n\n  fastapi\n", "fastapi\n", false},
      {"unicode blanks around",
       "\xc2\xa0"
       "fastapi\xe3\x80\x80",
       "fastapi", false},
      {"line endings inside differ", "fastapi\r\nuvicorn\r\n", "fastapi\nuvicorn\n", true},
      {"only a comment changed", "# v2\nfastapi\n", "# v1\nfastapi\n", true},
      {"no record yet", "fastapi\n", std::nullopt, true},
      {"record not UTF-8", "fastapi\n", "fastapi\xff\n", true},
      {"no requirements file", std::nullopt, "fastapi\n", false},
      {"requirements not UTF-8", "fastapi\xff\n", "fastapi\n", false},
  };
  for (const auto& c : cases) {
    fs::remove_all(runtime);
    install_fake_uv(runtime);
    fs::remove(reqs);
    fs::remove(record);
    if (c.reqs) {
      ASSERT_TRUE(write_file(reqs, *c.reqs));
    }
    if (c.record) {
      ASSERT_TRUE(write_file(record, *c.record));
    }
    sync();
    if (c.installs) {
      EXPECT_EQ(uv_calls(),
                (std::vector<std::string>{call({"pip", "install", "--python", interpreter.string(),
                                                "--torch-backend", "auto", "--compile-bytecode",
                                                "-r", reqs.string()})}))
          << c.name;
      // The record holds the file exactly as read, surrounding white space and all.
      EXPECT_EQ(read_file(record), *c.reqs) << c.name;
    } else {
      EXPECT_TRUE(uv_calls().empty()) << c.name;
      if (c.record) {
        EXPECT_EQ(read_file(record), *c.record) << c.name;
      }
    }
  }
  EXPECT_TRUE(app->events().empty() || !app->logs().empty());
  EXPECT_EQ(steps(), std::vector<int>{});
}

TEST_F(RequirementsSync, FailuresLeaveTheRecordAlone) {
  ASSERT_TRUE(write_file(reqs, "fastapi==2\n"));
  ASSERT_TRUE(write_file(record, "fastapi==1\n"));

  // The install fails: its output is in the log, the record stays.
  install_fake_uv(runtime);
  ASSERT_TRUE(write_file(runtime / "FAKE_UV_FAIL_PIP", ""));
  sync();
  EXPECT_EQ(uv_calls().size(), 1u);  // the install
  EXPECT_EQ(read_file(record), "fastapi==1\n");
  bool logged = false;
  for (const auto& l : app->logs()) logged |= l.starts_with("error: ");
  EXPECT_TRUE(logged);

  // No uv anywhere and the download fails: nothing is installed, nothing is reported but
  // the download step.
  fs::remove_all(runtime);
  app = testing::make_fake_app();
  sync();
  EXPECT_EQ(steps(), std::vector<int>{12});
  EXPECT_EQ(read_file(record), "fastapi==1\n");
  for (const auto& e : app->events()) EXPECT_TRUE(e["error"].is_null());
}

TEST_F(RequirementsSync, RecordThatCannotBeWrittenIsInstalledAgainNextTime) {
  ASSERT_TRUE(write_file(reqs, "fastapi\n"));
  fs::create_directories(record);
  install_fake_uv(runtime);
  sync();
  sync();
  EXPECT_EQ(uv_calls().size(), 2u);  // the install, twice
}

TEST_F(RequirementsSync, RequirementsThatAreNoRegularFileCountAsAbsent) {
  // A FIFO would block the read (and uv) for ever, a device would never end; either is
  // treated like a missing file: no install, the record untouched. The sync runs on a thread
  // with a deadline so that a regression fails here instead of hanging.
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(reqs.c_str(), 0600), 0); }},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", reqs); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(runtime);
    install_fake_uv(runtime);
    fs::remove(reqs);
    ASSERT_TRUE(write_file(record, "fastapi\n"));
    c.make();
    auto done = std::make_shared<std::promise<void>>();
    std::thread([this, done] {
      sync();
      done->set_value();
    }).detach();
    const bool finished =
        done->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finished) {
      // Release a reader stuck on the FIFO so the thread can end before the folder goes.
      const int fd = ::open(reqs.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    ASSERT_TRUE(finished) << c.name << ": the sync hung";
    EXPECT_TRUE(uv_calls().empty()) << c.name;
    EXPECT_EQ(read_file(record), "fastapi\n") << c.name;
  }
}

}  // namespace
}  // namespace zefra
