/*
 * Runs the file layer against real files in a scratch root: name checks, lookups that ignore case,
 * kept folder names and file contents, text and log files, and files that get their name only once
 * they are whole. Many tests change the disk behind the back of the code under test and expect the
 * very next call to see it. The two cache suites run once for each way of noticing changes,
 * through process-wide switches that TearDown turns back on. Cache counters also belong to the
 * process, so tests clear the cache or compare differences. Races are provoked with threads, and a
 * crash with a forked child.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/change_watch.h"
#include "platform/files/fd_write.h"
#include "platform/files/file_stamp.h"
#include "platform/files/file_time.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/folder_name_cache.h"
#include "platform/files/kept_file.h"
#include "platform/files/safe_name.h"
#include "platform/files/text_file.h"
#include "platform/files/unique_fd.h"
#include "platform/files/unnamed_file.h"
#include "tests/platform/scratch_root.h"

namespace {
namespace fs = std::filesystem;
using namespace orvel::platform;
using Names = std::vector<std::string>;

// Reads a file that must exist. The check is an EXPECT because a fatal assertion cannot stand in a
// function that returns a value; after a failure the caller goes on with whatever was read.
std::string Content(const fs::path& p) {
  std::string s;
  EXPECT_TRUE(ReadFile(p, s)) << p;
  return s;
}

TEST(SafeName, Table) {
  struct Case {
    // A std::string rather than a C string, so that the case "a\0b" keeps its three bytes. Cut at
    // the null it would be plain "a", which is a good name.
    std::string name;
    bool safe;
    // The greatest length, then whether a leading dash is refused. With {64, false} 64 letters
    // pass and 65 fail; with {255, true} "-rf" fails while "a-b" passes, as only the first
    // character counts. Empty braces take the defaults, under which "-rf" is accepted.
    SafeNameRules rules;
  } cases[] = {
      {"taro", true, {}},
      {"taro.yamada", true, {}},
      {"list-1_x@example.com", true, {}},
      {"\x93\xfa\x96\x7b", true, {}},  // Shift-JIS bytes
      {"...", true, {}},
      {".profile", true, {}},
      {"", false, {}},
      {".", false, {}},
      {"..", false, {}},
      {"a/b", false, {}},
      {"/", false, {}},
      {"a\\b", false, {}},
      {std::string("a\0b", 3), false, {}},
      {"a\nb", false, {}},
      {"a\rb", false, {}},
      {"tab\t", false, {}},
      {"del\x7f", false, {}},
      {"\x1b[31m", false, {}},
      {std::string(64, 'a'), true, {64, false}},
      {std::string(65, 'a'), false, {64, false}},
      {"-rf", true, {}},
      {"-rf", false, {255, true}},
      {"a-b", true, {255, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeName(c.name, c.rules), c.safe) << c.name;
}

// A "?" takes exactly one character, so the pattern of B and ten marks fits B0000000001 but not
// B000000001, which has one digit less. The whole name must match: "*.rcp" refuses "x.rcp.tmp".
// "*.*" also takes a name without a dot.
TEST(FolderLookup, WildcardsIgnoreCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.rcp", "B0000000001.RCP", true},
      {"B??????????.rcp", "b0000000001.RCP", true},
      {"B??????????.rcp", "B000000001.RCP", false},
      {"B??????????.rcp", "B0000000001-R0001.rcp", false},
      {"*.rcp", "x.rcp.tmp", false},
      {"*", "anything", true},
      {"*.*", "no-dot", true},
      {"*-R????.rcp", "B1-R0001.RCP", true},
      {"a*b*c", "aXXbYYbZc", true},
      {"a*b*c", "aXXbYYbZ", false},
      {"", "", true},
      {"", "x", false},
      {"?", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatchNoCase(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
  // Back-tracking stays cheap on hostile patterns.
  EXPECT_FALSE(WildcardMatchNoCase(std::string(50, '*') + "b", std::string(5000, 'a')));
}

TEST(FolderLookup, FindsEntriesWhateverTheirCaseAndListsSorted) {
  orvel::test::ScratchRoot root;
  const fs::path dir = root.path() / "incoming";
  fs::create_directories(dir / "Sub");
  for (const char* n :
       {"B0000000002.RCP", "b0000000001.rcp", "B0000000001.MSG", "_x.rcp", "Effect.DAT", "$LockFile"}) {
    ASSERT_TRUE(PublishFile(dir / n, n));
  }
  // An unpublished temporary is never listed or found.
  AtomicFile pending;
  // Stays open until the test ends, so its temporary lies in the folder during all the lookups and
  // listings below.
  ASSERT_TRUE(pending.Open(dir / "B0000000003.RCP"));

  // The answer is the spelling on disk, not the one asked for, so it can be used to open the file
  // on a file system that distinguishes case.
  EXPECT_EQ(FindEntryNoCase(dir, "effect.dat"), "Effect.DAT");
  EXPECT_EQ(FindEntryNoCase(dir, "Effect.DAT"), "Effect.DAT");
  EXPECT_EQ(FindEntryNoCase(dir, "sub"), "Sub");
  EXPECT_EQ(FindEntryNoCase(dir, "sub", EntryKind::kFiles), std::nullopt);
  EXPECT_EQ(FindEntryNoCase(dir, "effect.dat", EntryKind::kFolders), std::nullopt);
  EXPECT_EQ(FindEntryNoCase(dir, "missing.dat"), std::nullopt);
  EXPECT_EQ(FindEntryNoCase(root.path() / "nope", "x"), std::nullopt);
  // Names that are paths or hold a null are refused even where the system would find something:
  // "Sub/../Effect.DAT" leads back to an existing file, and "Sub\0x" would be cut to the existing
  // "Sub" by a C call.
  const std::vector<std::string> outside_names = {"..", ".", "Sub/../Effect.DAT", "/etc",
                                                  std::string("Sub\0x", 5)};
  for (const auto& outside : outside_names) {
    EXPECT_EQ(FindEntryNoCase(dir, outside), std::nullopt) << outside;
  }
  EXPECT_EQ(PathNoCase(dir, "EFFECT.dat"), dir / "Effect.DAT");
  // With no match the asked spelling is kept, so the result also serves as the path of a file yet
  // to be made.
  EXPECT_EQ(PathNoCase(dir, "New.dat"), dir / "New.dat");

  // Case is folded for the order, so b0000000001 comes before B0000000002; in plain byte order the
  // capital would come first.
  EXPECT_EQ(ListMatching(dir, "*.rcp"), (Names{"b0000000001.rcp", "B0000000002.RCP", "_x.rcp"}));
  EXPECT_EQ(ListMatching(dir, "B??????????.rcp"), (Names{"b0000000001.rcp", "B0000000002.RCP"}));
  EXPECT_EQ(ListFolder(dir), (Names{"$LockFile", "B0000000001.MSG", "b0000000001.rcp", "B0000000002.RCP",
                                    "Effect.DAT", "Sub", "_x.rcp"}));
  EXPECT_EQ(ListFolder(dir, EntryKind::kFolders), Names{"Sub"});
  bool ok = true;
  // An empty list alone cannot tell an empty folder from one that could not be read; the flag
  // does.
  EXPECT_TRUE(ListFolder(root.path() / "nope", EntryKind::kAny, &ok).empty());
  EXPECT_FALSE(ok);
  // The flag is still false from the call before, so this shows that success sets it as well.
  ListFolder(dir, EntryKind::kAny, &ok);
  EXPECT_TRUE(ok);
}

TEST(FolderLookup, OneIndexAnswersAsThePerNameLookups) {
  orvel::test::ScratchRoot root;
  const fs::path dir = root.path() / "incoming";
  fs::create_directories(dir / "Sub");
  // Two entries differ in case alone. "effect.dat" has an exact match, while "EFFECT.DAT" fits
  // both entries equally well, and there the index and the single lookup must choose the same one.
  for (const char* n :
       {"B0000000002.RCP", "b0000000001.rcp", "B0000000001.MSG", "Effect.DAT", "effect.dat"}) {
    ASSERT_TRUE(PublishFile(dir / n, n));
  }
  // The folder is listed here, once; what changes on disk later is not in this listing.
  const FolderIndex index(dir);
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(index.Matching("*.rcp", EntryKind::kFiles), ListMatching(dir, "*.rcp", EntryKind::kFiles));
  EXPECT_EQ(index.Names(), ListFolder(dir));
  const std::vector<std::string> names = {"B0000000001.RCP",
                                          "b0000000001.rcp",
                                          "B0000000002.rcp",
                                          "EFFECT.DAT",
                                          "effect.dat",
                                          "sub",
                                          "missing",
                                          "..",
                                          std::string("Sub\0x", 5)};
  for (const std::string& name : names) {
    for (EntryKind kind : {EntryKind::kAny, EntryKind::kFiles, EntryKind::kFolders}) {
      EXPECT_EQ(index.Find(name, kind), FindEntryNoCase(dir, name, kind)) << name;
    }
    EXPECT_EQ(index.PathOf(name), PathNoCase(dir, name)) << name;
  }
  // Changes after the listing: a name spelled exactly is asked of the file
  // system; an entry that went is never answered from the listing.
  ASSERT_TRUE(PublishFile(dir / "B0000000009.RCP", "new"));
  fs::remove(dir / "b0000000001.rcp");
  // The new file is found because it is asked for in its exact spelling. The next name fits only
  // the listed b0000000001.rcp, which has been removed, so the index has to check that a listed
  // entry still exists before it answers.
  EXPECT_EQ(index.Find("B0000000009.RCP"), "B0000000009.RCP");
  EXPECT_EQ(index.Find("B0000000001.RCP"), std::nullopt);
  EXPECT_FALSE(FolderIndex(root.path() / "nope").ok());
}

// Names are compared by their upper-cased bytes. Where these are equal the plain bytes decide,
// which puts "A" before "a" and gives a fixed order to names that differ only in case.
TEST(FolderLookup, OrderIsUpperCaseByteOrder) {
  Names names = {"b", "_a", "A", "a", "Z", "aa", "1", "~"};
  std::sort(names.begin(), names.end(),
            [](const std::string& x, const std::string& y) { return NameLessNoCase(x, y); });
  // "_" (0x5F) and "~" sort after the letters, as with upper-cased names.
  EXPECT_EQ(names, (Names{"1", "A", "a", "aa", "b", "Z", "_a", "~"}));
}

// The kept names answer as a fresh listing would, right after every kind
// of change (no pause: a change in the tick of the listing must be seen),
// with the folder watched and with the change time alone deciding.
// A new empty file (no flush: these tests are about names only).
bool Touch(const fs::path& path) { return std::ofstream(path).good(); }

// The parameter chooses how a change to a kept folder is noticed: true through a watch, false
// through the folder's change time alone. The switch holds for the whole process, so TearDown
// leaves watches on for the tests that follow.
class FolderNameCacheTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { UseFolderWatchesForTest(GetParam()); }
  void TearDown() override { UseFolderWatchesForTest(true); }
};

TEST_P(FolderNameCacheTest, ChangesAreSeenAtOnce) {
  orvel::test::ScratchRoot root;
  const fs::path dir = root.path() / "box";
  fs::create_directories(dir);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(Touch(dir / ("M" + std::to_string(i) + ".MAI")));

  // Asking before the file exists gives the cache a chance to keep the answer "not there", which
  // the new file must then overturn.
  EXPECT_EQ(FindEntryNoCase(dir, "effect.dat"), std::nullopt);
  ASSERT_TRUE(Touch(dir / "Effect.DAT"));
  EXPECT_EQ(FindEntryNoCase(dir, "effect.dat"), "Effect.DAT");
  // Only the case changes, so the folded name stays the same while the spelling to be returned
  // does not.
  fs::rename(dir / "Effect.DAT", dir / "EFFECT.dat");
  EXPECT_EQ(FindEntryNoCase(dir, "effect.dat"), "EFFECT.dat");
  fs::remove(dir / "EFFECT.dat");
  EXPECT_EQ(FindEntryNoCase(dir, "effect.dat"), std::nullopt);
  EXPECT_EQ(PathNoCase(dir, "effect.dat"), dir / "effect.dat");

  // A file and a folder of one name in turn.
  fs::create_directory(dir / "Inbox");
  // The name alone is not enough to keep: the same folded name is first a folder and then a file,
  // and the kind asked for must follow.
  EXPECT_EQ(FindEntryNoCase(dir, "INBOX", EntryKind::kFolders), "Inbox");
  EXPECT_EQ(FindEntryNoCase(dir, "INBOX", EntryKind::kFiles), std::nullopt);
  fs::remove(dir / "Inbox");
  ASSERT_TRUE(Touch(dir / "inbox"));
  EXPECT_EQ(FindEntryNoCase(dir, "INBOX", EntryKind::kFolders), std::nullopt);
  EXPECT_EQ(FindEntryNoCase(dir, "INBOX", EntryKind::kFiles), "inbox");

  // The folder itself replaced under the same path.
  fs::rename(dir, root.path() / "old");
  // The path is the same but the folder is another one. Names kept by path alone would still
  // answer "inbox" here.
  fs::create_directories(dir);
  EXPECT_EQ(FindEntryNoCase(dir, "INBOX"), std::nullopt);
  ASSERT_TRUE(Touch(dir / "Size.Ctl"));
  EXPECT_EQ(FindEntryNoCase(dir, "size.ctl"), "Size.Ctl");
  // ... and the one renamed away keeps its names under its new path.
  EXPECT_EQ(FindEntryNoCase(root.path() / "old", "INBOX"), "inbox");
  fs::remove_all(dir);
  EXPECT_EQ(FindEntryNoCase(dir, "size.ctl"), std::nullopt);
}

// Filling a watched folder never lists it again; only the change time
// deciding, each change costs a listing at most.
TEST_P(FolderNameCacheTest, NewEntriesDoNotRelistAWatchedFolder) {
  orvel::test::ScratchRoot root;
  const fs::path dir = root.path() / "box";
  fs::create_directories(dir);
  // Starts from an empty cache, so that the counts of watched folders and names below belong to
  // this one folder.
  ForgetFolderNames();
  const std::size_t before = GetFolderNameCacheStats().listings;
  constexpr int kMessages = 200;
  for (int i = 0; i < kMessages; ++i) {
    // Each round asks for a name that is missing and then for the one just made, so both a kept
    // miss and a kept listing have to take in the new entry.
    EXPECT_EQ(FindEntryNoCase(dir, "zeb.ctl"), std::nullopt);
    ASSERT_TRUE(Touch(dir / ("B" + std::to_string(i) + ".MAI")));
    EXPECT_EQ(FindEntryNoCase(dir, "b" + std::to_string(i) + ".mai"), "B" + std::to_string(i) + ".MAI");
  }
  const FolderNameCacheStats after = GetFolderNameCacheStats();
  if (GetParam()) {
    // The first lookup lists the empty folder; the 200 new names must then reach the cache through
    // the watch.
    EXPECT_EQ(after.listings - before, 1u);
    EXPECT_EQ(after.watched, 1u);
    EXPECT_EQ(after.names, static_cast<std::size_t>(kMessages));
  } else {
    // Two lookups for each of the 200 files allow 400 listings at most. Fewer are fine, since a
    // lookup without a change before it may use the kept names.
    EXPECT_LE(after.listings - before, 2u * kMessages);
    EXPECT_EQ(after.watched, 0u);
  }
}

TEST_P(FolderNameCacheTest, KeepsABoundedNumberOfFolders) {
  orvel::test::ScratchRoot root;
  ForgetFolderNames();
  // 300 folders are more than the 256 that may be kept, so some have to be dropped on the way.
  for (int i = 0; i < 300; ++i) {
    const fs::path dir = root.path() / std::to_string(i);
    fs::create_directories(dir);
    EXPECT_EQ(FindEntryNoCase(dir, "x"), std::nullopt);
  }
  EXPECT_LE(GetFolderNameCacheStats().folders, 256u);
  EXPECT_EQ(FindEntryNoCase(root.path(), "X"), std::nullopt);
  // Folder "0" was the first one visited, with "x" missing. Whether it was dropped or is still
  // kept, the new file must be found.
  ASSERT_TRUE(Touch(root.path() / "0" / "X"));
  EXPECT_EQ(FindEntryNoCase(root.path() / "0", "x"), "X");
}

TEST_P(FolderNameCacheTest, ThreadsLookUpWhileAnotherWrites) {
  orvel::test::ScratchRoot root;
  const fs::path dir = root.path() / "box";
  fs::create_directories(dir);
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    // The answers of the readers do not matter. Their lookups keep the shared cache busy, so that
    // one of them may be listing the folder just while a file is made.
    readers.emplace_back([&] {
      while (!done) (void)FindEntryNoCase(dir, "effect.dat");
    });
  }
  for (int i = 0; i < 200; ++i) {
    EXPECT_TRUE(Touch(dir / ("F" + std::to_string(i))));
    // A listing that another thread began before this file was made must not be taken as the
    // present state.
    EXPECT_EQ(FindEntryNoCase(dir, "f" + std::to_string(i)), "F" + std::to_string(i));
  }
  // The readers run until they see this flag, so it must be set before the joins, which would
  // otherwise never return.
  done = true;
  for (auto& r : readers) r.join();
}

INSTANTIATE_TEST_SUITE_P(WatchedAndStatOnly, FolderNameCacheTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           // Gives the two runs readable names in place of an index. GoogleTest
                           // accepts only letters, digits and underscores here.
                           return p.param ? std::string("Watched") : std::string("StatOnly");
                         });

// Waits until the coarse clock has left the tick of the last change of
// every path, so that what is read now can be kept (a change within the
// tick of a read would leave the stamps as they were).
void WaitUntilSettled(const std::vector<fs::path>& paths) {
  // Up to 2000 sleeps of a millisecond, so a clock that stands still ends in a failure and not in
  // a hang.
  for (int i = 0; i < 2000; ++i) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    bool settled = true;
    for (const fs::path& p : paths) {
      struct stat st {};
      // A path that does not exist counts as settled, so callers may also list files that a step
      // has removed.
      if (::stat(p.c_str(), &st) == 0 && !SettledBefore(st, now)) settled = false;
    }
    if (settled) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Leaves only this helper; the failure is recorded, and the calling test goes on.
  FAIL() << "the clock did not move on";
}

// A rule file read through the kept readers: read once while it stays as
// it is, and every change, however it is made, seen by the very next read;
// checked through change marks, and by stamps where no mark can be set.
class KeptFile : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { UseChangeMarksForTest(GetParam()); }
  void TearDown() override { UseChangeMarksForTest(true); }
};

TEST_P(KeptFile, EachChangeIsSeenByTheNextRead) {
  orvel::test::ScratchRoot root;
  const fs::path dir = root.path() / "prog";
  fs::create_directories(dir);
  // Truncating keeps the same file under the name and changes its content, while the rename in
  // replace puts another file there. A reader that watches only one of the two would miss the
  // other.
  auto write_in_place = [](const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
  };
  auto replace = [&](const fs::path& p, const std::string& text) {
    write_in_place(dir / ".new", text);
    fs::rename(dir / ".new", p);
  };
  // The steps build on each other and must stay in this order: after "the exact name removed" the
  // content is "e\r\n" because Rules.DAT from the rename step is still there. The step with the
  // same size writes 6 bytes over 6, so the size gives no hint of the change. For a missing file
  // the content is empty.
  struct Step {
    const char* what;
    std::function<void()> change;
    bool exists;
    std::string content;
  } steps[] = {
      {"missing", [] {}, false, ""},
      {"created in another case", [&] { write_in_place(dir / "Rules.DAT", "a\r\n"); }, true, "a\r\n"},
      {"appended", [&] { std::ofstream(dir / "Rules.DAT", std::ios::app) << "b\r\n"; }, true, "a\r\nb\r\n"},
      {"rewritten in place, same size", [&] { write_in_place(dir / "Rules.DAT", "c\r\nd\r\n"); }, true,
       "c\r\nd\r\n"},
      {"replaced by a rename", [&] { replace(dir / "Rules.DAT", "e\r\n"); }, true, "e\r\n"},
      {"the exact name beside it", [&] { write_in_place(dir / "rules.dat", "f\r\n"); }, true, "f\r\n"},
      {"the exact name removed", [&] { fs::remove(dir / "rules.dat"); }, true, "e\r\n"},
      {"removed", [&] { fs::remove(dir / "Rules.DAT"); }, false, ""},
      {"the folder replaced",
       [&] {
         fs::rename(dir, root.path() / "old");
         fs::create_directories(dir);
         write_in_place(dir / "rules.dat", "g\r\n");
       },
       true, "g\r\n"},
  };
  // Drops what earlier tests have kept, so that the first step really starts from nothing.
  ForgetKeptFiles();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // A failed read has to clear the string: the steps without a file expect it empty, and "stale"
    // would show that it was left alone.
    std::string content = "stale";
    EXPECT_EQ(ReadKeptFile(dir, "rules.dat", content), step.exists);
    EXPECT_EQ(content, step.content);
    // Once the change lies in an earlier tick, the file is read once and
    // then served as kept, until the next step changes it.
    WaitUntilSettled({dir, dir / "rules.dat", dir / "Rules.DAT"});
    // This read may still go to the disk and lets the content be kept. The counter is taken after
    // it, so the reads that follow must all be served without opening the file.
    EXPECT_EQ(ReadKeptFile(dir, "rules.dat", content), step.exists);
    const std::size_t reads = KeptFileReads();
    for (int i = 0; i < 3; ++i) {
      // Asks by whole path and in a case that fits neither spelling on disk, and must still reach
      // the same kept file.
      EXPECT_EQ(ReadKeptFile(dir / "RULES.dat", content), step.exists);
      EXPECT_EQ(content, step.content);
    }
    Names lines;
    EXPECT_EQ(ReadKeptTextLines(dir, "Rules.dat", lines), step.exists);
    EXPECT_EQ(lines, SplitLines(step.content));
    // Three reads of the content and one of its lines have left the counter where it was.
    EXPECT_EQ(KeptFileReads(), reads);
  }
}

INSTANTIATE_TEST_SUITE_P(MarkedAndStamped, KeptFile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("Marked") : std::string("Stamped");
                         });

// A line ends at the line feed, and one carriage return before it goes too: "a\r\r\n" keeps one of
// its two. Elsewhere a carriage return is content. A last line without an end still counts, so
// empty text has no lines while "\n" has one empty line.
TEST(TextFile, ReadersAcceptBothLineEnds) {
  struct Case {
    std::string text;
    Names lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\r\n", {"a\r"}},
      {"mid\rcr\n", {"mid\rcr"}},
      {"", {}},
      {"\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;

  orvel::test::ScratchRoot root;
  ASSERT_TRUE(WriteTextFile(root.path() / "rules.dat", {"one", "two"}, LineEnd::kCrLf));
  EXPECT_EQ(Content(root.path() / "rules.dat"), "one\r\ntwo\r\n");
  ASSERT_TRUE(WriteTextFile(root.path() / "x.log", {"one"}, LineEnd::kLf));
  EXPECT_EQ(Content(root.path() / "x.log"), "one\n");
  Names lines;
  ASSERT_TRUE(ReadTextLines(root.path() / "rules.dat", lines));
  EXPECT_EQ(lines, (Names{"one", "two"}));
  // The vector still holds the two lines read before, so this also shows that a failed read
  // empties it.
  EXPECT_FALSE(ReadTextLines(root.path() / "missing", lines));
  EXPECT_TRUE(lines.empty());
}

TEST(TextFile, ConcurrentLogAppendsKeepWholeLines) {
  orvel::test::ScratchRoot root;
  const fs::path log = root.path() / "receivelog.log";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop goes on changing it while the thread runs; the log path
    // outlives the joins and can be shared by reference.
    threads.emplace_back([&, t] {
      // Each thread writes a letter of its own, so a line mixed from two writers shows a second
      // letter even if its length is right.
      const std::string line(300, static_cast<char>('a' + t));
      for (int i = 0; i < 200; ++i) ASSERT_TRUE(AppendLogLine(log, line));
    });
  }
  for (auto& t : threads) t.join();
  Names lines;
  ASSERT_TRUE(ReadTextLines(log, lines));
  // Four threads with 200 lines each.
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& l : lines) {
    ASSERT_EQ(l.size(), 300u);
    EXPECT_EQ(l.find_first_not_of(l[0]), std::string::npos);
  }
}

// Writers run their writes side by side while the log is moved away
// again and again: every line lands whole, in the file that had the name
// at that moment or in the one moved away, and none is lost.
TEST(TextFile, LogAppendsDuringRotationsLoseNoLine) {
  orvel::test::ScratchRoot root;
  const fs::path log = root.path() / "receivelog.log";
  std::atomic<int> writing{4};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const std::string line(300, static_cast<char>('a' + t));
      for (int i = 0; i < 300; ++i) EXPECT_TRUE(AppendLogLine(log, line));
      --writing;
    });
  }
  int rotations = 0;
  while (writing > 0) {
    std::error_code ec;
    // Fails as long as no writer has made the log anew since the last rename. The number then
    // stays, so each file moved away gets a name of its own and none replaces an earlier one.
    fs::rename(log, root.path() / ("rotated-" + std::to_string(rotations) + ".log"), ec);
    if (!ec) ++rotations;
    std::this_thread::yield();
  }
  for (auto& t : threads) t.join();
  std::size_t total = 0;
  // Counts the lines of the current log and of the files moved away together, so the scratch root
  // may hold no other files.
  for (const auto& entry : fs::directory_iterator(root.path())) {
    Names lines;
    ASSERT_TRUE(ReadTextLines(entry.path(), lines));
    for (const auto& l : lines) {
      ASSERT_EQ(l.size(), 300u);
      EXPECT_EQ(l.find_first_not_of(l[0]), std::string::npos);
    }
    total += lines.size();
  }
  // Four threads with 300 lines each; a smaller sum means a line was lost, a larger one that a
  // line was written twice.
  EXPECT_EQ(total, 1200u);
}

TEST(AtomicFile, NoOverwriteFailsOnExistingTarget) {
  orvel::test::ScratchRoot root;
  const fs::path target = root.path() / "B0000000001.RCP";
  // The last argument forbids replacing an existing file; left out, as for "third" below, the
  // target is replaced.
  ASSERT_TRUE(PublishFile(target, "first", false));
  EXPECT_FALSE(PublishFile(target, "second", false));
  // Callers can tell a taken name from other failures by errno, so removing the temporary must not
  // change it.
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Content(target), "first");
  EXPECT_EQ(ListFolder(root.path()), Names{"B0000000001.RCP"}) << "temporary removed";
  ASSERT_TRUE(PublishFile(target, "third"));
  EXPECT_EQ(Content(target), "third");

  // The same through a rename of an existing file.
  ASSERT_TRUE(PublishFile(root.path() / "B.$CP", "claimed"));
  // A refused rename must leave its source in place: the next rename still needs it.
  EXPECT_FALSE(RenameNoReplace(root.path() / "B.$CP", target));
  EXPECT_EQ(Content(target), "third");
  EXPECT_TRUE(RenameNoReplace(root.path() / "B.$CP", root.path() / "C.RCP"));
  EXPECT_FALSE(fs::exists(root.path() / "B.$CP"));
  EXPECT_EQ(Content(root.path() / "C.RCP"), "claimed");
}

TEST(AtomicFile, CopiesNeverReplaceAndMayKeepTheTime) {
  orvel::test::ScratchRoot root;
  const fs::path from = root.path() / "from";
  ASSERT_TRUE(PublishFile(from, std::string(200000, 'c')));
  // The first entry is the access time, left as it is by UTIME_OMIT; the second sets the
  // modification time far in the past, so a kept time cannot be confused with the time of the
  // copy.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
  ASSERT_TRUE(CopyFileNoReplace(from, root.path() / "kept", true));
  ASSERT_TRUE(CopyFileNoReplace(from, root.path() / "now"));
  EXPECT_EQ(Content(root.path() / "kept"), std::string(200000, 'c'));
  struct stat kept {
  }, now{};
  ::stat((root.path() / "kept").c_str(), &kept);
  ::stat((root.path() / "now").c_str(), &now);
  EXPECT_EQ(kept.st_mtime, 1000000000);
  EXPECT_NE(now.st_mtime, 1000000000);
  // An existing target stays; a link as the source is not followed.
  EXPECT_FALSE(CopyFileNoReplace(root.path() / "now", root.path() / "kept"));
  EXPECT_EQ(errno, EEXIST);
  fs::create_symlink(from, root.path() / "link");
  EXPECT_FALSE(CopyFileNoReplace(root.path() / "link", root.path() / "via-link"));
  // Besides the refused copy through the link, this shows that the failed copies left no partial
  // file behind.
  EXPECT_EQ(ListFolder(root.path()), (Names{"from", "kept", "link", "now"}));

  // A file whose name is known only once it is written.
  AtomicFile late;
  ASSERT_TRUE(late.Open(root.path() / "placeholder"));
  ASSERT_TRUE(late.Write("late"));
  // The target changes after the content is written, and Commit must use the new one; the first
  // name serves only to open the temporary.
  late.SetTarget(root.path() / "late");
  ASSERT_TRUE(late.Commit(false));
  EXPECT_EQ(Content(root.path() / "late"), "late");
  EXPECT_FALSE(fs::exists(root.path() / "placeholder"));
}

// A file made without a name is never seen before it is whole, is gone
// when it is dropped unnamed, and never takes the name of a file already
// there.
TEST(UnnamedFile, NamedOnlyWhenWholeAndNeverOverAnotherFile) {
  orvel::test::ScratchRoot root;
  {
    UnnamedFile dropped;
    ASSERT_TRUE(dropped.Create(root.path()));
    // The block ends without Publish, so closing the descriptor has to make the content vanish.
    ASSERT_TRUE(WriteAll(dropped.fd(), "partial"));
    EXPECT_EQ(ListFolder(root.path()), Names{}) << "no entry while it is written";
  }
  EXPECT_TRUE(fs::is_empty(root.path())) << "nothing left of a file never named";

  UnnamedFile first;
  ASSERT_TRUE(first.Create(root.path()));
  ASSERT_TRUE(WriteAll(first.fd(), "first"));
  ASSERT_TRUE(first.Publish(root.path() / "B0000000001.MSG"));
  EXPECT_EQ(Content(root.path() / "B0000000001.MSG"), "first");

  UnnamedFile second;
  ASSERT_TRUE(second.Create(root.path()));
  ASSERT_TRUE(WriteAll(second.fd(), "second"));
  // Publishing onto a taken name must fail and not replace, and the second file must leave no
  // entry of its own.
  EXPECT_FALSE(second.Publish(root.path() / "B0000000001.MSG"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Content(root.path() / "B0000000001.MSG"), "first");
  EXPECT_EQ(ListFolder(root.path()), Names{"B0000000001.MSG"});
  EXPECT_FALSE(UnnamedFile().Create(root.path() / "missing"));
}

TEST(AtomicFile, TemporaryIsNeverSeenUnderTheFinalName) {
  orvel::test::ScratchRoot root;
  const fs::path target = root.path() / "msg";
  {
    AtomicFile f;
    ASSERT_TRUE(f.Open(target));
    ASSERT_TRUE(f.Write("partial"));
    EXPECT_FALSE(fs::exists(target));
    // The temporary lies in the folder of its target because a rename replaces a file in one step
    // only within one file system.
    EXPECT_EQ(f.temp_path().parent_path(), root.path());
    EXPECT_TRUE(f.temp_path().filename().string().starts_with(kTempPrefix));
  }  // dropped without Commit
  EXPECT_TRUE(fs::is_empty(root.path())) << "abandoned temporary removed";

  // A reader racing a writer sees one whole version or the other.
  const std::string a(100000, 'a'), b(150000, 'b');
  // The first version must be in place before the reader starts, because Content expects the file
  // to exist on each read.
  ASSERT_TRUE(PublishFile(target, a));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 100; ++i) PublishFile(target, (i % 2) ? a : b);
    done = true;
  });
  int reads = 0;
  // The second condition makes sure of at least one read, even if the writer is done before this
  // loop begins.
  while (!done.load() || reads == 0) {
    const std::string seen = Content(target);
    ASSERT_TRUE(seen == a || seen == b) << "size " << seen.size();
    ++reads;
  }
  writer.join();
}

TEST(AtomicFile, CrashBeforeCommitLeavesOldFile) {
  orvel::test::ScratchRoot root;
  const fs::path target = root.path() / "B0000000001.RCP";
  ASSERT_TRUE(PublishFile(target, "old envelope\r\n"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves by _exit so that it does not run the clean-up it shares with the parent's
  // test program. Status 3 means that the temporary could not be written, 4 that the crash point
  // did not fire; the parent expects neither, but an end by signal.
  if (child == 0) {
    ::setenv("ORVEL_CRASH_POINT", "before-commit", 1);
    AtomicFile f;
    if (!f.Open(target) || !f.Write("new envel")) _exit(3);
    CrashPoint("before-commit");
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(Content(target), "old envelope\r\n");
  // The dead writer's temporary stays, but no listing shows it.
  EXPECT_EQ(ListFolder(root.path()), Names{"B0000000001.RCP"});

  // The clean-up after the crash takes the dead writer's temporary and
  // leaves the one a live writer is still writing.
  AtomicFile live;
  ASSERT_TRUE(live.Open(root.path() / "B0000000002.RCP"));
  ASSERT_TRUE(live.Write("being written"));
  // One temporary goes, that of the dead child. The second call finds nothing more, and the Commit
  // after it works only because the live one was left alone.
  EXPECT_EQ(RemoveAbandonedTemporaries(root.path()), 1);
  EXPECT_EQ(RemoveAbandonedTemporaries(root.path()), 0);
  ASSERT_TRUE(live.Commit());
  EXPECT_EQ(Content(root.path() / "B0000000002.RCP"), "being written");
  Names left;
  // Walks the folder directly because ListFolder hides temporaries, and a leftover would go
  // unnoticed.
  for (const auto& e : fs::directory_iterator(root.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (Names{"B0000000001.RCP", "B0000000002.RCP"}));
}

TEST(AtomicFile, TemporariesAreExclusiveAndKeepTheMode) {
  orvel::test::ScratchRoot root;
  fs::path t1, t2;
  const int fd1 = CreateExclusiveTemp(root.path(), t1);
  const int fd2 = CreateExclusiveTemp(root.path(), t2);
  ASSERT_GE(fd1, 0);
  ASSERT_GE(fd2, 0);
  EXPECT_NE(t1, t2);
  ::close(fd1);
  ::close(fd2);
  EXPECT_EQ(CreateExclusiveTemp(root.path() / "missing", t1), -1);

  // The mask belongs to the process, so it is fixed for this check and put back at once. Under 022
  // a file made with 0666 would come out as 0644, readable by others; the 0600 asked for must
  // hold.
  const mode_t old = ::umask(022);
  ASSERT_TRUE(PublishFile(root.path() / "secret.dat", "pw", true, 0600));
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((root.path() / "secret.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A name that exists, also as a link planted to a file elsewhere, is passed
// over and nothing is written through the link; when every name is taken
// the caller learns it from EEXIST.
TEST(AtomicFile, ExclusiveFilePassesOverTakenNames) {
  orvel::test::ScratchRoot root;
  ASSERT_TRUE(PublishFile(root.path() / "taken", "x"));
  // The link points to a file that does not exist. An open that followed it would create
  // "elsewhere", which is checked below.
  ASSERT_EQ(::symlink((root.path() / "elsewhere").c_str(), (root.path() / "planted").c_str()), 0);
  const std::vector<std::string> names = {"taken", "planted", "free"};
  std::size_t next = 0;
  const auto name_of = [&] { return root.path() / names[next++ % names.size()]; };
  fs::path created;
  // Each try asks name_of for another name. Three tries reach "free" as the last; the two tries
  // further down end at "planted" and so fail.
  const int fd = CreateExclusiveFile(name_of, 3, created, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(created, root.path() / "free");
  EXPECT_FALSE(fs::exists(root.path() / "elsewhere"));

  next = 0;
  EXPECT_EQ(CreateExclusiveFile(name_of, 2, created, 0600), -1);
  EXPECT_EQ(errno, EEXIST);
}

// Moving an owner hands the descriptor over: it is closed once, by the last
// owner, and Release gives it up without closing.
TEST(UniqueFdTest, ClosesOnceByTheLastOwner) {
  // F_GETFD changes nothing and fails on a closed descriptor. The answer holds only as long as no
  // other open has taken the same number.
  const auto open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd first(raw);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    // The moved-from owner must hold nothing: if it still had the number, this would close the
    // file under its new owner.
    first.Reset();
    EXPECT_TRUE(open(raw));
    UniqueFd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), raw);
  }
  EXPECT_FALSE(open(raw));

  raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd owner(raw);
    EXPECT_EQ(owner.Release(), raw);
  }
  EXPECT_TRUE(open(raw));
  // Takes the released number back so that the test closes it in the end.
  UniqueFd last(raw);
  EXPECT_TRUE(last.Close());
  EXPECT_FALSE(open(raw));
}

// File times count units of 100 ns from a start 11644473600 seconds before the Unix epoch: (0 +
// 11644473600) * 10000000 = 116444736000000000, and the second case is that start itself.
TEST(FileTime, ConvertsBothWays) {
  struct Case {
    std::int64_t unix_seconds;
    std::uint64_t file_time;
  } cases[] = {
      {0, 116444736000000000ULL},
      {-11644473600LL, 0},
      {1700000000, 133444736000000000ULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnixToFileTime(c.unix_seconds), c.file_time);
    EXPECT_EQ(FileTimeToUnix(c.file_time), c.unix_seconds);
  }
  // One second is 10000000 units and 999999999 ns are 9999999 whole ones, so the rest is cut off
  // and not rounded up. Going back drops the fraction and gives 1 again.
  EXPECT_EQ(UnixToFileTime(1, 999999999), 116444736019999999ULL);
  EXPECT_EQ(FileTimeToUnix(116444736019999999ULL), 1);
  const std::uint64_t now = FileTimeNow();
  // The two clocks are read one after the other, so a few seconds of difference are allowed.
  EXPECT_NEAR(static_cast<double>(FileTimeToUnix(now)), static_cast<double>(std::time(nullptr)), 5);
}

}  // namespace
