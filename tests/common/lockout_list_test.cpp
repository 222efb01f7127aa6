/*
 * Drives the lockout counters and the address lists through real files in a temporary tree.
 * CountLockout keeps each count as text in a file named after address and service; on reaching the
 * limit it removes the file and appends the address to the service's reject list. HiddenMyIP then
 * answers from the lists: mode 0 reads the hidden list, mode 1 judges logins and mode 2
 * connections. The folder passed to CountLockout decides which limit applies, the one for
 * connections or the one for logins.
 */
#include "common/accounts/lockout_list.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/files/file_time.h"

using namespace orvel::common;
namespace fs = std::filesystem;

namespace {

class LockoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvlck.XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "spool");
    // The assignment inside the call sets mailbox_ and creates the folder in one step. The folder
    // has to exist, because failures for a missing mailbox are counted elsewhere.
    fs::create_directories(mailbox_ = root_ / "mail" / "taro");
    config_ = LockoutConfigFor(LockoutService::kSmtp, root_ / "bin", root_ / "spool");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A file that cannot be opened reads as an empty string, so Lines gives an empty vector for a
  // missing list.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }

  // Splits at LF only. Lines written with CR LF keep their CR, which is why expected texts in the
  // tests end in "\r".
  static std::vector<std::string> Lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::istringstream in(Read(p));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // Sets both access and modification time back, so that a counter looks as if it was last touched
  // that many seconds ago.
  static void Age(const fs::path& p, int seconds) {
    struct timespec t[2];
    clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= seconds;
    t[1] = t[0];
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
  }

  // Gives a time stamp in the form the reject list stores, a decimal count of file time ticks.
  static std::string StampSecondsAgo(int seconds) {
    return std::to_string(orvel::platform::FileTimeNow() -
                          static_cast<std::uint64_t>(seconds) * orvel::platform::kFileTimeTicksPerSecond);
  }

  fs::path root_;
  fs::path mailbox_;
  LockoutConfig config_;
};

}  // namespace

TEST_F(LockoutTest, ConnectionCounterRejectsAtItsLimit) {
  config_.ip_lock_out = 3;
  config_.ip_lock_out_sp_time = 60;
  config_.ip_lock_out_time = 600;
  const fs::path folder = IpLockFolder(config_);
  CountLockout(config_, "127.0.0.5", folder, 1);
  CountLockout(config_, "127.0.0.5", folder, 1);
  EXPECT_EQ(Read(folder / "127.0.0.5.smtp"), "2");
  EXPECT_EQ(HiddenMyIP(config_, "127.0.0.5", 2), 0);

  // The third count reaches the limit: the counter file disappears and one line is added to the
  // reject list.
  CountLockout(config_, "127.0.0.5", folder, 1);
  EXPECT_FALSE(fs::exists(folder / "127.0.0.5.smtp"));
  auto lines = Lines(root_ / "bin" / "rejectsmtpip.dat");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].rfind("127.0.0.5\t", 0) == 0) << lines[0];
  // The last eight characters are a tab, "iplock" and the CR. This mark sets connection entries
  // apart from login entries.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 8), "\tiplock\r");
  EXPECT_EQ(HiddenMyIP(config_, "127.0.0.5", 2), 1);
  EXPECT_EQ(HiddenMyIP(config_, "127.0.0.5", 1), 0);  // logins ignore connection entries
  EXPECT_EQ(HiddenMyIP(config_, "127.0.0.6", 2), 0);
  // No lock files are left behind.
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(LockoutTest, ConnectionCounterStartsAgainAfterSilence) {
  config_.ip_lock_out = 3;
  config_.ip_lock_out_sp_time = 60;
  const fs::path folder = IpLockFolder(config_);
  CountLockout(config_, "::1", folder, 1);
  CountLockout(config_, "::1", folder, 1);
  // Colons in an address become "$" in the file name, so "::1" is counted in "$$1.smtp".
  const fs::path counter = folder / "$$1.smtp";
  ASSERT_EQ(Read(counter), "2");
  // At 61 seconds the counter is just past the 60 second span. The next count restarts it at 0,
  // not 1, so the connection that ends the silence is not counted itself.
  Age(counter, 61);
  CountLockout(config_, "::1", folder, 1);
  EXPECT_EQ(Read(counter), "0");
  CountLockout(config_, "::1", folder, 1);
  EXPECT_EQ(Read(counter), "1");
  EXPECT_FALSE(fs::exists(root_ / "bin" / "rejectsmtpip.dat"));
}

