/*
 * Checks a registry API whose store is a folder tree: a key is a folder, and a value is a .val
 * file in it with a type line followed by the data. Tests make keys with the fixture's Create or
 * the path-based write helpers, then read them back through open handles, through the path-based
 * readers or straight from the files. Some write files by hand to see how the API takes changes it
 * did not make. The test of kept reads first waits for the clock to leave the tick of the last
 * change, because reads made within that tick are not kept.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "platform/files/atomic_file.h"
#include "platform/files/file_stamp.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "platform/root/root.h"
#include "tests/platform/scratch_root.h"

namespace {
namespace fs = std::filesystem;
using namespace orvel::platform;
using Bytes = std::vector<std::uint8_t>;

// Copies exactly the bytes of the view and adds no terminator. Data with NULs inside needs a view
// built with a length, since one built from a plain literal stops at the first NUL.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string FileText(const fs::path& p) {
  std::string s;
  ReadFile(p, s);
  return s;
}

class RegistryTest : public ::testing::Test {
 protected:
  // Opens the key if it already exists, so tests also use it to get a handle again. It uses EXPECT
  // because a fatal ASSERT cannot be used in a function that returns a value; after a failure the
  // test goes on with the handle it got.
  RegKey Create(std::string_view path) {
    RegKey key;
    EXPECT_EQ(RegCreateKey(RegRoot::kLocalMachine, path, key), ERROR_SUCCESS) << path;
    return key;
  }
  // Constructed anew with the fixture for each test; the store lies in its registry sub-folder.
  orvel::test::ScratchRoot root_;
};

TEST_F(RegistryTest, EveryTypeRoundTripsAndIsReadableWithCat) {
  const std::uint32_t dword = 120;
  const std::uint8_t binary[] = {0x00, 0xff, 0x10, 0x0a};
  const std::uint64_t qword = 0x0102030405060708ULL;
  struct Case {
    // Also gives the file name once .val is added, so the default value, whose name is empty,
    // lives in a file called just .val.
    const char* name;
    // A type without a name is kept too: 0x12345 appears on the file's first line in decimal, as
    // 74565.
    DWORD type;
    // Lengths count the terminators: C:\x y has 6 characters and a NUL, so 7 bytes. A list is
    // stored as one line per string, so one with an empty string, a line feed or no final NUL goes
    // to hex instead: a, NUL, NUL, b, NUL, NUL becomes 610000620000.
    Bytes written;
    // Equal to the written bytes in every row; in particular, a string stored without its NUL does
    // not gain one when read.
    Bytes read;        // what a query hands back
    const char* file;  // the value file, or nullptr to skip the check
  } cases[] = {
      {"Text", REG_SZ, B(std::string_view("C:\\x y\0", 7)), B(std::string_view("C:\\x y\0", 7)),
       "REG_SZ\nC:\\x y\n"},
      // Bytes the text forms cannot stand for are kept in hex, as written.
      {"NoNul", REG_SZ, B("abc"), B("abc"), "REG_SZ unterminated\nabc\n"},
      {"AfterNul", REG_SZ, B(std::string_view("ab\0cd\0", 6)), B(std::string_view("ab\0cd\0", 6)),
       "REG_SZ hex\n616200636400\n"},
      {"Expand", REG_EXPAND_SZ, B(std::string_view("%SystemRoot%\\x\0", 15)),
       B(std::string_view("%SystemRoot%\\x\0", 15)), "REG_EXPAND_SZ\n%SystemRoot%\\x\n"},
      {"Empty", REG_SZ, B(std::string_view("\0", 1)), B(std::string_view("\0", 1)), "REG_SZ\n\n"},
      {"Lines", REG_SZ, B(std::string_view("a\r\nb\0", 5)), B(std::string_view("a\r\nb\0", 5)),
       "REG_SZ hex\n610d0a6200\n"},
      {"List", REG_MULTI_SZ, B(std::string_view("one\0two words\0\0", 15)),
       B(std::string_view("one\0two words\0\0", 15)), "REG_MULTI_SZ\none\ntwo words\n"},
      {"EmptyList", REG_MULTI_SZ, B(std::string_view("\0\0", 2)), B(std::string_view("\0\0", 2)),
       "REG_MULTI_SZ\n"},
      {"ListTrailingEmpty", REG_MULTI_SZ, B(std::string_view("a\0b\0\0\0", 6)),
       B(std::string_view("a\0b\0\0\0", 6)), "REG_MULTI_SZ hex\n610062000000\n"},
      {"ListEmptyInside", REG_MULTI_SZ, B(std::string_view("a\0\0b\0\0", 6)),
       B(std::string_view("a\0\0b\0\0", 6)), "REG_MULTI_SZ hex\n610000620000\n"},
      {"ListNoEnd", REG_MULTI_SZ, B(std::string_view("a\0", 2)), B(std::string_view("a\0", 2)),
       "REG_MULTI_SZ hex\n6100\n"},
      {"ListLf", REG_MULTI_SZ, B(std::string_view("a\nb\0\0", 5)), B(std::string_view("a\nb\0\0", 5)),
       "REG_MULTI_SZ hex\n610a620000\n"},
      {"Number", REG_DWORD, Bytes((const std::uint8_t*)&dword, (const std::uint8_t*)&dword + 4),
       Bytes((const std::uint8_t*)&dword, (const std::uint8_t*)&dword + 4), "REG_DWORD\n120\n"},
      {"Long", REG_DWORD, Bytes(8, 1), Bytes(8, 1), "REG_DWORD hex\n0101010101010101\n"},
      {"Bin", REG_BINARY, Bytes(binary, binary + 4), Bytes(binary, binary + 4), "REG_BINARY hex\n00ff100a\n"},
      {"NoBytes", REG_BINARY, Bytes(), Bytes(), "REG_BINARY hex\n"},
      {"Big", REG_BINARY, Bytes(100, 0xab), Bytes(100, 0xab), nullptr},
      {"Q", 11, Bytes((const std::uint8_t*)&qword, (const std::uint8_t*)&qword + 8),
       Bytes((const std::uint8_t*)&qword, (const std::uint8_t*)&qword + 8), nullptr},
      {"Odd", 0x12345, B("x"), B("x"), "74565 hex\n78\n"},
      {"", REG_SZ, B(std::string_view("default\0", 8)), B(std::string_view("default\0", 8)),
       "REG_SZ\ndefault\n"},
  };
  RegKey key = Create("SOFTWARE\\ORVEL\\ZEB");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The NoBytes row passes size 0, possibly with a null pointer, and must still end up as a
    // value that exists and has no data.
    ASSERT_EQ(RegSetValue(key, c.name, c.type, c.written.data(), (DWORD)c.written.size()), ERROR_SUCCESS);
    DWORD type = 0;
    Bytes data;
    ASSERT_EQ(RegQueryValue(key, c.name, type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data, c.read);
    if (c.file != nullptr) {
      EXPECT_EQ(FileText(RegistryPath() / "SOFTWARE/ORVEL/ZEB" / (std::string(c.name) + ".val")), c.file);
    }
  }
  // Rewriting with another type replaces the value.
  ASSERT_EQ(RegSetValue(key, "Number", REG_SZ, "7", 2), ERROR_SUCCESS);
  EXPECT_EQ(RegReadString("SOFTWARE\\ORVEL\\ZEB", "Number"), "7");
  // The value is now a string, so the numeric reader falls back to the caller's default of 99 and
  // does not convert the text 7.
  EXPECT_EQ(RegReadDword("SOFTWARE\\ORVEL\\ZEB", "Number", 99), 99u);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirCase) {
  // No key has been created yet: the path-based writers make the missing keys on the way.
  ASSERT_EQ(RegWriteDword("SOFTWARE\\ORVEL\\ZEB", "MaxThread", 8), ERROR_SUCCESS);
  EXPECT_EQ(RegReadDword("software\\orvel\\zeb", "MAXTHREAD", 0), 8u);
  EXPECT_EQ(RegReadDword("Software\\Orvel\\Zeb\\", "maxthread", 0), 8u) << "trailing \\ allowed";

  // Writing in another case rewrites the same value under its first name.
  ASSERT_EQ(RegWriteDword("SOFTWARE\\orvel\\ZEB", "maxTHREAD", 9), ERROR_SUCCESS);
  RegKey key;
  ASSERT_EQ(RegOpenKey(RegRoot::kLocalMachine, "software\\ORVEL\\zeb", key), ERROR_SUCCESS);
  // The handle reports the spelling under which the keys were first made, not the one used to open
  // them.
  EXPECT_EQ(key.path(), "SOFTWARE\\ORVEL\\ZEB");
  EXPECT_EQ(RegListValues(key), std::vector<std::string>{"MaxThread"});
  EXPECT_EQ(RegReadDword("SOFTWARE\\ORVEL\\ZEB", "MaxThread", 0), 9u);
  // A single SOFTWARE folder shows that the other spellings made no second one. %lock belongs to
  // the store and is not a key.
  EXPECT_EQ(ListFolder(RegistryPath()), std::vector<std::string>({"%lock", "SOFTWARE"}));
}

TEST_F(RegistryTest, EnumerationIsSortedWithoutRegardToCase) {
  RegKey key = Create("SOFTWARE\\ORVEL\\ZEB\\Aliases");
  for (const char* sub : {"beta", "Alpha", "_under", "gamma", "ALPHA2"}) {
    RegKey k;
    ASSERT_EQ(RegCreateKey(key, sub, k), ERROR_SUCCESS);
  }
  for (const char* v : {"zed", "Mid", "alpha", ""}) {
    // The extra byte stores the terminating NUL, so the default value holds one byte and not none.
    ASSERT_EQ(RegSetValue(key, v, REG_SZ, v, (DWORD)std::strlen(v) + 1), ERROR_SUCCESS);
  }
  // The order matches names folded to upper case: '_' (0x5F) follows 'Z' (0x5A), so _under is
  // last. Folded to lower case it would come first, before 'a' (0x61).
  const std::vector<std::string> keys = {"Alpha", "ALPHA2", "beta", "gamma", "_under"};
  EXPECT_EQ(RegListKeys(key), keys);
  std::string name;
  for (DWORD i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(RegEnumKey(key, i, name), ERROR_SUCCESS);
    EXPECT_EQ(name, keys[i]);
  }
  // The first index past the end gives the code that tells an enumerating caller to stop.
  EXPECT_EQ(RegEnumKey(key, (DWORD)keys.size(), name), ERROR_NO_MORE_ITEMS);

  // The default value is listed like the others, and its empty name sorts first.
  const std::vector<std::string> values = {"", "alpha", "Mid", "zed"};
  EXPECT_EQ(RegListValues(key), values);
  DWORD type = 0;
  Bytes data;
  ASSERT_EQ(RegEnumValue(key, 2, name, &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(name, "Mid");
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(data, B(std::string_view("Mid\0", 4)));
  EXPECT_EQ(RegEnumValue(key, 4, name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, KeysAndValuesOfOneNameAndOddNamesStayApart) {
  RegKey key = Create("SOFTWARE\\ORVEL");
  RegKey sub;
  // Keys and values share one folder, so a key called x.val could clash with the file of a value
  // x, and %lock with the store's own file. %25 must come back as written, not decoded to a
  // percent sign.
  for (const char* n : {"Members", "x.val", "X.VAL", "100%", "%lock", "%25", "sp ace", "\\tail"}) {
    SCOPED_TRACE(n);
    // A backslash separates key names, so \tail cannot be one key; in a value name it is an
    // ordinary character.
    if (std::string_view(n).find('\\') == std::string_view::npos) {
      ASSERT_EQ(RegCreateKey(key, n, sub), ERROR_SUCCESS);
    }
    ASSERT_EQ(RegSetValue(key, n, REG_SZ, n, (DWORD)std::strlen(n) + 1), ERROR_SUCCESS);
    EXPECT_EQ(RegReadString("SOFTWARE\\ORVEL", n), n);
  }
  // x.val and X.VAL are one key, listed once under the spelling that came first.
  EXPECT_EQ(RegListKeys(key),
            std::vector<std::string>({"%25", "%lock", "100%", "Members", "sp ace", "x.val"}));
  // \tail comes last because '\' (0x5C) sorts after 'X' (0x58).
  EXPECT_EQ(RegListValues(key),
            std::vector<std::string>({"%25", "%lock", "100%", "Members", "sp ace", "x.val", "\\tail"}));
}

TEST_F(RegistryTest, NamesThatWouldLeaveTheStoreAreRefused) {
  RegKey key = Create("SOFTWARE\\ORVEL");
  // Built with a length, since the plain literal would stop at the NUL and give the valid name a.
  const std::string nul("a\0b", 3);
  // Names become folder and file names, so a dot name, a slash or a NUL would lead to another
  // place or be cut short. 300 characters are more than the 255 bytes that common Linux file
  // systems allow for one name.
  for (std::string bad : {std::string(".."), std::string("."), std::string("a/b"), nul, std::string("../x"),
                          std::string(300, 'k')}) {
    SCOPED_TRACE(bad);
    RegKey out;
    EXPECT_EQ(RegCreateKey(key, bad, out), ERROR_INVALID_PARAMETER);
    // The bad name is refused in the middle of a path as well, not only as its last part.
    EXPECT_EQ(RegCreateKey(RegRoot::kLocalMachine, "SOFTWARE\\" + bad + "\\x", out), ERROR_INVALID_PARAMETER);
    // Reads also answer that the name is invalid and not that it is missing, so a caller can tell
    // the two apart.
    EXPECT_EQ(RegOpenKey(key, bad, out), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValue(key, bad, REG_SZ, "v", 2), ERROR_INVALID_PARAMETER);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValue(key, bad, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteValue(key, bad), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteTree(key, bad), ERROR_INVALID_PARAMETER);
  }
  RegKey out;
  // The path holds two backslashes in a row, with an empty name between them. Only a trailing
  // backslash is tolerated, as the test of letter case shows.
  EXPECT_EQ(RegCreateKey(key, "a\\\\b", out), ERROR_INVALID_PARAMETER) << "empty component";
  EXPECT_EQ(RegCreateKey(key, "\\a", out), ERROR_INVALID_PARAMETER);
  // Nothing was made outside the store, nor inside it.
  EXPECT_EQ(ListFolder(root_.path()), std::vector<std::string>{"registry"});
  EXPECT_TRUE(RegListKeys(key).empty());
  EXPECT_TRUE(RegListValues(key).empty());
}

TEST_F(RegistryTest, QueryReportsNeededSizeAndMissingThings) {
  RegKey key = Create("SOFTWARE\\ORVEL\\ZEB");
  ASSERT_EQ(RegWriteString("SOFTWARE\\ORVEL\\ZEB", "MailSpoolDir", "/var/spool/x"), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // A null buffer asks only for the size: 12 characters and the NUL make 13.
  EXPECT_EQ(RegQueryValue(key, "MailSpoolDir", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 13u);
  // The value starts with '/', so a partial copy would overwrite the first q and be noticed.
  char small[4] = {'q', 'q', 'q', 'q'};
  size = sizeof small;
  EXPECT_EQ(RegQueryValue(key, "MailSpoolDir", &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 13u);
  EXPECT_EQ(small[0], 'q') << "buffer untouched";
  char big[64];
  // size is both input and output. The failed call left 13 in it, so the capacity has to be set
  // again before the next call.
  size = sizeof big;
  EXPECT_EQ(RegQueryValue(key, "MailSpoolDir", &type, big, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(big, "/var/spool/x");

  EXPECT_EQ(RegQueryValue(key, "Missing", &type, big, &size), ERROR_FILE_NOT_FOUND);
  RegKey none;
  EXPECT_EQ(RegOpenKey(RegRoot::kLocalMachine, "SOFTWARE\\ORVEL\\Nope", none), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(RegistryPath() / "SOFTWARE/ORVEL/Nope")) << "open never creates";
  // For the path-based readers a missing key is like a missing value: the default comes back and
  // no error is raised.
  EXPECT_EQ(RegReadDword("SOFTWARE\\ORVEL\\Nope", "x", 5), 5u);
  EXPECT_EQ(RegReadString("SOFTWARE\\ORVEL\\ZEB", "Missing"), std::nullopt);
  EXPECT_EQ(RegReadMultiString("SOFTWARE\\ORVEL\\ZEB", "MailSpoolDir"), std::nullopt) << "wrong type";

  // Starts as true, so the false expected below must have been written by the call.
  bool created = true;
  RegKey again;
  EXPECT_EQ(RegCreateKey(RegRoot::kLocalMachine, "software\\orvel\\zeb", again, &created), ERROR_SUCCESS);
  EXPECT_FALSE(created);
  // The same handle is parent and result, so the call must be done with the parent before it
  // stores the new key.
  EXPECT_EQ(RegCreateKey(again, "New", again, &created), ERROR_SUCCESS);
  EXPECT_TRUE(created);
}

TEST_F(RegistryTest, HandEditedAndDamagedValueFiles) {
  RegKey key = Create("SOFTWARE\\ORVEL");
  // The key's folder on disk, used to place files without going through the API.
  const fs::path folder = key.folder();
  struct Case {
    const char* file;
    // Either kind of line end is accepted, as is a missing last one, and hex bytes may be split by
    // spaces and line breaks. 4294967296 is 2^32, one more than a DWORD holds, and is refused
    // instead of wrapping to 0. The hex text 012 leaves half a byte over.
    const char* content;
    LONG result;
    // This and data are compared only in rows that succeed; in the others they are fillers.
    DWORD type;
    Bytes data;
  } cases[] = {
      {"Crlf.val", "REG_SZ\r\nabc\r\n", ERROR_SUCCESS, REG_SZ, B(std::string_view("abc\0", 4))},
      {"NoEol.val", "REG_DWORD\n42", ERROR_SUCCESS, REG_DWORD, Bytes{42, 0, 0, 0}},
      {"Hex.val", "REG_BINARY hex\n01 02\n0a\n", ERROR_SUCCESS, REG_BINARY, Bytes{1, 2, 10}},
      {"BadNum.val", "REG_DWORD\nforty\n", ERROR_INVALID_DATA, 0, {}},
      {"TooBig.val", "REG_DWORD\n4294967296\n", ERROR_INVALID_DATA, 0, {}},
      {"BadHex.val", "REG_BINARY hex\n0g\n", ERROR_INVALID_DATA, 0, {}},
      {"OddHex.val", "REG_BINARY hex\n012\n", ERROR_INVALID_DATA, 0, {}},
      {"NoType.val", "", ERROR_INVALID_DATA, 0, {}},
      {"BinText.val", "REG_BINARY\nabc\n", ERROR_INVALID_DATA, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(PublishFile(folder / c.file, c.content));
    std::string name(c.file);
    // Drops the four characters of .val, so Crlf.val is queried as Crlf.
    name.resize(name.size() - 4);
    DWORD type = 0;
    Bytes data;
    EXPECT_EQ(RegQueryValue(key, name, type, data), c.result);
    if (c.result == ERROR_SUCCESS) {
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(data, c.data);
    }
  }
  // Stray files that are not values are not listed.
  ASSERT_TRUE(PublishFile(folder / "notes.txt", "x"));
  ASSERT_TRUE(PublishFile(folder / "%junk.val", "REG_SZ\nx\n"));
  // Damaged files still count as values: all nine rows are listed although six of them cannot be
  // read. %junk.val is left out although its content is well formed.
  EXPECT_EQ(RegListValues(key).size(), std::size(cases));
}

TEST_F(RegistryTest, DeleteKeyOnlyWithoutSubKeysDeleteTreeAll) {
  RegKey list = Create("SOFTWARE\\ORVEL\\ZEB\\Lists\\staff");
  // Makes Members and a@x in one call, which gives staff the sub-key that blocks its deletion
  // below.
  Create("SOFTWARE\\ORVEL\\ZEB\\Lists\\staff\\Members\\a@x");
  ASSERT_EQ(RegWriteDword("SOFTWARE\\ORVEL\\ZEB\\Lists\\staff", "Open", 1), ERROR_SUCCESS);
  RegKey lists;
  ASSERT_EQ(RegOpenKey(RegRoot::kLocalMachine, "SOFTWARE\\ORVEL\\ZEB\\Lists", lists), ERROR_SUCCESS);

  // Refused because Members lies under it. The calls that follow remove the deepest key first and
  // work upwards until staff can go.
  EXPECT_EQ(RegDeleteKey(lists, "STAFF"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegReadDword("SOFTWARE\\ORVEL\\ZEB\\Lists\\staff", "Open", 0), 1u) << "untouched";
  EXPECT_EQ(RegDeleteKey(RegRoot::kLocalMachine, "SOFTWARE\\ORVEL\\ZEB\\Lists\\staff\\members\\A@X"),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(lists, "staff\\Members"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(lists, "staff"), ERROR_SUCCESS) << "values go with the key";
  EXPECT_EQ(RegDeleteKey(lists, "staff"), ERROR_FILE_NOT_FOUND);

  // The deleted key's handle reports it gone.
  EXPECT_EQ(RegSetValue(list, "Open", REG_DWORD, "\1\0\0\0", 4), ERROR_FILE_NOT_FOUND);
  RegKey child;
  // A stale handle does not bring its key back. Creating by a full path from the root would make
  // the missing parents, but here the parent itself is gone.
  EXPECT_EQ(RegCreateKey(list, "again", child), ERROR_FILE_NOT_FOUND);

  Create("SOFTWARE\\ORVEL\\ZEB\\Lists\\big\\Members\\b@x");
  ASSERT_EQ(RegWriteString("SOFTWARE\\ORVEL\\ZEB\\Lists\\big\\Members\\b@x", "Name", "B"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(lists, "big"), ERROR_SUCCESS);
  // The tree's own top key is removed along with everything under it.
  EXPECT_TRUE(RegListKeys(lists).empty());
  // An empty name is refused, not taken to mean the key of the handle itself.
  EXPECT_EQ(RegDeleteTree(lists, ""), ERROR_INVALID_PARAMETER);

  ASSERT_EQ(RegWriteDword("SOFTWARE\\ORVEL\\ZEB\\Lists", "Count", 0), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(lists, "COUNT"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(lists, "Count"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ClassesRootIsItsOwnTree) {
  RegKey cls;
  ASSERT_EQ(RegCreateKey(RegRoot::kClassesRoot, "htmlfile\\shell\\open\\command", cls), ERROR_SUCCESS);
  // browser "%1" has 12 characters, and the 13th byte is the NUL that the string comparison below
  // relies on.
  ASSERT_EQ(RegSetValue(cls, "", REG_SZ, "browser \"%1\"", 13), ERROR_SUCCESS);
  RegKey again;
  ASSERT_EQ(RegOpenKey(RegRoot::kClassesRoot, "HTMLFILE\\Shell\\Open\\Command", again), ERROR_SUCCESS);
  char buf[32];
  DWORD size = sizeof buf;
  // The type pointer may be null when the caller has no use for the type.
  ASSERT_EQ(RegQueryValue(again, "", nullptr, buf, &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "browser \"%1\"");
  RegKey hklm;
  // The same name is unknown under the other root, so the two trees do not share keys.
  EXPECT_EQ(RegOpenKey(RegRoot::kLocalMachine, "htmlfile", hklm), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ConcurrentWritersAndReaders) {
  // Writers racing to create one key in different cases end with one key.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([i] {
      // Odd and even threads spell the path differently, and each writes a value of its own. If
      // the race made two keys or lost a write, fewer than eight values would be found in the one
      // opened below.
      const std::string key = (i % 2) ? "SOFTWARE\\Race\\Shared" : "software\\RACE\\shared";
      RegWriteDword(key, "v" + std::to_string(i), (DWORD)i);
    });
  }
  for (auto& t : threads) t.join();
  RegKey race;
  ASSERT_EQ(RegOpenKey(RegRoot::kLocalMachine, "SOFTWARE\\Race", race), ERROR_SUCCESS);
  EXPECT_EQ(RegListKeys(race).size(), 1u);
  // Asking for folders only leaves out %lock, so the count covers just the top-level key.
  EXPECT_EQ(ListFolder(RegistryPath(), EntryKind::kFolders).size(), 1u);
  RegKey shared;
  ASSERT_EQ(RegOpenKey(race, "Shared", shared), ERROR_SUCCESS);
  EXPECT_EQ(RegListValues(shared).size(), 8u);

  // A reader never sees a value half written.
  const std::string a(20000, 'a'), b(30000, 'b');
  // Stored before the writer starts, so the reader should find a value from its first read on. The
  // two texts differ in both letter and length, so a cut or mixed result would equal neither.
  ASSERT_EQ(RegWriteString("SOFTWARE\\Race", "Big", a), ERROR_SUCCESS);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) RegWriteString("SOFTWARE\\Race", "Big", (i % 2) ? a : b);
    done = true;
  });
  int reads = 0;
  // The second condition forces at least one read even if the writer finishes first.
  while (!done.load() || reads == 0) {
    auto v = RegReadString("SOFTWARE\\Race", "Big");
    ASSERT_TRUE(v.has_value());
    ASSERT_TRUE(*v == a || *v == b) << "size " << v->size();
    ++reads;
  }
  writer.join();
  // Checked after the join, when no write can still be under way.
  EXPECT_EQ(ListMatching(race.folder(), "%tmp*").size(), 0u) << "no temporaries left";
}

// Waits until the coarse clock has left the tick of the store's last
// change, so that what is read next is kept (reads within that tick are
// read again each time).
void WaitUntilStoreSettled() {
  // Gives up after 2000 rounds with a pause of 1 ms in each, so at least two seconds.
  for (int i = 0; i < 2000; ++i) {
    // Read before the walk, so a file changed during the walk cannot pass for settled.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    bool settled = true;
    std::error_code ec;
    // The error_code forms end the walk on a failure, such as a folder that vanishes, where the
    // plain forms would throw.
    for (fs::recursive_directory_iterator it(RegistryPath(), ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      if (::stat(it->path().c_str(), &st) == 0 && !SettledBefore(st, now)) settled = false;
    }
    if (settled) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  FAIL() << "the clock did not move on";
}

// Opens, value reads and listings are kept per process while the store's
// folders and files keep their stamps; each change, through the store or
// by hand, is seen by the very next read.
TEST_F(RegistryTest, KeptReadsSeeEachChangeAtOnce) {
  const std::string aliases = "SOFTWARE\\TRALM\\ZEB\\Aliases";
  Create("SOFTWARE\\TRALM\\ZEB");
  // Opens entry 1 at the time of the call, so it may be used only in a step where that entry
  // exists.
  auto entry_folder = [&] {
    RegKey key;
    EXPECT_EQ(RegOpenKey(RegRoot::kLocalMachine, aliases + "\\1", key), ERROR_SUCCESS);
    return key.folder();
  };
  // What reads made right after a step must return.
  struct State {
    bool key;                        // Aliases opens
    std::vector<std::string> names;  // its sub-keys
    // MappedTo of entry 1, or nullopt while the value or one of its keys is missing.
    std::optional<std::string> target;
  };
  // The steps build on each other, so their order matters. In the edit by hand, hana and koji both
  // give a 12-byte file that is rewritten in place, so its size cannot reveal the change and only
  // its time stamps can.
  struct Step {
    const char* what;
    std::function<void()> change;
    State after;
  } steps[] = {
      {"nothing yet", [] {}, {false, {}, std::nullopt}},
      {"key made", [&] { Create(aliases); }, {true, {}, std::nullopt}},
      {"entry made", [&] { Create(aliases + "\\1"); }, {true, {"1"}, std::nullopt}},
      {"value set", [&] { RegWriteString(aliases + "\\1", "MappedTo", "taro"); }, {true, {"1"}, "taro"}},
      {"value set again",
       [&] { RegWriteString(aliases + "\\1", "mappedto", "hana"); },
       {true, {"1"}, "hana"}},
      {"value edited by hand, same size",
       [&] { std::ofstream(entry_folder() / "MappedTo.val", std::ios::trunc) << "REG_SZ\nkoji\n"; },
       {true, {"1"}, "koji"}},
      {"second entry", [&] { Create(aliases + "\\0"); }, {true, {"0", "1"}, "koji"}},
      {"value deleted",
       [&] {
         // The key exists by now, so this only opens it.
         RegKey key = Create(aliases + "\\1");
         RegDeleteValue(key, "MAPPEDTO");
       },
       {true, {"0", "1"}, std::nullopt}},
      {"tree deleted", [&] { RegDeleteTree(RegRoot::kLocalMachine, aliases); }, {false, {}, std::nullopt}},
      {"tree made again",
       [&] { RegWriteString(aliases + "\\1", "MappedTo", "jiro"); },
       {true, {"1"}, "jiro"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Without this wait the reads below would not be kept, and the step would pass without testing
    // kept reads at all.
    WaitUntilStoreSettled();
    // Read (and kept) before the change...
    for (int i = 0; i < 2; ++i) {
      // The second round can be answered from what the first one kept. Failed opens and missing
      // values are read here too, so a kept "not there" must also give way once the key or value
      // is made.
      RegKey key;
      (void)RegOpenKey(RegRoot::kLocalMachine, aliases, key);
      if (key.valid()) (void)RegListKeys(key);
      (void)RegReadString(aliases + "\\1", "MappedTo");
    }
    step.change();
    // ... and seen after it at once.
    RegKey key;
    EXPECT_EQ(RegOpenKey(RegRoot::kLocalMachine, aliases, key) == ERROR_SUCCESS, step.after.key);
    // A key that did not open counts as having no sub-keys, which is what the rows for a missing
    // key expect.
    EXPECT_EQ(key.valid() ? RegListKeys(key) : std::vector<std::string>(), step.after.names);
    EXPECT_EQ(RegReadString(aliases + "\\1", "MappedTo"), step.after.target);
    std::string name;
    // Index 0 must exist exactly when the listing has names, so enumeration and listing cannot
    // disagree about a change.
    EXPECT_EQ(key.valid() && RegEnumKey(key, 0, name) == ERROR_SUCCESS, !step.after.names.empty());
  }
}

TEST_F(RegistryTest, MultiStringHelpers) {
  const std::vector<std::string> list = {"10.0.0.5 2525", "::1 587*"};
  ASSERT_EQ(RegWriteMultiString("SYSTEM\\CurrentControlSet\\Services\\ORVLRS", "ListenIP", list),
            ERROR_SUCCESS);
  EXPECT_EQ(RegReadMultiString("SYSTEM\\CurrentControlSet\\Services\\ORVLRS", "ListenIP"), list);
  // Empty strings cannot be stored (they would end the list).
  EXPECT_EQ(VectorToMultiString({"a", "", "b"}), B(std::string_view("a\0b\0\0", 5)));
  // Reading stops at the first empty string, so the b after the double NUL is not returned.
  EXPECT_EQ(MultiStringToVector("a\0\0b\0", 5), std::vector<std::string>{"a"});
  EXPECT_EQ(MultiStringToVector("ab", 2), std::vector<std::string>{"ab"}) << "unterminated";
  ASSERT_EQ(RegWriteBinary("SOFTWARE\\ORVEL", "Raw", "\x01\x02", 2), ERROR_SUCCESS);
  ASSERT_EQ(RegWriteString("SOFTWARE\\ORVEL", "Path", "%ORVEL_ROOT%/spool", REG_EXPAND_SZ), ERROR_SUCCESS);
  // The string reader also accepts the expandable type and returns the %ORVEL_ROOT% reference as
  // stored, without replacing it.
  EXPECT_EQ(RegReadString("SOFTWARE\\ORVEL", "Path"), "%ORVEL_ROOT%/spool");
}

}  // namespace
