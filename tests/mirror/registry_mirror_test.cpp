/*
 * Drives the registry mirror against a real folder tree and then looks at the files themselves. A
 * key becomes a chain of folders below "reg", a value becomes one file per kind, named by the
 * value and a type number, and a lock becomes a ".lck" file beside them. The fixture gives a test
 * its own temporary spool; the test then creates its key, because writing a value makes no folder,
 * and goes on to set, query, list or delete. The reserved prefix and the stop flag are
 * process-wide, so the fixture sets the one and clears the other around the test body.
 */
#include "mirror/registry_mirror.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "mirror/reserved_name.h"
#include "platform/files/text_file.h"

namespace orvel::mirror {
namespace {
namespace fs = std::filesystem;

// The form without the last backslash goes to MirrorCreateKey and MirrorDeleteKey.
constexpr const char* kZeb = "SOFTWARE\\TRALM\\ZEB";
// The value and enumeration calls get the key with its closing backslash, since the value name
// follows it directly.
constexpr const char* kZebSlash = "SOFTWARE\\TRALM\\ZEB\\";

class MirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so this has to be a writable array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/mirXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    // The spool folder itself is not made here; MirrorCreateKey has to make it together with
    // "reg".
    spool_ = (base_ / "spool").string() + "/";
    // Expected folders such as "@con" depend on this process-wide prefix, so it gets a known value
    // before the body runs.
    SetReservedWords("@");
  }
  void TearDown() override {
    // A test may have registered an atomic on its own stack, which is gone by now; without this
    // the next lock wait could read through a dangling pointer.
    SetMirrorStopFlag(nullptr);
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    fs::remove_all(base_, ec);
  }

  fs::path Reg() const { return fs::path(spool_) / "reg"; }
  fs::path ZebFolder() const { return Reg() / "SOFTWARE" / "TRALM" / "ZEB"; }

  static std::string Slurp(const fs::path& p) {
    std::string s;
    platform::ReadFile(p, s);
    return s;
  }
  // Writes past the mirror, so that a test can plant contents MirrorSetValue was not asked to
  // produce. Binary mode keeps bytes such as "\r\n" as given.
  static void Put(const fs::path& p, std::string_view content) {
    std::ofstream(p, std::ios::binary) << content;
  }

  fs::path base_;
  std::string spool_;
};

TEST_F(MirrorTest, ReservedListNamesGetThePrefixFolder) {
  // The first "@" lies in "con@x", so that component is tested: the part before the "@" is "con",
  // a device name, and the folder becomes "@con@x". "Members" after it stays as it is.
  const std::string members = std::string(kZeb) + "\\Lists\\con@x\\Members";
  MirrorCreateKey(spool_, members);
  EXPECT_TRUE(fs::is_directory(ZebFolder() / "Lists" / "@con@x" / "Members"));
  EXPECT_FALSE(fs::exists(ZebFolder() / "Lists" / "con@x"));

  MirrorLock lock;
  // The closing backslash changes nothing here, because the "@" comes earlier in the key and still
  // picks "con@x".
  ASSERT_EQ(MirrorOpenValue(spool_, members + "\\", "Count", lock), 0);
  EXPECT_TRUE(lock.held());
  // The lock file name is in lower case although the value was given as "Count"; value files keep
  // their case.
  EXPECT_TRUE(fs::exists(ZebFolder() / "Lists" / "@con@x" / "Members" / "count.lck"));
  // A held lock would keep the folder alive through the MirrorDeleteKey below.
  lock.Release();

  MirrorDeleteKey(spool_, members);
  EXPECT_FALSE(fs::exists(ZebFolder() / "Lists" / "@con@x" / "Members"));
}

