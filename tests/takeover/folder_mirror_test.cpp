// The folder mirror on real folders: the difference lists, the delete and
// copy passes, times kept, and the cases where the target must stay as it
// is.
#include "takeover/folder_mirror.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/files/text_file.h"

namespace orvel::takeover {
namespace {

namespace fs = std::filesystem;

// Runs the mirror on real files in a fresh temporary root and checks both the target and the
// tables left in the program folder. A test fills source_ and target_ with Put, which also sets
// the file's time because the mirror keeps times. It then calls Mirror() for a whole pass, or the
// listing, compare and apply stages by hand when something has to happen between them. Table, Read
// and Tree look at the result: the lists, a file's content, and the names and times of a whole
// folder.
class FolderMirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = "/tmp/kmir-XXXXXX";
    // mkdtemp replaces the X's in the string's own buffer, so templ must be writable, and it holds
    // the real folder name from here on.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    program_ = root_ / "prog";
    source_ = root_ / "src";
    target_ = root_ / "dst";
    fs::create_directories(program_);
    fs::create_directories(source_);
    fs::create_directories(target_);
  }
  void TearDown() override {
    // The error_code overloads keep a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::permissions(source_ / "locked", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }

  // A file with its content and a last-write time `age` seconds ago.
  static void Put(const fs::path& path, const std::string& text, int age = 100) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement. The time must be set
    // after that, since a later flush would move it to now.
    std::ofstream(path, std::ios::binary) << text;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
  }
  static std::string Read(const fs::path& path) {
    std::string text;
    platform::ReadFile(path, text);
    return text;
  }
  std::vector<std::string> Table(std::string_view name) const {
    std::vector<std::string> lines;
    platform::ReadTextLines(program_ / std::string(name), lines);
    return lines;
  }
  // Relative path -> last-write time of every entry below a folder.
  static std::map<std::string, fs::file_time_type> Tree(const fs::path& folder) {
    std::map<std::string, fs::file_time_type> tree;
    // Folders are entries here too, so comparing two trees also compares folder times. Contents
    // are not compared.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      tree[fs::relative(entry.path(), folder).string()] = entry.last_write_time();
    }
    return tree;
  }
  int Mirror() { return MirrorFolder(program_, source_.string() + "/", target_.string() + "/"); }

  fs::path root_, program_, source_, target_;
};

TEST_F(FolderMirrorTest, ExtraTargetFileIsDeletedCommonFileStays) {
  Put(source_ / "common.txt", "same", 50);
  fs::copy_file(source_ / "common.txt", target_ / "common.txt");
  // copy_file gives the copy a time of its own. Setting the source's time makes the two files
  // equal, so that neither belongs in a list.
  fs::last_write_time(target_ / "common.txt", fs::last_write_time(source_ / "common.txt"));
  Put(target_ / "extra.txt", "extra");
  EXPECT_EQ(Mirror(), kMirrorDone);
  EXPECT_TRUE(Table(kAddList).empty());
  EXPECT_EQ(Table(kDeleteList), std::vector<std::string>{"/extra.txt"});
  EXPECT_EQ(Tree(target_).size(), 1u);
  EXPECT_EQ(Read(target_ / "common.txt"), "same");
}

TEST_F(FolderMirrorTest, ChangedFileIsListedTwiceAndCopiedAnew) {
  Put(source_ / "a.txt", "old", 500);
  // The first pass makes both sides equal, so the lists of the second pass show the later change
  // alone.
  ASSERT_EQ(Mirror(), kMirrorDone);
  Put(source_ / "a.txt", "new text", 10);
  ASSERT_EQ(Mirror(), kMirrorDone);
  EXPECT_EQ(Table(kAddList), std::vector<std::string>{"/a.txt"});
  // The old copy has to be deleted first because the copy pass does not replace a file that
  // exists; that is why one change appears in both lists.
  EXPECT_EQ(Table(kDeleteList), std::vector<std::string>{"/a.txt"});
  EXPECT_EQ(Read(target_ / "a.txt"), "new text");
  EXPECT_EQ(fs::last_write_time(target_ / "a.txt"), fs::last_write_time(source_ / "a.txt"));
}

