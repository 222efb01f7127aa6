/*
 * Exercises the account cache against real files in a temporary folder that is made for each test
 * and removed after it. A test builds one or more IdCache objects over that same folder, so an
 * entry written through one can be looked up through another with different settings. Look-ups are
 * judged by two results, the return value for a usable entry and the flag for a match or a
 * non-empty value, while the files themselves are inspected for names, contents and leftover
 * locks. The fixture's stop flag and trace text are shared by every cache built from its
 * configuration.
 */
#include "common/accounts/id_cache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using namespace orvel::common;
namespace fs = std::filesystem;

namespace {

class IdCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so the template has to be a writable array.
    // Only this root is made here; the spool/adrs levels below it are left to the code under test.
    char tmpl[] = "/tmp/orvidc.XXXXXX";
    root_ = mkdtemp(tmpl);
    folder_ = IdCacheFolder(root_ / "spool", "adrs", false, "");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The result points at stop_ and its trace callback captures this, so a cache built from it must
  // not outlive the fixture. A live_time of 0 turns the cache off; other values are seconds.
  IdCacheConfig Config(std::uint32_t live_time) {
    IdCacheConfig c;
    c.folder = folder_;
    c.live_time = live_time;
    c.stop = &stop_;
    c.trace = [this](std::string_view line) { trace_ += line; };
    return c;
  }

  // Builds the path the cache is expected to use, the encoded account, a dot and the kind, so
  // tests can look at an entry without going through a look-up.
  fs::path Entry(std::string_view account, std::string_view kind) {
    return folder_ / (IdCache::EntryName(account) + "." + std::string(kind));
  }

  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Makes an entry look as if it was written `seconds` ago.
  static void Age(const fs::path& p, int seconds) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    // utimensat takes the access time first and the modification time second; both are moved back
    // together.
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }

  fs::path root_;
  fs::path folder_;
  std::atomic<bool> stop_{false};
  std::string trace_;
};

}  // namespace

TEST_F(IdCacheTest, OffWritesNothingAndFindsNothing) {
  IdCache cache(Config(0));
  cache.SetIDCashList("taro@example.test", "secret", "pw");
  cache.SetIDCashList("taro@example.test", "/home/taro", "hm");
  EXPECT_FALSE(fs::exists(Entry("taro@example.test", "pw")));
  EXPECT_FALSE(fs::exists(Entry("taro@example.test", "hm")));

  // Even an entry already on disk is not found while the cache is off.
  IdCache on(Config(60));
  on.SetIDCashList("taro@example.test", "/home/taro", "hm");
  std::string home;
  // Starting at -1 shows that the look-up itself sets the flag to 0, even when it finds nothing.
  int flag = -1;
  EXPECT_EQ(cache.GetIDCashList("taro@example.test", &home, "hm", &flag), 0);
  EXPECT_EQ(flag, 0);
}

TEST_F(IdCacheTest, FreshnessFollowsTheLiveTime) {
  IdCache writer(Config(60));
  writer.SetIDCashList("taro@example.test", "/home/taro", "hm");
  Age(Entry("taro@example.test", "hm"), 10);

  std::string home;
  int flag = 0;
  EXPECT_EQ(writer.GetIDCashList("taro@example.test", &home, "hm", &flag), 1);
  EXPECT_EQ(home, "/home/taro");
  EXPECT_EQ(flag, 1);

  // The entry is 10 seconds old: within the 60 seconds of the first cache, but past the 5 seconds
  // of this one. The age is judged by the reader's setting, not the writer's.
  IdCache short_lived(Config(5));
  // Emptied so that the value left by the earlier hit cannot pass for a result of this look-up.
  home.clear();
  EXPECT_EQ(short_lived.GetIDCashList("taro@example.test", &home, "hm", &flag), 0);
  EXPECT_EQ(home, "");
  // A stale entry stays on disk until it is written again.
  EXPECT_TRUE(fs::exists(Entry("taro@example.test", "hm")));
}

