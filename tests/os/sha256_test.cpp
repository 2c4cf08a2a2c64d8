#include "os/sha256.h"

#include <gtest/gtest.h>

#include "common/fs_util.h"
#include "support/scratch.h"

namespace zefra::os {
namespace {

TEST(Sha256File, MatchesTheStandardTestVectors) {
  testing::TempDir tmp;
  struct Case {
    std::string content, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // Longer than one read: the digest runs over several updates.
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file(tmp / "f", c.content));
    EXPECT_EQ(sha256_file_hex(tmp / "f"), c.hex) << c.content.size() << " bytes";
  }
}

TEST(Sha256File, NamesTheSystemErrorOfAMissingFile) {
  testing::TempDir tmp;
  const auto missing = sha256_file_hex(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zefra::os
