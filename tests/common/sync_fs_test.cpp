#include "common/sync_fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/durable_write.h"
#include "common/fs_util.h"
#include "support/scratch.h"

namespace zefra {
namespace {

TEST(SyncFs, FlushesTheFileSystemOfAnOpenFile) {
  testing::TempDir tmp;
  ASSERT_TRUE(write_file(tmp / "f", "x"));
  const int fd = ::open((tmp / "f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sync_file_system(fd), 0) << os_error_text(errno);
  ::close(fd);
  EXPECT_TRUE(sync_filesystem_of(tmp.path()));
  const auto missing = sync_filesystem_of(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().value(), ENOENT);
}

}  // namespace
}  // namespace zefra