TEST_F(LockoutTest, ZeroLimitTurnsCountingOff) {
  config_.auth_lock_out = 0;
  config_.ip_lock_out = 0;
  for (int i = 0; i < 5; ++i) {
    CountLockout(config_, "127.0.0.7", mailbox_, 1);
    CountLockout(config_, "127.0.0.7", IpLockFolder(config_), 1);
  }
  EXPECT_TRUE(fs::is_empty(mailbox_));
  // With a limit of 0 not even the counter folder is created.
  EXPECT_FALSE(fs::exists(IpLockFolder(config_)));
  EXPECT_FALSE(fs::exists(root_ / "bin" / "rejectsmtpip.dat"));
}

TEST_F(LockoutTest, LoginFailuresCountPerMailboxAndClear) {
  config_.auth_lock_out = 3;
  CountLockout(config_, "127.0.0.8", mailbox_, 1);
  CountLockout(config_, "127.0.0.8", mailbox_, 1);
  EXPECT_EQ(Read(mailbox_ / "127.0.0.8.smtp"), "2");
  // The last argument tells a failure, 1, from a success, 0. After the success the count starts
  // from nothing, so it takes three more failures to reach the limit.
  CountLockout(config_, "127.0.0.8", mailbox_, 0);  // a success clears
  EXPECT_FALSE(fs::exists(mailbox_ / "127.0.0.8.smtp"));
  for (int i = 0; i < 3; ++i) CountLockout(config_, "127.0.0.8", mailbox_, 1);
  auto lines = Lines(root_ / "bin" / "rejectsmtpip.dat");
  ASSERT_EQ(lines.size(), 1u);
  // An entry from failed logins carries no mark, and it counts in mode 1.
  EXPECT_EQ(lines[0].find("iplock"), std::string::npos);
  EXPECT_EQ(HiddenMyIP(config_, "127.0.0.8", 1), 1);

  // Unknown accounts have no mailbox: their failures count together in the
  // spool's authlock folder.
  LockoutConfig pop = LockoutConfigFor(LockoutService::kPop3, root_ / "bin", root_ / "spool");
  pop.auth_lock_out = 2;
  // Neither mailbox exists, so both failures go to the one counter in authlock and the second
  // reaches the limit of 2. The service also decides the file suffix and which reject list is
  // written.
  CountLockout(pop, "127.0.0.9", root_ / "mail" / "nobody1", 1);
  EXPECT_EQ(Read(root_ / "spool" / "authlock" / "127.0.0.9.pop3"), "1");
  CountLockout(pop, "127.0.0.9", root_ / "mail" / "nobody2", 1);
  EXPECT_FALSE(fs::exists(root_ / "mail" / "nobody1"));
  EXPECT_EQ(Lines(root_ / "bin" / "rejectpopip.dat").size(), 1u);
  EXPECT_EQ(HiddenMyIP(pop, "127.0.0.9", 1), 1);
}

