/*
 * Posts subjects to a list's archive folder and compares the resulting index files with exact
 * text. AddToListArchive hands back a path for the message and enters the post in index.html and
 * index.tbl, without creating the message file. The simple tests pass settings straight from the
 * fixture. The parallel test stores them in the registry instead, takes a number from
 * CheckListSender and files the post under it with SaveListArchive.
 */
#include "common/lists/list_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "common/lists/mailing_list.h"
#include "common/settings/settings_access.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

// The result of ReadFile is ignored, so a failed read shows up only as a text mismatch in the
// caller's check.
std::string Read(const std::filesystem::path& path) {
  std::string text;
  platform::ReadFile(path, text);
  return text;
}

class ListArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClustering(0);
    folder_ = root_.path() / "archive";
    std::filesystem::create_directories(folder_);
    settings_.list_save = 1;
    settings_.folder = folder_.string();  // without the trailing "/"
  }

  test::ScratchRoot root_;
  std::filesystem::path folder_;
  ListArchiveSettings settings_;
};

TEST_F(ListArchiveTest, FirstAndNextMessage) {
  std::string path;
  // The two numbers go to different places. Here 1 is the list number, padded to ten columns in
  // index.tbl, and 12 is the message number, padded with zeros to ten digits in the file name and
  // in the "No." column of the page.
  ASSERT_TRUE(AddToListArchive(settings_, "news", "Hello", 1, 12, path));
  EXPECT_EQ(path, folder_.string() + "/B0000000012.TXT");
  EXPECT_EQ(Read(folder_ / "index.html"),
            "<HTML>\r\n<HEAD>\r\n<TITLE>news lists group</TITLE>\r\n</HEAD>\r\n<BODY>\r\n"
            "No.0000000012:<A HREF=\"B0000000012.TXT\">Hello</A><BR>\r\n"
            "</BODY>\r\n</HTML>\r\n");
  EXPECT_EQ(Read(folder_ / "index.tbl"), "B0000000012.TXT:         1: Hello\r\n");

  // The subject carries markup and a line break. The page must escape the markup, while the table
  // keeps it as it stands. In both, CR and LF each become a space, so one post stays one line.
  ASSERT_TRUE(AddToListArchive(settings_, "news", "a <b> & \"c\"\r\nBcc: x", 2, 13, path));
  EXPECT_EQ(Read(folder_ / "index.html"),
            "<HTML>\r\n<HEAD>\r\n<TITLE>news lists group</TITLE>\r\n</HEAD>\r\n<BODY>\r\n"
            "No.0000000012:<A HREF=\"B0000000012.TXT\">Hello</A><BR>\r\n"
            "No.0000000013:<A HREF=\"B0000000013.TXT\">a &lt;b&gt; &amp; &quot;c&quot;  Bcc: x</A><BR>\r\n"
            "</BODY>\r\n</HTML>\r\n");
  EXPECT_EQ(Read(folder_ / "index.tbl"),
            "B0000000012.TXT:         1: Hello\r\n"
            "B0000000013.TXT:         2: a <b> & \"c\"  Bcc: x\r\n");
  // Nothing but the two indexes: no work copy is left behind.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder_)) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"index.html", "index.tbl"}));
}

TEST_F(ListArchiveTest, SwitchedOffOrWithoutFolder) {
  // The path starts with junk to prove that the call empties it. Having nothing to archive counts
  // as success, so callers must look at the path, not the result, to know whether there is a place
  // to save to.
  std::string path = "junk";
  settings_.list_save = 0;
  ASSERT_TRUE(AddToListArchive(settings_, "news", "x", 1, 1, path));
  EXPECT_EQ(path, "");
  settings_.list_save = 1;
  settings_.folder.clear();
  ASSERT_TRUE(AddToListArchive(settings_, "news", "x", 1, 1, path));
  EXPECT_EQ(path, "");
  settings_.folder = folder_.string();
  // Turning off the HTML index leaves the plain table in use, so the two indexes are controlled
  // separately.
  settings_.html_index = 0;
  ASSERT_TRUE(AddToListArchive(settings_, "news", "x", 1, 1, path));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "index.html"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "index.tbl"));
}