TEST_F(FolderMirrorTest, NewSubFolderIsMadeAndASecondPassCopiesNothing) {
  Put(source_ / "top.txt", "t");
  Put(source_ / "sub" / "deeper" / "f.txt", "f");
  fs::permissions(source_ / "sub", fs::perms::owner_read | fs::perms::owner_exec);  // read-only
  EXPECT_EQ(Mirror(), kMirrorDone);
  // Without write permission on sub, an ordinary user could not remove what is in it, and the
  // cleanup would leave the root behind.
  fs::permissions(source_ / "sub", fs::perms::owner_all);
  EXPECT_EQ(Read(target_ / "sub" / "deeper" / "f.txt"), "f");
  // A read-only folder is listed as a folder and walked.
  const std::vector<std::string> listing = Table(kSourceListing);
  // Two folders and two files make four lines. A folder's path ends in a slash, a tab follows the
  // path, and a folder comes before what it holds.
  ASSERT_EQ(listing.size(), 4u);
  EXPECT_TRUE(listing[0].starts_with("/sub/\t"));
  EXPECT_TRUE(listing[1].starts_with("/sub/deeper/\t"));
  EXPECT_TRUE(listing[2].starts_with("/sub/deeper/f.txt\t"));
  EXPECT_TRUE(listing[3].starts_with("/top.txt\t"));
  // Files and folders keep their times, so the next mirror finds nothing.
  EXPECT_EQ(Tree(target_), Tree(source_));
  EXPECT_EQ(Mirror(), kMirrorDone);
  EXPECT_TRUE(Table(kAddList).empty());
  EXPECT_TRUE(Table(kDeleteList).empty());
  EXPECT_EQ(Table(kSourceListing), Table(kTargetListing));
}

TEST_F(FolderMirrorTest, PruningStopsAtTheTargetFolder) {
  Put(source_ / "keep.txt", "k");
  // x.txt is the one file below old, so deleting it empties inner and then old, and both have to
  // go.
  Put(target_ / "old" / "inner" / "x.txt", "x");
  Put(target_ / "y.txt", "y");
  EXPECT_EQ(Mirror(), kMirrorDone);
  EXPECT_FALSE(fs::exists(target_ / "old"));
  EXPECT_FALSE(fs::exists(target_ / "y.txt"));
  EXPECT_TRUE(fs::exists(target_ / "keep.txt"));
  // Only what the source holds is removed from a target that has nothing
  // of the source's: the folders above it stay whatever happens.
  Put(source_ / "keep.txt", "k2", 5);
  // Now z.txt is all the target holds. Deleting it can empty target_ itself, which must not be
  // pruned along with it.
  fs::remove(target_ / "keep.txt");
  Put(target_ / "z.txt", "z");
  EXPECT_EQ(Mirror(), kMirrorDone);
  EXPECT_TRUE(fs::is_directory(target_));
  EXPECT_TRUE(fs::is_directory(root_));
  EXPECT_EQ(Read(target_ / "keep.txt"), "k2");
}

TEST_F(FolderMirrorTest, TargetIsLeftAsItWas) {
  Put(target_ / "mail" / "m1.eml", "m1");
  // source_ stays empty throughout. An empty or missing source must count as a failure, because
  // otherwise everything in the target would look extra and be deleted. With one folder inside the
  // other, a mirror would change its own source.
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string source, target;
    int result;
  } cases[] = {
      {"empty source", [] {}, source_.string() + "/", target_.string() + "/", kMirrorSourceFailed},
      {"missing source", [] {}, (root_ / "none").string() + "/", target_.string() + "/", kMirrorSourceFailed},
      {"relative source", [] {}, "src/", target_.string() + "/", kMirrorSourceFailed},
      {"target inside the source", [this] { Put(target_ / "mail" / "m2.eml", "m2"); }, target_.string() + "/",
       (target_ / "mail").string() + "/", kMirrorSourceFailed},
      {"source inside the target", [this] { Put(target_ / "mail" / "m2.eml", "m2"); },
       (target_ / "mail").string() + "/", target_.string() + "/", kMirrorSourceFailed},
  };
  for (const Case& c : cases) {
    // The preparation runs before the snapshot, so the file it adds belongs to the expected state
    // and is not taken for a change by the mirror.
    c.prepare();
    const auto expected = Tree(target_);
    EXPECT_EQ(MirrorFolder(program_, c.source, c.target), c.result) << c.name;
    EXPECT_EQ(Tree(target_), expected) << c.name;
  }
  EXPECT_TRUE(fs::exists(target_ / "mail" / "m1.eml"));
}