TEST_F(MirrorTest, TrailingBackslashBeforeTheAtIsNotPrefixed) {
  MirrorCreateKey(spool_, std::string(kZeb) + "\\Lists\\con");
  EXPECT_TRUE(fs::is_directory(ZebFolder() / "Lists" / "@con"));
  MirrorLock lock;
  // With no "@" in the key the rule tests what follows the last backslash, which is empty here.
  // The key therefore means a folder "con", and only "@con" exists, so the open fails.
  EXPECT_EQ(MirrorOpenValue(spool_, std::string(kZeb) + "\\Lists\\con\\", "x", lock), -1);
  EXPECT_FALSE(lock.held());
  // Spelling out the prefix reaches the folder that the creation above made.
  EXPECT_EQ(MirrorOpenValue(spool_, std::string(kZeb) + "\\Lists\\@con\\", "x", lock), 0);
}

TEST_F(MirrorTest, ValueKindsAreSeparateFilesWithTheirOwnFormat) {
  MirrorCreateKey(spool_, kZeb);
  ASSERT_EQ(MirrorSetDword(spool_, kZebSlash, "Timeout", 120), 0);
  // A number is stored as decimal text in the ".1" file.
  EXPECT_EQ(Slurp(ZebFolder() / "Timeout.1"), "120");
  DWORD number = 7;
  EXPECT_EQ(MirrorQueryDword(spool_, kZebSlash, "Timeout", number), 0);
  EXPECT_EQ(number, 120u);
  std::string raw;
  EXPECT_EQ(MirrorQueryValue(spool_, kZebSlash, "Timeout", kMirrorTypeDword, raw), 0);
  // The general query turns the text "120" back into the four bytes of a DWORD, not into its three
  // digits.
  EXPECT_EQ(raw.size(), 4u);

  // The view holds 17 bytes: 12 of "mail.example", a NUL and 4 of "junk". A string value ends at
  // the NUL, so 12 bytes reach the file.
  ASSERT_EQ(MirrorSetValue(spool_, kZebSlash, "HostName", kMirrorTypeString,
                           std::string_view("mail.example\0junk", 17)),
            0);
  EXPECT_EQ(Slurp(ZebFolder() / "HostName.2"), "mail.example");
  // Filled beforehand to show that a failed query empties it. The value exists as a string, but
  // that does not satisfy a query for a DWORD.
  std::string data = "old";
  EXPECT_EQ(MirrorQueryValue(spool_, kZebSlash, "HostName", kMirrorTypeDword, data), -1);
  EXPECT_TRUE(data.empty());

  const std::string ten("0123456789");
  ASSERT_EQ(MirrorSetValue(spool_, kZebSlash, "Blob", kMirrorTypeBinary, ten), 0);
  // A limit below the stored size cuts the data and still counts as success: 4 of the 10 bytes
  // come back.
  EXPECT_EQ(MirrorQueryValue(spool_, kZebSlash, "Blob", kMirrorTypeBinary, data, 4), 0);
  EXPECT_EQ(data, "0123");
  EXPECT_EQ(MirrorQueryValue(spool_, kZebSlash, "Blob", kMirrorTypeBinary, data), 0);
  EXPECT_EQ(data, ten);

  // Type 0 names no file.
  EXPECT_EQ(MirrorSetValue(spool_, kZebSlash, "None", kMirrorTypeNone, "x"), -1);
  EXPECT_EQ(MirrorQueryValue(spool_, kZebSlash, "Blob", kMirrorTypeNone, data), -1);
}

// A string query stops after the first newline and hands "\r\n" back as "\n". The limit counts a
// terminator as fgets does, so 4 yields "abc" from "abcdef", where a binary query with the same
// limit yields 4 bytes.
TEST_F(MirrorTest, StringFilesReadOneLine) {
  MirrorCreateKey(spool_, kZeb);
  struct Case {
    const char* content;
    std::size_t max_size;
    const char* expected;
  } cases[] = {
      {"abc\r\n", kNoSizeLimit, "abc\n"},
      {"abc\nsecond line", kNoSizeLimit, "abc\n"},
      {"abc", kNoSizeLimit, "abc"},
      {"abcdef", 4, "abc"},
      {"", kNoSizeLimit, ""},
  };
  for (const Case& c : cases) {
    Put(ZebFolder() / "Text.2", c.content);
    std::string data;
    // An empty file is an existing value with no text, so this returns 0 for it as well.
    EXPECT_EQ(MirrorQueryValue(spool_, kZebSlash, "Text", kMirrorTypeString, data, c.max_size), 0);
    EXPECT_EQ(data, c.expected) << c.content;
  }
}