TEST_F(ListArchiveTest, FullPageRollsOverAndLinksBack) {
  std::string path;
  ASSERT_TRUE(AddToListArchive(settings_, "news", "first", 1, 1, path));
  // Grow the page beyond its limit by hand.
  {
    std::string page = Read(folder_ / "index.html");
    // The filler goes in front of the closing tag so that the page stays well formed. If the tag
    // were missing, find would give npos and insert would throw.
    page.insert(page.find("</BODY>"), std::string(kMaxIndexPage, 'x') + "\r\n");
    ASSERT_TRUE(platform::PublishFile(folder_ / "index.html", page));
  }
  // This post finds the page over its limit. The old page becomes index1.html, and a new
  // index.html starts with a link back to it, followed by the new entry alone.
  ASSERT_TRUE(AddToListArchive(settings_, "news", "second", 2, 2, path));
  EXPECT_NE(Read(folder_ / "index1.html").find(">first<"), std::string::npos);
  EXPECT_EQ(Read(folder_ / "index.html"),
            "<HTML>\r\n<HEAD>\r\n<TITLE>news lists group</TITLE>\r\n</HEAD>\r\n<BODY>\r\n"
            "<A HREF=\"index1.html\">previous</A><BR><BR>\r\n"
            "No.0000000002:<A HREF=\"B0000000002.TXT\">second</A><BR>\r\n"
            "</BODY>\r\n</HTML>\r\n");
  // The next roll-over keeps the older page.
  {
    std::string page = Read(folder_ / "index.html");
    page.insert(page.find("</BODY>"), std::string(kMaxIndexPage, 'y') + "\r\n");
    ASSERT_TRUE(platform::PublishFile(folder_ / "index.html", page));
  }
  // The second roll-over must take the next unused number, index2.html, instead of overwriting
  // index1.html. The new front page links to the latest older page, which forms a chain back to
  // the first.
  ASSERT_TRUE(AddToListArchive(settings_, "news", "third", 3, 3, path));
  EXPECT_NE(Read(folder_ / "index1.html").find(">first<"), std::string::npos);
  EXPECT_NE(Read(folder_ / "index2.html").find(">second<"), std::string::npos);
  EXPECT_NE(Read(folder_ / "index.html").find("<A HREF=\"index2.html\">previous</A>"), std::string::npos);
}

TEST_F(ListArchiveTest, ParallelPostsGetDistinctNumbersAndOneWholeIndex) {
  const std::string key = std::string(kListsKey) + "\\news@example.org";
  platform::RegWriteDword(key, "WhoCanSend", kListAnyone);
  platform::RegWriteDword(key, "ListSave", 1);
  // The folder ends in "/" here, unlike in the fixture, so both spellings are covered.
  platform::RegWriteString(key, "ListSaveFolder", folder_.string() + "/");
  platform::RegWriteString(key, "MlToken", "[news:%05d]");

  constexpr int kThreads = 8;
  constexpr int kPosts = 5;
  // Each thread appends only to its own inner vector, so no lock is needed. The main thread reads
  // them after the joins.
  std::vector<std::vector<std::uint32_t>> numbers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        ListNumber n;
        // A refused post is skipped without a message, but it leaves the total short of 40, and
        // the size check after the joins catches that.
        if (!CheckListSender("poster@example.net", "news@example.org", &n, true)) continue;
        std::string path;
        // Message numbers cannot clash, because i stays below 100: thread 0 uses 0 to 4 and thread
        // 7 uses 700 to 704.
        const std::uint32_t message = static_cast<std::uint32_t>(t * 100 + i);
        if (SaveListArchive("news@example.org", n.tag + " post", n.number, message,
                            ArticleLockPath(root_.path().string() + "/"), path) == 1)
          numbers[t].push_back(n.number);
      }
    });
  }
  for (std::thread& th : threads) th.join();

  std::set<std::uint32_t> all;
  for (const auto& list : numbers)
    for (std::uint32_t n : list) EXPECT_TRUE(all.insert(n).second) << "number " << n << " twice";
  // Forty distinct numbers with 1 as the smallest and 40 as the largest leave no room for a gap.
  // The assertion also has to come before begin and rbegin are dereferenced.
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPosts));
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), static_cast<std::uint32_t>(kThreads * kPosts));

  std::vector<std::string> table;
  ASSERT_TRUE(platform::ReadTextLines(folder_ / "index.tbl", table));
  EXPECT_EQ(table.size(), all.size());
  // In a table line the file name takes 15 characters and the colon one, so the list number fills
  // the ten columns from offset 16. stoul skips the leading spaces.
  std::set<std::uint32_t> listed;
  for (const std::string& line : table)
    listed.insert(static_cast<std::uint32_t>(std::stoul(line.substr(16, 10))));
  EXPECT_EQ(listed, all);

  std::vector<std::string> page;
  ASSERT_TRUE(platform::ReadTextLines(folder_ / "index.html", page));
  EXPECT_EQ(page.front(), "<HTML>");
  EXPECT_EQ(page.back(), "</HTML>");
  // Lost updates would leave fewer than 40 entries, and a page put together from two writers could
  // repeat the closing tag.
  EXPECT_EQ(
      std::count_if(page.begin(), page.end(), [](const std::string& l) { return l.rfind("No.", 0) == 0; }),
      kThreads * kPosts);
  EXPECT_EQ(std::count(page.begin(), page.end(), "</BODY>"), 1);
}

}  // namespace
}  // namespace orvel::common