// An address that guesses at many accounts is locked out after AuthLockOut
// failures in all, and the login of an account it knows takes only that
// account's failures off its count.
TEST_F(LockoutTest, LoginFailuresCountPerAddressAcrossAccounts) {
  config_.auth_lock_out = 5;
  const fs::path own = root_ / "mail" / "own";
  std::vector<fs::path> victims;
  for (const char* name : {"hanako", "jiro", "saburo"}) {
    victims.push_back(root_ / "mail" / name);
    fs::create_directories(victims.back());
  }
  fs::create_directories(own);
  const fs::path reject = root_ / "bin" / "rejectsmtpip.dat";

  CountLockout(config_, "127.0.0.20", own, 1);  // a typo at the own account
  CountLockout(config_, "127.0.0.20", victims[0], 1);
  CountLockout(config_, "127.0.0.20", victims[1], 1);
  // Each failure is counted twice, once in the mailbox and once for the address as a whole, so
  // three accounts with one failure each make 3 here.
  EXPECT_EQ(Read(root_ / "spool" / "authlock" / "127.0.0.20.smtp"), "3");
  EXPECT_EQ(Read(victims[0] / "127.0.0.20.smtp"), "1");
  CountLockout(config_, "127.0.0.20", own, 0);  // the own login takes its typo off, nothing else
  EXPECT_EQ(Read(root_ / "spool" / "authlock" / "127.0.0.20.smtp"), "2");
  EXPECT_FALSE(fs::exists(own / "127.0.0.20.smtp"));
  CountLockout(config_, "127.0.0.20", own, 0);  // a second login has nothing more to take
  EXPECT_EQ(Read(root_ / "spool" / "authlock" / "127.0.0.20.smtp"), "2");
  CountLockout(config_, "127.0.0.20", victims[2], 1);
  CountLockout(config_, "127.0.0.20", root_ / "mail" / "unknown", 1);
  EXPECT_FALSE(fs::exists(reject));
  // The total went 3, then 2 after the own login, then 4 after two more failures, and is now 5.
  // This mailbox has only 2 failures, so it is the address total that triggers the entry.
  CountLockout(config_, "127.0.0.20", victims[0], 1);  // the fifth failure in all
  ASSERT_EQ(Lines(reject).size(), 1u);
  EXPECT_EQ(HiddenMyIP(config_, "127.0.0.20", 1), 1);
  EXPECT_FALSE(fs::exists(root_ / "spool" / "authlock" / "127.0.0.20.smtp"));
  EXPECT_FALSE(fs::exists(victims[0] / "127.0.0.20.smtp"));  // starts again with the address

  // Another address has counts of its own.
  EXPECT_EQ(HiddenMyIP(config_, "127.0.0.21", 1), 0);
  CountLockout(config_, "127.0.0.21", victims[1], 1);
  EXPECT_EQ(Read(root_ / "spool" / "authlock" / "127.0.0.21.smtp"), "1");

  // A login whose account has no folder of its own takes nothing off.
  CountLockout(config_, "127.0.0.21", root_ / "mail" / "unknown", 0);
  EXPECT_EQ(Read(root_ / "spool" / "authlock" / "127.0.0.21.smtp"), "1");
}