TEST_F(FolderMirrorTest, MissingTargetIsMadeAndFolderWithoutSlashWorks) {
  Put(source_ / "a.txt", "a");
  // Both new and dst are missing, so more than one level has to be made.
  const fs::path target = root_ / "new" / "dst";
  EXPECT_EQ(MirrorFolder(program_, source_.string(), target.string()), kMirrorDone);
  EXPECT_EQ(Read(target / "a.txt"), "a");
}

TEST_F(FolderMirrorTest, NamesWithControlCharactersAndLinksAreNotMirrored) {
  Put(source_ / "ok.txt", "ok");
  // Listings hold one entry per line with a tab after the path, so a newline or tab inside a name
  // could not be told from the format's own.
  Put(source_ / "bad\nname.txt", "bad");
  Put(source_ / "tab\tname", "bad");
  // Both links lead to things that exist. If they were followed or copied, an extra name would
  // show up in the target.
  fs::create_symlink("/etc/passwd", source_ / "link");
  fs::create_directory_symlink("/etc", source_ / "dirlink");
  EXPECT_EQ(Mirror(), kMirrorDone);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(target_)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"ok.txt"});
}

TEST_F(FolderMirrorTest, CopyNeverReplacesAFileThatAppeared) {
  Put(source_ / "a.txt", "from source", 100);
  // The stages run by hand in their required order: both listings, then the comparison that reads
  // them, then the copy. This opens a gap before the copy.
  ASSERT_TRUE(WriteMirrorTable(program_, MirrorSide::kSource, source_));
  ASSERT_TRUE(WriteMirrorTable(program_, MirrorSide::kTarget, target_));
  ASSERT_TRUE(CompareMirrorTables(program_, MirrorSide::kSource));
  // Another writer puts the file there between listing and copy.
  Put(target_ / "a.txt", "written meanwhile", 1);
  ApplyMirrorTable(program_, MirrorSide::kSource, source_, target_);
  EXPECT_EQ(Read(target_ / "a.txt"), "written meanwhile");
  // No temporary is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(target_), fs::directory_iterator()), 1);
}

TEST_F(FolderMirrorTest, DifferenceListsOutsideInputCannotLeaveTheTarget) {
  Put(root_ / "outside.txt", "keep");
  Put(target_ / "in.txt", "in");
  // The delete list is written directly instead of by a comparison, and the kTarget pass works
  // through it. Joined to target_, "/../outside.txt" would mean root_/outside.txt. "/./in.txt"
  // names a file that does exist in the target, yet it is refused for its dot part.
  platform::WriteTextFile(program_ / std::string(kDeleteList),
                          {"/../outside.txt", "../outside.txt", "//outside.txt", "/./in.txt"},
                          platform::LineEnd::kLf);
  ApplyMirrorTable(program_, MirrorSide::kTarget, source_, target_);
  EXPECT_TRUE(fs::exists(root_ / "outside.txt"));
  EXPECT_TRUE(fs::exists(target_ / "in.txt"));
}

TEST_F(FolderMirrorTest, MirrorFoldersReadsEveryPair) {
  Put(source_ / "a.txt", "a");
  Put(root_ / "src2" / "b.txt", "b");
  // The line without a comma stands between two good pairs, so reading has to skip it and go on.
  // The second pair's target does not exist yet.
  platform::WriteTextFile(program_ / std::string(kMirrorTable),
                          {source_.string() + "/," + target_.string() + "/", "a line without a comma",
                           (root_ / "src2").string() + "/," + (root_ / "dst2").string() + "/"},
                          platform::LineEnd::kCrLf);
  MirrorFolders(program_);
  EXPECT_EQ(Read(target_ / "a.txt"), "a");
  EXPECT_EQ(Read(root_ / "dst2" / "b.txt"), "b");
}

}  // namespace
}  // namespace orvel::takeover