// Leading blanks are skipped and the scan ends at the first non-digit, so "17abc" gives 17. A
// number too large stops at 4294967295, and "-1" wraps round to the same value.
TEST_F(MirrorTest, DwordFilesScanLikeUnsignedDecimal) {
  MirrorCreateKey(spool_, kZeb);
  struct Case {
    const char* content;
    DWORD expected;  // 99 stands for "kept what it held"
  } cases[] = {
      {"120", 120},
      {" 42\r\n", 42},
      {"4294967295", 4294967295u},
      {"99999999999", 4294967295u},
      {"-1", 4294967295u},
      {"junk", 99},
      {"", 99},
      {"17abc", 17},
  };
  for (const Case& c : cases) {
    Put(ZebFolder() / "N.1", c.content);
    // Set anew in every round, because "junk" and "" leave the variable alone while the query
    // still returns 0.
    DWORD number = 99;
    EXPECT_EQ(MirrorQueryDword(spool_, kZebSlash, "N", number), 0) << c.content;
    EXPECT_EQ(number, c.expected) << c.content;
  }
}

TEST_F(MirrorTest, MissingKeyOrValueFails) {
  MirrorLock lock;
  std::string data = "x";
  DWORD number = 5;
  EXPECT_EQ(MirrorOpenValue(spool_, kZebSlash, "Timeout", lock), -1);
  EXPECT_EQ(MirrorSetDword(spool_, kZebSlash, "Timeout", 1), -1);
  EXPECT_FALSE(fs::exists(ZebFolder()));  // a write creates no key
  // From here on the key exists, so the failures below come from the missing value alone.
  MirrorCreateKey(spool_, kZeb);
  EXPECT_EQ(MirrorQueryValue(spool_, kZebSlash, "Missing", kMirrorTypeBinary, data), -1);
  // The two queries fail differently: MirrorQueryValue empties its output, MirrorQueryDword leaves
  // the 5 in place.
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(MirrorQueryDword(spool_, kZebSlash, "Missing", number), -1);
  EXPECT_EQ(number, 5u);
}

TEST_F(MirrorTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  MirrorCreateKey(spool_, kZeb);
  // The three leading components match existing folders without regard to case, so "Aliases" is
  // the one folder this adds.
  MirrorCreateKey(spool_, "software\\tralm\\zeb\\Aliases");
  EXPECT_TRUE(fs::is_directory(ZebFolder() / "Aliases"));
  EXPECT_FALSE(fs::exists(Reg() / "software"));

  ASSERT_EQ(MirrorSetDword(spool_, "software\\tralm\\zeb\\", "LastMsgId", 5), 0);
  EXPECT_TRUE(fs::exists(ZebFolder() / "LastMsgId.1"));
  ASSERT_EQ(MirrorSetDword(spool_, kZebSlash, "LASTMSGID", 6), 0);
  EXPECT_TRUE(fs::exists(ZebFolder() / "LastMsgId.1"));  // rewritten in place
  EXPECT_FALSE(fs::exists(ZebFolder() / "LASTMSGID.1"));
  DWORD number = 0;
  EXPECT_EQ(MirrorQueryDword(spool_, "Software\\Tralm\\Zeb\\", "lastmsgid", number), 0);
  EXPECT_EQ(number, 6u);

  // One lock whatever the spelling.
  MirrorLock first;
  ASSERT_EQ(MirrorOpenValue(spool_, kZebSlash, "LastMsgId", first), 0);
  std::atomic<bool> stop{false};
  // Lets the test end a lock wait that would otherwise last as long as "first" is held.
  SetMirrorStopFlag(&stop);
  // Runs on a second thread because the open is expected to block. The future is declared after
  // "first" and "stop", so it is destroyed, and its thread finished, before they go.
  auto other = std::async(std::launch::async, [&] {
    MirrorLock second;
    return MirrorOpenValue(spool_, "software\\tralm\\zeb\\", "LASTMSGID", second);
  });
  // Still waiting after 200 ms means both spellings lead to the same lock file.
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // "first" is still held, so the waiter can come back only by giving up, which it reports as -1.
  stop = true;
  EXPECT_EQ(other.get(), -1);
}