TEST_F(IdCacheTest, PasswordIsKeptAsSaltedDigest) {
  IdCache cache(Config(60));
  cache.SetIDCashList("taro@example.test", "Right pass", "pw");
  std::string first = Read(Entry("taro@example.test", "pw"));
  cache.SetIDCashList("taro@example.test", "Right pass", "pw");
  std::string second = Read(Entry("taro@example.test", "pw"));

  // The stored form is 32 characters, a '$' and 64 more, 97 in all. The length is asserted because
  // the next line indexes position 32.
  ASSERT_EQ(first.size(), 32u + 1 + 64);
  EXPECT_EQ(first[32], '$');
  EXPECT_EQ(first.find("Right"), std::string::npos);
  EXPECT_NE(first, second);  // a new salt every time
  EXPECT_EQ(fs::status(Entry("taro@example.test", "pw")).permissions() & fs::perms::others_read,
            fs::perms::none);

  struct Case {
    std::string presented;
    int flag;
  } cases[] = {{"Right pass", 1}, {"right pass", 0}, {"Right pass ", 0}, {"", 0}};
  for (const auto& c : cases) {
    std::string presented = c.presented;
    int flag = -1;
    // For "pw" the string is an input to compare. A wrong password still returns 1, because a
    // fresh entry exists; only the flag tells a match from a mismatch, so callers must check both.
    EXPECT_EQ(cache.GetIDCashList("taro@example.test", &presented, "pw", &flag), 1) << c.presented;
    EXPECT_EQ(flag, c.flag) << c.presented;
  }
  EXPECT_TRUE(IdCachePasswordMatches(second, "Right pass"));
  // A stored text without the salted form never matches, not even when it equals the password
  // presented.
  EXPECT_FALSE(IdCachePasswordMatches("Right pass", "Right pass"));
  EXPECT_FALSE(IdCachePasswordMatches("zz$00", "Right pass"));
  EXPECT_EQ(trace_.find("Right pass"), std::string::npos);
}

TEST_F(IdCacheTest, ValuesAreScrambledAndEmptyValueIsAHitWithoutFlag) {
  IdCache receiver(Config(60));
  receiver.SetIDCashList("taro@example.test", "Taro Yamada", "fn");
  receiver.SetIDCashList("hanako@example.test", "", "hm");
  std::string stored = Read(Entry("taro@example.test", "fn"));
  EXPECT_EQ(static_cast<unsigned char>(stored[0]), 0xFF);
  EXPECT_EQ(stored.find("Taro"), std::string::npos);

  std::string value;
  int flag = 0;
  EXPECT_EQ(receiver.GetIDCashList("taro@example.test", &value, "fn", &flag), 1);
  EXPECT_EQ(value, "Taro Yamada");
  EXPECT_EQ(flag, 1);
  // An empty value differs from a miss: the return is 1 with flag 0, and the name left in value by
  // the previous look-up is overwritten with "".
  EXPECT_EQ(receiver.GetIDCashList("hanako@example.test", &value, "hm", &flag), 1);
  EXPECT_EQ(value, "");
  EXPECT_EQ(flag, 0);

  // The POP3 and IMAP4 servers compare the full name instead.
  IdCacheConfig c = Config(60);
  // With this off, "fn" treats the string passed in as a name to compare, case included, instead
  // of filling it from the entry.
  c.full_name_is_value = false;
  IdCache pop(c);
  value = "Taro Yamada";
  EXPECT_EQ(pop.GetIDCashList("taro@example.test", &value, "fn", &flag), 1);
  EXPECT_EQ(flag, 1);
  value = "taro yamada";
  EXPECT_EQ(pop.GetIDCashList("taro@example.test", &value, "fn", &flag), 1);
  EXPECT_EQ(flag, 0);
}

TEST_F(IdCacheTest, GroupListIsRewrittenCountedAndRead) {
  IdCache cache(Config(60));
  const std::string user = "taro@example.test";
  cache.SetIDCashList(user, "old-group", "gp");

  // Deleting and appending under one lock replaces the list as a unit; the count of 3 below shows
  // that old-group is gone.
  ASSERT_EQ(cache.LockIdCacheUser(user), 1);
  cache.DelIDCashList(user, "gp");
  for (const char* g : {"ZEBUsers", "example.test", "staff"}) cache.AddIDCashList(user, g, "gp");
  cache.UnlockIdCacheUser(user);

  std::string last;
  int found = 0, dotted = 0;
  ASSERT_EQ(cache.LockIdCacheUser(user), 1);
  // Counting gives up the lock, so it is taken again before each count or read. The group is found
  // despite its different case, last receives the final line, and example.test is the only name
  // with a dot.
  EXPECT_EQ(cache.CountIDCashList(user, &last, "gp", "zebusers", &found, &dotted), 3);
  EXPECT_EQ(last, "staff");
  EXPECT_EQ(found, 1);
  EXPECT_EQ(dotted, 1);

  ASSERT_EQ(cache.LockIdCacheUser(user), 1);
  EXPECT_EQ(cache.CountIDCashList(user, &last, "gp", "nogroup", &found, &dotted), 3);
  EXPECT_EQ(found, 0);

  std::string value;
  // Index 5 lies past the three lines and yields the last one, staff.
  for (auto [index, expected] : {std::pair{0, "ZEBUsers"}, {1, "example.test"}, {5, "staff"}}) {
    ASSERT_EQ(cache.LockIdCacheUser(user), 1);
    cache.ReadIDCashList(user, &value, "gp", index);
    EXPECT_EQ(value, expected) << index;
  }

  // The first line decides a look-up, compared exactly.
  int flag = 0;
  value = "ZEBUsers";
  EXPECT_EQ(cache.GetIDCashList(user, &value, "gp", &flag), 1);
  EXPECT_EQ(flag, 1);
  value = "zebusers";
  EXPECT_EQ(cache.GetIDCashList(user, &value, "gp", &flag), 1);
  EXPECT_EQ(flag, 0);

  // Counting and reading released the lock each time: nothing is left.
  EXPECT_FALSE(fs::exists(folder_ / (IdCache::EntryName(user) + ".lck")));
}