// Each count reads a file and writes it back. Two threads that read the same value would lose a
// step, and the final number would fall below 50.
TEST_F(LockoutTest, ParallelCountsAreAllKept) {
  config_.auth_lock_out = 1000;
  std::vector<std::thread> threads;
  for (int i = 0; i < 50; ++i)
    threads.emplace_back([&] { CountLockout(config_, "127.0.0.10", mailbox_, 1); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(Read(mailbox_ / "127.0.0.10.smtp"), "50");

  // At a limit of 50, the fiftieth count rejects, once.
  config_.auth_lock_out = 50;
  threads.clear();
  for (int i = 0; i < 50; ++i)
    threads.emplace_back([&] { CountLockout(config_, "127.0.0.11", mailbox_, 1); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(Lines(root_ / "bin" / "rejectsmtpip.dat").size(), 1u);
  EXPECT_FALSE(fs::exists(mailbox_ / "127.0.0.11.smtp"));
}

TEST_F(LockoutTest, CountsFromSeveralProcessesAreAllKept) {
  config_.auth_lock_out = 1000;
  std::vector<pid_t> children;
  for (int p = 0; p < 5; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < 10; ++i) CountLockout(config_, "127.0.0.12", mailbox_, 1);
      // The child must leave here. If it returned from the test body, it would run TearDown and
      // delete the folder its siblings are still counting in.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // Waiting for all children before reading makes sure that the 5 times 10 counts are finished.
    waitpid(pid, &status, 0);
  }
  EXPECT_EQ(Read(mailbox_ / "127.0.0.12.smtp"), "50");
}

TEST_F(LockoutTest, RejectListLines) {
  // The name is spelled with capitals, unlike the one CountLockout writes, and must still be
  // found. The text mixes notes, an exemption, wildcards, networks and stamps of different ages.
  Write(root_ / "bin" / "RejectSmtpIP.dat",
        "' administrators keep notes like this\r\n"
        "10.0.0.1\ttrue\r\n"
        "10.0.0.* ' the whole net\r\n"
        "192.168.1.0/24\t" +
            StampSecondsAgo(120) +
            "\r\n"
            "192.168.2.0/24\t" +
            StampSecondsAgo(30) +
            "\r\n"
            "172.16.0.1\t0\r\n"
            "172.16.0.2\t" +
            StampSecondsAgo(30) +
            "\tiplock\r\n"
            "2001:db8::/32\t" +
            StampSecondsAgo(30) +
            "\n"
            "\r\n");
  // Connection time-outs are in seconds and login time-outs in minutes, so both are 60 seconds
  // here: a stamp 30 seconds old is in force and one 120 seconds old has expired.
  config_.ip_lock_out_time = 60;
  config_.auth_lock_out_time = 1;
  struct Case {
    const char* address;
    int mode;
    int expected;
  } cases[] = {
      {"10.0.0.1", 2, 0},  // exempt, although a later line rejects the net
      {"10.0.0.9", 2, 1},    {"10.0.0.9", 1, 1},    {"192.168.1.5", 2, 0},  // entry older than the time-out
      {"192.168.2.5", 2, 1}, {"192.168.2.5", 1, 1}, {"172.16.0.1", 2, 1},   // time stamp 0 never expires
      {"172.16.0.2", 2, 1},  {"172.16.0.2", 1, 0},  {"2001:db8::5", 2, 1},
      {"2001:db9::5", 2, 0}, {"8.8.8.8", 2, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HiddenMyIP(config_, c.address, c.mode), c.expected) << c.address << " mode " << c.mode;
  }
  // A time-out of 0 keeps every entry.
  config_.ip_lock_out_time = 0;
  EXPECT_EQ(HiddenMyIP(config_, "192.168.1.5", 2), 1);
  // Login time-outs are minutes.
  config_.auth_lock_out_time = 3;
  // Three minutes are 180 seconds, so the entry 120 seconds old is in force. Read as three
  // seconds, it would have expired.
  EXPECT_EQ(HiddenMyIP(config_, "192.168.1.5", 1), 1);
}

TEST_F(LockoutTest, HiddenListAndMissingLists) {
  // Both lists are missing at this point, which means no match. The hidden list written next must
  // be picked up by later calls with the same config.
  EXPECT_EQ(HiddenMyIP(config_, "127.0.0.1", 0), 0);
  EXPECT_EQ(HiddenMyIP(config_, "127.0.0.1", 2), 0);
  Write(root_ / "bin" / "hiddensmtpip.dat", "127.0.0.2\n::1 ' loopback\n");
  EXPECT_EQ(HiddenMyIP(config_, "127.0.0.2", 0), 1);
  EXPECT_EQ(HiddenMyIP(config_, "::1", 0), 1);
  EXPECT_EQ(HiddenMyIP(config_, "127.0.0.3", 0), 0);
  EXPECT_EQ(HiddenMyIP(config_, "127.0.0.2", 2), 0);  // the hidden list is no reject list
}

TEST_F(LockoutTest, AppendedLineStartsOnItsOwnLine) {
  // The last line has no line end. The new entry must add one first, or the two addresses would
  // run together and neither would match.
  Write(root_ / "bin" / "rejectsmtpip.dat", "10.9.9.9");
  config_.auth_lock_out = 1;
  CountLockout(config_, "127.0.0.13", mailbox_, 1);
  auto lines = Lines(root_ / "bin" / "rejectsmtpip.dat");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "10.9.9.9\r");
  EXPECT_TRUE(lines[1].rfind("127.0.0.13\t", 0) == 0);
  EXPECT_EQ(HiddenMyIP(config_, "10.9.9.9", 1), 1);
  EXPECT_EQ(HiddenMyIP(config_, "127.0.0.13", 1), 1);
}

TEST_F(LockoutTest, AddressesThatCannotNameACounterAreNotCounted) {
  // With a limit of 1, a single counted failure would already write a reject line, so the checks
  // below cover the list as well as the mailbox. The bad values are empty, hold a path separator,
  // name a parent folder or end in a line break.
  config_.auth_lock_out = 1;
  for (const char* bad : {"", "../x", "a/b", "..", "1.2.3.4\n"}) CountLockout(config_, bad, mailbox_, 1);
  EXPECT_TRUE(fs::is_empty(mailbox_));
  EXPECT_FALSE(fs::exists(root_ / "bin" / "rejectsmtpip.dat"));
}