TEST_F(MirrorTest, HeldLockIsWaitedForUntilReleased) {
  MirrorCreateKey(spool_, kZeb);
  MirrorLock first;
  ASSERT_EQ(MirrorOpenValue(spool_, kZebSlash, "Counter", first), 0);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    MirrorLock second;
    if (MirrorOpenValue(spool_, kZebSlash, "Counter", second) == 0) got = true;
  });
  // A slow start of the waiter cannot fail this check: "got" is then still false, as expected.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got);
  // Must come before the join, since the waiter does not finish while the lock is held.
  first.Release();
  waiter.join();
  EXPECT_TRUE(got);
}

TEST_F(MirrorTest, NamesThatWouldLeaveTheMirrorAreRefused) {
  MirrorCreateKey(spool_, kZeb);
  // The keys hold ".." components, a slash inside a component, an empty component, a leading
  // backslash and a control character.
  const char* bad_keys[] = {
      "SOFTWARE\\TRALM\\..\\..\\..\\", "SOFTWARE\\TRALM\\ZEB\\..\\",
      "SOFTWARE\\TRALM\\ZEB/..\\",     "SOFTWARE\\\\ZEB\\",
      "\\SOFTWARE\\TRALM\\ZEB\\",      "SOFTWARE\\TRALM\\Z\nEB\\",
  };
  for (const char* key : bad_keys) {
    MirrorLock lock;
    std::string data;
    EXPECT_EQ(MirrorOpenValue(spool_, key, "v", lock), -1) << key;
    EXPECT_EQ(MirrorSetDword(spool_, key, "v", 1), -1) << key;
    EXPECT_EQ(MirrorQueryValue(spool_, key, "v", kMirrorTypeString, data), -1) << key;
    // Creation gives no result to compare, so its refusal is judged from the folders after the
    // loops.
    MirrorCreateKey(spool_, std::string(key) + "evil");
  }
  const char* bad_values[] = {"../../escape", "a/b", "a\\b", "tab\there"};
  for (const char* value : bad_values) {
    MirrorLock lock;
    EXPECT_EQ(MirrorOpenValue(spool_, kZebSlash, value, lock), -1) << value;
    EXPECT_EQ(MirrorSetDword(spool_, kZebSlash, value, 1), -1) << value;
  }
  // Nothing appeared outside the key folders that exist.
  EXPECT_FALSE(fs::exists(base_ / "evil"));
  EXPECT_FALSE(fs::exists(Reg() / "evil"));
  EXPECT_FALSE(fs::exists(fs::path(spool_) / "escape.1"));
  // Counting everything below "reg" also catches strays the named checks do not cover:
  // "../../escape" seen from ZEB would land in SOFTWARE. It shows too that the refused calls left
  // no lock or value file behind.
  std::size_t entries = 0;
  for (auto& e : fs::recursive_directory_iterator(Reg())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 3u);  // SOFTWARE, TRALM, ZEB
}