TEST_F(IdCacheTest, EntryNamesAreFileNameSafeAndIgnoreCase) {
  EXPECT_EQ(IdCache::EntryName("???"), "Pz8_");
  EXPECT_EQ(IdCache::EntryName("\xfb\xef"), "--8=");
  EXPECT_EQ(IdCache::EntryName("Taro@Example.TEST"), IdCache::EntryName("taro@example.test"));
  EXPECT_EQ(IdCache::EntryName(""), "");
  // 200 bytes encode to 268 characters, more than the usual 255 for a file name, so the result is
  // empty.
  EXPECT_EQ(IdCache::EntryName(std::string(200, 'a')), "");

  IdCache cache(Config(60));
  cache.SetIDCashList("a/b/../c???", "/home/x", "hm");
  EXPECT_TRUE(fs::exists(folder_ / (IdCache::EntryName("a/b/../c???") + ".hm")));
  for (const auto& e : fs::directory_iterator(folder_)) EXPECT_TRUE(e.is_regular_file()) << e.path();

  cache.SetIDCashList("Taro@Example.TEST", "/home/taro", "hm");
  std::string home;
  int flag = 0;
  EXPECT_EQ(cache.GetIDCashList("taro@example.test", &home, "hm", &flag), 1);
  EXPECT_EQ(home, "/home/taro");

  // Names that cannot become a file are simply not cached.
  cache.SetIDCashList(std::string(200, 'a'), "/home/long", "hm");
  cache.SetIDCashList("taro@example.test", "/x", "../hm");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(folder_)) (void)e, ++files;
  // One file for the name with slashes and one shared by both spellings of Taro; the overlong
  // account and the kind containing a slash add none.
  EXPECT_EQ(files, 2u);
}

TEST_F(IdCacheTest, LockExcludesOtherThreadsAndEndsWhenStopping) {
  IdCache cache(Config(60));
  const std::string user = "taro@example.test";
  ASSERT_EQ(cache.LockIdCacheUser(user), 1);
  ASSERT_EQ(cache.LockIdCacheUser(user), 1);  // the holder may take it again
  // Two locks need two unlocks, so after this first one the user is still held and the other
  // thread has to wait.
  cache.UnlockIdCacheUser(user);

  std::atomic<bool> acquired{false};
  std::thread other([&] {
    if (cache.LockIdCacheUser(user) == 1) {
      acquired = true;
      cache.UnlockIdCacheUser(user);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(acquired);
  cache.UnlockIdCacheUser(user);
  other.join();
  EXPECT_TRUE(acquired);
  EXPECT_FALSE(fs::exists(folder_ / (IdCache::EntryName(user) + ".lck")));

  // While the service stops, a waiting lock is given up.
  ASSERT_EQ(cache.LockIdCacheUser(user), 1);
  int result = -1;
  std::thread waiter([&] { result = cache.LockIdCacheUser(user); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The waiter can only return by noticing this flag, since the main thread keeps the lock until
  // after the join. The join also makes reading the plain int result well defined.
  stop_ = true;
  waiter.join();
  EXPECT_EQ(result, 0);
  cache.UnlockIdCacheUser(user);
}

TEST_F(IdCacheTest, TraceLinesNameAccountAndKindOnly) {
  IdCache cache(Config(60));
  cache.SetIDCashList("taro@example.test", "secret", "pw");
  std::string presented = "secret";
  int flag = 0;
  cache.GetIDCashList("taro@example.test", &presented, "pw", &flag);
  cache.GetIDCashList("nobody@example.test", &presented, "pw", &flag);
  cache.DelIDCashList("taro@example.test", "pw");
  // Comparing the whole text fixes the order of the lines as well, and shows that neither the
  // stored nor the presented password is written.
  EXPECT_EQ(trace_,
            "[          ] [taro@example.test] SetIDCashList=[pw]\n"
            "[          ] [taro@example.test] GetIDCashList=[pw] status=Hit\n"
            "[          ] [nobody@example.test] GetIDCashList=[pw] status=Fail\n"
            "[          ] [taro@example.test] DelIDCashList()\n");
  EXPECT_FALSE(fs::exists(Entry("taro@example.test", "pw")));
}

TEST_F(IdCacheTest, CacheFolderPerComputerWhileClustering) {
  EXPECT_EQ(IdCacheFolder("/spool", "adpop", false, "host1"), fs::path("/spool/adpop"));
  // The computer name adds a level only when the third argument is true; otherwise it is ignored.
  EXPECT_EQ(IdCacheFolder("/spool", "adpop", true, "host1"), fs::path("/spool/adpop/host1"));
}
