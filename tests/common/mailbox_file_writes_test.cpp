// Every writer of a mailbox file reports a write that did not happen, and
// leaves no part of it: the old file stays as it was and no temporary is
// left beside it. A table of the owners' writers against the ways a write
// fails: a file where the mailbox folder should be, a read-only folder (for
// a caller that is not root, which writes anyway), and a full file system
// (a small tmpfs, which only root can mount).
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "common/accounts/password_file.h"
#include "common/mailbox/mailbox_control.h"
#include "common/mailbox/mailbox_markers.h"
#include "common/mailbox/mailbox_move.h"
#include "common/mailbox/mailbox_size.h"
#include "common/mailbox/permit_file.h"
#include "common/mailbox/use_time.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

namespace fs = std::filesystem;

struct Writer {
  const char* file;  // the file it writes in the mailbox folder
  std::function<bool(const std::string& folder)> write;
};

std::vector<Writer> Writers() {
  MailboxControl reply;
  reply.state = ControlState::kReply;
  reply.subject = "Away";
  UseTimeWeek week;
  week[1] = {true, "09:00", "17:00"};
  const PasswordFileNames names = {"apop.dat", "apop.dat"};
  return {
      {"zeb.ctl", [reply](const std::string& f) { return WriteMailboxControl(reply, ControlFilePath(f)); }},
      {"send.txt",
       [](const std::string& f) {
         return WriteForwardList(f, {"a@x.test", "b@x.test"});
       }},
      {"$offpop3", [](const std::string& f) { return SetMailboxMarker(f, "$offpop3", true); }},
      {"$shared",
       [](const std::string& f) {
         return WriteSharedFolderFile(f, {"team", true});
       }},
      {"size.ctl", [](const std::string& f) { return WriteMailBoxLimit(f, 5000); }},
      {"usetime.dat",
       [week](const std::string& f) { return WriteUseTimeFile(fs::path(f) / "usetime.dat", &week); }},
      {"apop.dat", [names](const std::string& f) { return WriteMailboxPasswords(f, names, "Secret-1"); }},
      {"sender.dat",
       [](const std::string& f) { return CreatePermitFile(fs::path(f) / "sender.dat", "'*\r\n"); }},
  };
}

// Every entry below `folder` with its bytes ("" for folders).
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    std::string bytes;
    if (e.is_regular_file()) platform::ReadFile(e.path(), bytes);
    out[fs::relative(e.path(), folder).string()] = bytes;
  }
  return out;
}

class MailboxFileWritesTest : public ::testing::Test {
 protected:
  test::ScratchRoot root_;
};

TEST_F(MailboxFileWritesTest, AFileWhereTheFolderShouldBe) {
  const fs::path box = root_.path() / "kim";
  ASSERT_TRUE(platform::PublishFile(box, "not a folder"));
  for (const Writer& w : Writers()) {
    EXPECT_FALSE(w.write(box.string() + "/")) << w.file;
    std::string bytes;
    ASSERT_TRUE(platform::ReadFile(box, bytes));
    EXPECT_EQ(bytes, "not a folder") << w.file;
  }
  // The move of a mailbox into a folder that is a file moves nothing.
  const fs::path old_box = root_.path() / "old";
  fs::create_directories(old_box);
  ASSERT_TRUE(platform::PublishFile(old_box / "B1.MSG", "mail"));
  EXPECT_FALSE(MoveMailboxEntries(old_box.string() + "/", box.string() + "/", true));
  EXPECT_EQ(Tree(old_box), (std::map<std::string, std::string>{{"B1.MSG", "mail"}}));
}

TEST_F(MailboxFileWritesTest, AReadOnlyFolder) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root writes into a read-only folder; the full file system stands for it";
  const fs::path box = root_.path() / "kim";
  fs::create_directories(box);
  for (const Writer& w : Writers()) ASSERT_TRUE(w.write(box.string() + "/")) << w.file;
  ASSERT_TRUE(platform::PublishFile(box / "zeb.ctl", "old\r\n"));
  const auto before = Tree(box);
  fs::permissions(box, fs::perms::owner_read | fs::perms::owner_exec);
  for (const Writer& w : Writers()) {
    // sender.dat and the marker exist already: they are not written again.
    if (std::string_view(w.file) == "sender.dat" || std::string_view(w.file) == "$offpop3") continue;
    EXPECT_FALSE(w.write(box.string() + "/")) << w.file;
  }
  EXPECT_FALSE(SetMailboxMarker(box.string() + "/", "$offpop3", false));
  EXPECT_FALSE(WriteMailBoxLimit(box, 0));
  fs::permissions(box, fs::perms::owner_all);
  EXPECT_EQ(Tree(box), before);
}

// A tmpfs with neither a free block nor a free inode left.
class FullFileSystem {
 public:
  explicit FullFileSystem(const fs::path& at) : at_(at) {
    fs::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64") == 0;
  }
  ~FullFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  [[nodiscard]] bool mounted() const { return mounted_; }
  void Fill() const {
    {
      std::ofstream big(at_ / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      for (int i = 0; i < 64 && big; ++i) big << block;
    }
    for (int i = 0; i < 200; ++i) {
      std::ofstream empty(at_ / ("f" + std::to_string(i)));
      if (!empty) break;
    }
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST_F(MailboxFileWritesTest, AFullFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting the small tmpfs needs root";
  const FullFileSystem full(root_.path() / "full");
  ASSERT_TRUE(full.mounted());
  const fs::path box = root_.path() / "full" / "kim";
  fs::create_directories(box);
  // Every file there already, in a form the writers would change.
  for (const Writer& w : Writers()) {
    if (std::string_view(w.file) != "sender.dat" && std::string_view(w.file) != "$offpop3")
      ASSERT_TRUE(platform::PublishFile(box / w.file, "old\r\n")) << w.file;
  }
  full.Fill();
  const auto before = Tree(box);
  for (const Writer& w : Writers()) EXPECT_FALSE(w.write(box.string() + "/")) << w.file;
  EXPECT_EQ(Tree(box), before);
}

}  // namespace
}  // namespace orvel::common
