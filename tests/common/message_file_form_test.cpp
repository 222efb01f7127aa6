#include "common/mailbox/message_file_form.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {
namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

MessageForm FormOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return MessageForm::kUnreadable;
  return MessageFileForm(path.string(), st);
}

TEST(MessageFileForm, PlainScrambledAndUnreadable) {
  test::ScratchRoot root;
  const fs::path plain = root.path() / "B1.MSG", scrambled = root.path() / "B2.MSG",
                 empty = root.path() / "B3.MSG";
  Write(plain, "Subject: x\r\n\r\nbody\r\n");
  Write(scrambled, std::string("\xFF\x20") + "4142");
  Write(empty, "");
  for (int pass = 0; pass < 2; ++pass) {  // read, then remembered
    EXPECT_EQ(FormOf(plain), MessageForm::kPlain);
    EXPECT_EQ(FormOf(scrambled), MessageForm::kScrambled);
    EXPECT_EQ(FormOf(empty), MessageForm::kPlain);
  }
  struct stat st {};
  ASSERT_EQ(::lstat(plain.c_str(), &st), 0);
  fs::remove(plain);
  EXPECT_EQ(MessageFileForm((root.path() / "B9.MSG").string(), st), MessageForm::kUnreadable);
}

// A file rewritten in place at once (same name, same size, maybe the same
// clock tick) is never answered from what was remembered before.
TEST(MessageFileForm, RewrittenFileIsReadAgain) {
  test::ScratchRoot root;
  const fs::path file = root.path() / "B1.MSG";
  for (int i = 0; i < 20; ++i) {
    Write(file, "ab12");
    EXPECT_EQ(FormOf(file), MessageForm::kPlain);
    Write(file, std::string("\xFF\x20") + "41");
    EXPECT_EQ(FormOf(file), MessageForm::kScrambled);
  }
  // Replaced by another file under the name.
  Write(root.path() / "new", "ab12");
  fs::rename(root.path() / "new", file);
  EXPECT_EQ(FormOf(file), MessageForm::kPlain);
}

}  // namespace
}  // namespace orvel::common