TEST_F(MirrorTest, EnumValueListsOneKindInNameOrder) {
  MirrorCreateKey(spool_, kZeb);
  // "b" is written before "A", so the order expected below cannot be the order of creation.
  MirrorSetDword(spool_, kZebSlash, "b", 2);
  MirrorSetDword(spool_, kZebSlash, "A", 1);
  MirrorSetValue(spool_, kZebSlash, "c", kMirrorTypeString, "text");
  MirrorLock held;
  // An empty value name locks the file ".lck" of the key. It stays held to the end, so the
  // listings below must work without it.
  ASSERT_EQ(MirrorOpenValue(spool_, kZebSlash, "", held), 0);  // the key's own lock

  std::string name, data;
  // A key that exists but has no value of the asked kind ends the list at once; that is not the -1
  // of an error.
  EXPECT_EQ(MirrorEnumValue(spool_, kZebSlash, 0, name, kMirrorTypeBinary, &data), kMirrorNoMoreItems);
  EXPECT_EQ(MirrorEnumValue(spool_, kZebSlash, 0, name, kMirrorTypeDword, &data), 0);
  EXPECT_EQ(name, "A");
  EXPECT_EQ(MirrorEnumValue(spool_, kZebSlash, 1, name, kMirrorTypeDword, &data), 0);
  EXPECT_EQ(name, "b");
  // The length is given because the bytes 2, 0, 0, 0 contain NULs, at which a plain literal would
  // end.
  EXPECT_EQ(data, std::string("\2\0\0\0", 4));
  // The index counts within one kind: the string "c" does not become the third DWORD.
  EXPECT_EQ(MirrorEnumValue(spool_, kZebSlash, 2, name, kMirrorTypeDword, &data), kMirrorNoMoreItems);
  EXPECT_EQ(MirrorEnumValue(spool_, kZebSlash, 0, name, kMirrorTypeString, &data), 0);
  EXPECT_EQ(data, "text");
  EXPECT_EQ(MirrorEnumValue(spool_, kZebSlash, 0, name, kMirrorTypeNone, &data), -1);

  // The unnamed value is read although its lock is the key lock held here.
  MirrorSetValue(spool_, kZebSlash, "", kMirrorTypeBinary, "default");
  // Run aside with a time limit, so that waiting on the held key lock shows up as a failed check.
  auto walk = std::async(std::launch::async, [&] {
    std::string n, d;
    const int rc = MirrorEnumValue(spool_, kZebSlash, 0, n, kMirrorTypeBinary, &d);
    return rc == 0 && n.empty() && d == "default";
  });
  ASSERT_EQ(walk.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(walk.get());
  // A missing key gives -1, which a caller can tell from the end of a list.
  EXPECT_EQ(MirrorEnumValue(spool_, "SOFTWARE\\NONE\\", 0, name, kMirrorTypeDword, &data), -1);
}

TEST_F(MirrorTest, EnumKeyCountsOnlyFolders) {
  MirrorCreateKey(spool_, std::string(kZeb) + "\\Lists\\beta");
  MirrorCreateKey(spool_, std::string(kZeb) + "\\Lists\\Alpha");
  // Creating a key that exists leaves its subkeys alone, as the listing below shows.
  MirrorCreateKey(spool_, std::string(kZeb) + "\\Lists");
  // Puts a plain file "Count.1" beside the two folders; it must not take up an index.
  MirrorSetDword(spool_, std::string(kZeb) + "\\Lists\\", "Count", 2);
  const std::string lists = std::string(kZeb) + "\\Lists\\";
  std::string name;
  EXPECT_EQ(MirrorEnumKey(spool_, lists, 0, &name), 0);
  EXPECT_EQ(name, "Alpha");
  EXPECT_EQ(MirrorEnumKey(spool_, lists, 1, &name), 0);
  EXPECT_EQ(name, "beta");
  // Running past the last key gives -1, the same result as for a missing key.
  EXPECT_EQ(MirrorEnumKey(spool_, lists, 2, &name), -1);
  EXPECT_EQ(MirrorEnumKey(spool_, lists, 0, nullptr), -1);
  EXPECT_EQ(MirrorEnumKey(spool_, "SOFTWARE\\NONE\\", 0, &name), -1);

  // The walk of MirrorNextKey keeps its listing while keys go away.
  MirrorKeySearch search;
  ASSERT_EQ(MirrorNextKey(search, spool_, lists, &name), 0);
  EXPECT_EQ(name, "Alpha");
  // Removes the entry just returned. The search goes on from its stored listing and still reaches
  // "beta"; with MirrorEnumKey, "beta" would now have moved from index 1 to index 0.
  MirrorDeleteKey(spool_, lists + "Alpha");
  ASSERT_EQ(MirrorNextKey(search, spool_, lists, &name), 0);
  EXPECT_EQ(name, "beta");
  EXPECT_EQ(MirrorNextKey(search, spool_, lists, &name), -1);
  search.Close();
  // ... while MirrorEnumKey lists anew each time.
  EXPECT_EQ(MirrorEnumKey(spool_, lists, 0, &name), 0);
  EXPECT_EQ(name, "beta");
}

TEST_F(MirrorTest, DeleteKeyGoesOneLevelAndSparesHeldLocks) {
  const std::string list = std::string(kZeb) + "\\Lists\\staff";
  MirrorCreateKey(spool_, list + "\\Members\\bob");
  MirrorSetDword(spool_, list + "\\Members\\bob\\", "Flag", 1);
  MirrorSetDword(spool_, list + "\\", "ReplyTo", 1);
  {
    // Opening and letting go leaves an unheld "replyto.lck" in the folder for the deletion to
    // find.
    MirrorLock lock;
    ASSERT_EQ(MirrorOpenValue(spool_, list + "\\", "ReplyTo", lock), 0);
  }
  // Files of the key go, its subkey "Members" stays, and so the folder has to stay too.
  MirrorDeleteKey(spool_, list);
  const fs::path folder = ZebFolder() / "Lists" / "staff";
  EXPECT_TRUE(fs::is_directory(folder / "Members" / "bob"));
  EXPECT_FALSE(fs::exists(folder / "ReplyTo.1"));
  EXPECT_FALSE(fs::exists(folder / "replyto.lck"));

  // A lock somebody holds stays, and so does the folder around it.
  MirrorDeleteKey(spool_, list + "\\Members\\bob");
  EXPECT_FALSE(fs::exists(folder / "Members" / "bob"));
  MirrorLock held;
  // The empty value name takes the lock file ".lck" inside "Members".
  ASSERT_EQ(MirrorOpenValue(spool_, list + "\\Members\\", "", held), 0);
  MirrorDeleteKey(spool_, list + "\\Members");
  EXPECT_TRUE(fs::exists(folder / "Members" / ".lck"));
  held.Release();
  // Children go first: "staff" can disappear only once "Members" is out of it.
  MirrorDeleteKey(spool_, list + "\\Members");
  MirrorDeleteKey(spool_, list);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(MirrorTest, DeleteValueRemovesEveryKindButTheLock) {
  MirrorCreateKey(spool_, kZeb);
  MirrorSetDword(spool_, kZebSlash, "v", 1);
  MirrorSetValue(spool_, kZebSlash, "v", kMirrorTypeString, "s");
  MirrorSetValue(spool_, kZebSlash, "v", kMirrorTypeBinary, "b");
  {
    MirrorLock lock;
    MirrorOpenValue(spool_, kZebSlash, "v", lock);
  }
  // "V" finds the files named "v", and one call removes the binary, DWORD and string files. The
  // lock file stays, whereas MirrorDeleteKey also takes away one that nobody holds.
  EXPECT_EQ(MirrorDeleteValue(spool_, kZebSlash, "V"), 0);
  EXPECT_FALSE(fs::exists(ZebFolder() / "v.0"));
  EXPECT_FALSE(fs::exists(ZebFolder() / "v.1"));
  EXPECT_FALSE(fs::exists(ZebFolder() / "v.2"));
  EXPECT_TRUE(fs::exists(ZebFolder() / "v.lck"));
}

TEST_F(MirrorTest, CreateKeyMakesTheWholeChain) {
  // Three folders that do not exist yet, placed below base_ so that TearDown removes them as well.
  const std::string deep = base_.string() + "/not/yet/there/";
  MirrorCreateKey(deep, "SOFTWARE\\TRALM\\ZEB\\Lists");
  EXPECT_TRUE(fs::is_directory(fs::path(deep) / "reg" / "SOFTWARE" / "TRALM" / "ZEB" / "Lists"));
}

}  // namespace
}  // namespace orvel::mirror
