// Change marks: a mark fails at the next check after any change of what it
// is about, whoever made it, and holds through changes of anything else;
// the kept readers built on them read a rule file again only when it
// changed, not when other files come and go beside it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/change_watch.h"
#include "platform/files/file_stamp.h"
#include "platform/files/folder_name_cache.h"
#include "platform/files/kept_file.h"
#include "platform/files/text_file.h"
#include "tests/platform/scratch_root.h"

namespace {
namespace fs = std::filesystem;
using namespace orvel::platform;

void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(ChangeMarks, EachKindFailsOnlyOnItsOwnChanges) {
  orvel::test::ScratchRoot root;
  const fs::path dir = root.path() / "box";
  // change, then which marks fail: names of the folder, the link of
  // "zeb.ctl", the link and content of "zeb.ctl"
  struct Case {
    const char* what;
    std::function<void()> change;
    bool names, link, entry;
  } cases[] = {
      // Each step starts from what the one before left.
      {"nothing", [] {}, false, false, false},
      {"another file created", [&] { Write(dir / "B0000000001.MSG", "m"); }, true, false, false},
      {"another file written", [&] { std::ofstream(dir / "other", std::ios::app) << "x"; }, false, false,
       false},
      {"another file removed", [&] { fs::remove(dir / "other"); }, true, false, false},
      {"the entry created in another case", [&] { Write(dir / "ZEB.CTL", "a"); }, true, true, true},
      {"the entry written in place", [&] { std::ofstream(dir / "ZEB.CTL", std::ios::app) << "b"; }, false,
       false, true},
      {"the entry's mode changed", [&] { fs::permissions(dir / "ZEB.CTL", fs::perms::owner_read); }, false,
       false, true},
      {"the entry replaced by a rename",
       [&] {
         Write(dir / ".new", "c");
         fs::rename(dir / ".new", dir / "ZEB.CTL");
       },
       true, true, true},
      {"the entry removed", [&] { fs::remove(dir / "ZEB.CTL"); }, true, true, true},
      {"the folder moved away", [&] { fs::rename(dir, root.path() / "gone"); }, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(dir);
    Write(dir / "other", "o");
    const auto names = MarkFolderNames(dir);
    const auto link = MarkEntryLink(dir, "zeb.ctl");
    const auto entry = MarkEntry(dir, "zeb.ctl");
    ASSERT_TRUE(names && link && entry) << "no watch could be set here";
    EXPECT_TRUE(MarksHold({*names, *link, *entry}));
    c.change();
    EXPECT_EQ(MarkHolds(*names), !c.names);
    EXPECT_EQ(MarkHolds(*link), !c.link);
    EXPECT_EQ(MarkHolds(*entry), !c.entry);
  }
}

TEST(ChangeMarks, NoMarkIsGivenWhileTheyAreOff) {
  orvel::test::ScratchRoot root;
  UseChangeMarksForTest(false);
  EXPECT_FALSE(MarkFolderNames(root.path()));
  UseChangeMarksForTest(true);
  EXPECT_TRUE(MarkFolderNames(root.path()));
}

// The point of marking one entry: a mailbox folder that gains a message
// with each delivery does not make its rule files be read again.
TEST(ChangeMarks, AKeptFileIsNotReadAgainWhenOtherFilesComeAndGo) {
  orvel::test::ScratchRoot root;
  const fs::path box = root.path() / "box";
  fs::create_directories(box);
  Write(box / "zeb.ctl", "[autoforward]\r\n");
  ForgetKeptFiles();
  std::string content;
  std::string missing;
  ASSERT_TRUE(ReadKeptFile(box, "zeb.ctl", content));
  EXPECT_FALSE(ReadKeptFile(box, "size.ctl", missing));
  const std::size_t reads = KeptFileReads();
  for (int i = 0; i < 20; ++i) {
    Write(box / ("B000000000" + std::to_string(i) + ".MSG"), "message");
    ASSERT_TRUE(ReadKeptFile(box, "zeb.ctl", content));
    EXPECT_FALSE(ReadKeptFile(box, "size.ctl", missing));
  }
  EXPECT_EQ(KeptFileReads(), reads);
  Write(box / "SIZE.CTL", "1\r\n");
  EXPECT_TRUE(ReadKeptFile(box, "size.ctl", missing));
  EXPECT_EQ(missing, "1\r\n");
}

// Folders shared with another machine: its changes raise no event here,
// so while they are shared marks taken before fail, no mark is given,
// nothing is kept (a rule file is read for every ask) and a folder's names
// are listed for every look-up.
TEST(ChangeMarks, FoldersSharedWithAnotherMachineAreReadEveryTime) {
  orvel::test::ScratchRoot root;
  const fs::path box = root.path() / "box";
  fs::create_directories(box);
  Write(box / "zeb.ctl", "[autoforward]\r\n");
  ForgetKeptFiles();
  ForgetFolderNames();
  std::string content;
  const auto ask = [&] {
    EXPECT_TRUE(ReadKeptFile(box, "zeb.ctl", content));
    EXPECT_EQ(FolderNamesNoCase(box, "ZEB.CTL").size(), 1u);
  };
  ask();
  const std::size_t reads = KeptFileReads();
  const std::size_t listings = GetFolderNameCacheStats().listings;
  const auto before = MarkFolderNames(box);
  ASSERT_TRUE(before) << "no watch could be set here";
  ask();
  EXPECT_EQ(KeptFileReads(), reads);
  EXPECT_EQ(GetFolderNameCacheStats().listings, listings);

  SetSharedWithOtherMachine(true);
  EXPECT_FALSE(MarkHolds(*before));
  EXPECT_FALSE(MarkFolderNames(box));
  Write(box / "zeb.ctl", "[autoforward]\r\nto=a@b.test\r\n");
  ask();
  EXPECT_EQ(content, "[autoforward]\r\nto=a@b.test\r\n");
  ask();
  EXPECT_EQ(KeptFileReads(), reads);  // read, never kept
  EXPECT_EQ(GetFolderNameCacheStats().listings, listings + 2);

  SetSharedWithOtherMachine(false);
  ask();
  EXPECT_EQ(KeptFileReads(), reads + 1);
  ask();
  EXPECT_EQ(KeptFileReads(), reads + 1);
  EXPECT_TRUE(MarkFolderNames(box));
}

// A child of fork() shares the parent's inotify instance: if it read the
// queued events, the parent would never see them and keep stale bytes.
TEST(ChangeMarks, AForkedChildTakesNoEventOfItsParent) {
  orvel::test::ScratchRoot root;
  const fs::path file = root.path() / "rules.dat";
  Write(file, "old");
  ForgetKeptFiles();
  std::string content;
  ASSERT_TRUE(ReadKeptFile(file, content));
  ASSERT_TRUE(ReadKeptFile(file, content));  // now served as kept
  Write(file, "new");                        // its events wait in the queue
  const pid_t child = ::fork();
  if (child == 0) {
    std::string seen;
    const bool ok = ReadKeptFile(file, seen) && seen == "new";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(ReadKeptFile(file, content));
  EXPECT_EQ(content, "new");
}

// Threads that change a folder and check their marks at once: each check
// sees the change its thread made just before it, also while other checks
// are reading the events of the folder.
TEST(ChangeMarks, AChangeMadeBeforeACheckFailsItWhileOtherThreadsDrainEvents) {
  orvel::test::ScratchRoot root;
  const fs::path folder = root.path() / "busy";
  fs::create_directories(folder);
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::vector<int> held(kThreads, 0);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string name = "f" + std::to_string(t) + "-" + std::to_string(i);
        const auto mark = MarkEntryLink(folder, name);
        if (!mark) continue;
        std::ofstream(folder / name) << "x";
        if (MarkHolds(*mark)) ++held[t];
        fs::remove(folder / name);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(held[t], 0) << "thread " << t;
}

}  // namespace
