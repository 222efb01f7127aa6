/*
 * Checks that the settings readers and writers go to the right store and handle missing, odd or
 * long values. With clustering off every key tested is served by the registry; with it on, keys
 * under the TRALM prefix are served by the mirror below the spool folder. The fixture gives each
 * test an empty root, and a test then fills one or both stores directly and reads back through the
 * settings calls. The clustering switch and spool root are shared by the whole process, so they
 * are set before each test. The last two tests fork children that use one mirror at the same time.
 */
#include "common/settings/settings_access.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "common/service/event_source.h"
#include "mirror/registry_mirror.h"
#include "platform/registry/registry.h"

namespace orvel::common {
namespace {
namespace fs = std::filesystem;

// This key starts with the prefix that clustering redirects, while kService does not, so kService
// is read from the registry in both modes.
constexpr const char* kZeb = "SOFTWARE\\TRALM\\ZEB";
constexpr const char* kService = "SYSTEM\\CurrentControlSet\\Services\\ORVLRS";

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/setXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("ORVEL_ROOT", root_.c_str(), 1);
    // The trailing slash is part of the value, and the same string goes to SetSpoolRoot and to the
    // direct mirror calls, so both address one folder.
    spool_ = (root_ / "spool").string() + "/";
    SetSpoolRoot(spool_);
    SetClustering(0);
  }
  void TearDown() override {
    SetClustering(0);
    // With an error code passed in, a failed removal does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The mirror's own copy of a key, beside the registry's.
  void MirrorKey(const std::string& key) { mirror::MirrorCreateKey(spool_, key); }

  fs::path root_;
  std::string spool_;
};

// Each key gets a different number in each store, so the value read back tells which store
// answered.
TEST_F(SettingsTest, ClusteringSendsOnlyTheTralmKeysToTheMirror) {
  const struct {
    const char* key;
    bool mirrored;
  } cases[] = {
      {"SOFTWARE\\TRALM\\ZEB", true},
      {"software\\tralm\\zeb", true},
      {"Software\\Tralm\\ZEB\\Lists\\staff@example.com", true},
      {"SOFTWARE\\TRALMX", true},  // a plain prefix test
      {"SOFTWARE\\ORVEL\\ZEB\\Domain", false},
      {"SYSTEM\\CurrentControlSet\\Services\\ORVLRS", false},
      {"SOFTWARE\\TRAL", false},
  };
  for (const auto& c : cases) {
    const std::string key = c.key;
    platform::RegWriteDword(key, "Where", 1);  // the registry says 1
    MirrorKey(key);
    // The mirror's value calls get the key with a closing backslash here, whereas MirrorCreateKey
    // and the settings readers get it without one.
    mirror::MirrorSetDword(spool_, key + "\\", "Where", 2);  // the mirror says 2
    SetClustering(0);
    EXPECT_FALSE(IsMirroredKey(key)) << key;
    EXPECT_EQ(GetRegDword(key, "Where", 0), 1u) << key;
    SetClustering(1);
    EXPECT_EQ(IsMirroredKey(key), c.mirrored) << key;
    EXPECT_EQ(GetRegDword(key, "Where", 0), c.mirrored ? 2u : 1u) << key;
  }
}

TEST_F(SettingsTest, DwordReaderTakesFourBytesAndNothingLonger) {
  platform::RegWriteDword(kService, "Timeout", 120);
  // Lowest byte first: 0x10 + 0x27 * 256 = 16 + 9984 = 10000.
  const std::uint8_t four[4] = {0x10, 0x27, 0, 0};
  platform::RegWriteBinary(kService, "Binary4", four, 4);
  const std::uint8_t eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  platform::RegWriteBinary(kService, "Binary8", eight, 8);
  EXPECT_EQ(GetRegDword(kService, "Timeout", 300), 120u);
  EXPECT_EQ(GetRegDword(kService, "Binary4", 300), 10000u);
  // The first four bytes alone would read as 1, so getting 300 shows that a longer value is
  // rejected, not cut down.
  EXPECT_EQ(GetRegDword(kService, "Binary8", 300), 300u);
  EXPECT_EQ(GetRegDword(kService, "Missing", 300), 300u);
  EXPECT_EQ(GetRegDword("SYSTEM\\NoSuchKey", "Timeout", 300), 300u);
}

TEST_F(SettingsTest, StringReaderReturnsLongValuesWhole) {
  const std::string long_value(5000, 'x');
  platform::RegWriteString(kZeb, "MailSpoolDir", long_value);
  platform::RegWriteString(kZeb, "HostName", "mail.example.com");
  EXPECT_EQ(GetRegString(kZeb, "MailSpoolDir", "default"), long_value);
  EXPECT_EQ(GetRegString(kZeb, "HostName", ""), "mail.example.com");
  EXPECT_EQ(GetRegString(kZeb, "Missing", "apop.dat"), "apop.dat");
  EXPECT_EQ(GetRegString("SOFTWARE\\None", "Missing", "apop.dat"), "apop.dat");

  SetClustering(1);
  MirrorKey(kZeb);
  // The registry still holds "mail.example.com" under this name, so reading the long value proves
  // that the mirror answered.
  mirror::MirrorSetValue(spool_, std::string(kZeb) + "\\", "HostName", mirror::kMirrorTypeString, long_value);
  EXPECT_EQ(GetRegString(kZeb, "HostName", "d"), long_value);
  EXPECT_EQ(GetRegString(kZeb, "Missing", "d"), "d");
}

// The default is used only when the registry key itself is missing. A key without the value gives
// an empty list, and so does the mirror, even when it has no such key. An empty default gives an
// empty list, not a list with one empty string.
TEST_F(SettingsTest, MultiStringDefaultsDependOnWhatIsMissing) {
  const std::vector<std::string> domains = {"example.com", "example.org"};
  platform::RegWriteMultiString(kService, "ListenIP", domains);
  // Makes the key exist without a "List" value, which the fourth check below depends on.
  platform::RegWriteDword(kZeb, "Other", 0);
  const std::vector<std::string> just_default = {"dflt"};
  const std::vector<std::string> none;

  EXPECT_EQ(GetRegMultiString(kService, "ListenIP", "dflt"), domains);
  EXPECT_EQ(GetRegMultiString("SOFTWARE\\None", "List", "dflt"), just_default);  // no key
  EXPECT_EQ(GetRegMultiString("SOFTWARE\\None", "List", ""), none);
  EXPECT_EQ(GetRegMultiString(kZeb, "List", "dflt"), none);  // key without value

  SetClustering(1);
  EXPECT_EQ(GetRegMultiString(kZeb, "List", "dflt"), none);  // no mirror key at all
  MirrorKey(kZeb);
  EXPECT_EQ(GetRegMultiString(kZeb, "List", "dflt"), none);  // mirror key, no value
  // The length is given because the text contains NULs: 9 + 1 + 9 + 1 for the two ended names,
  // plus 1 for the NUL that ends the list, is 21.
  const std::string raw("a.example\0b.example\0\0", 21);
  mirror::MirrorSetValue(spool_, std::string(kZeb) + "\\", "List", mirror::kMirrorTypeBinary, raw);
  EXPECT_EQ(GetRegMultiString(kZeb, "List", "dflt"), (std::vector<std::string>{"a.example", "b.example"}));
}

TEST_F(SettingsTest, WritersNeverCreateAKey) {
  SetRegDword("SOFTWARE\\TRALM\\Nothing", "LastMsgId", 5);
  SetRegString("SOFTWARE\\TRALM\\Nothing", "SendGateway", "gw");
  platform::RegKey key;
  EXPECT_NE(platform::RegOpenKey(platform::RegRoot::kLocalMachine, "SOFTWARE\\TRALM\\Nothing", key),
            platform::ERROR_SUCCESS);

  SetClustering(1);
  SetRegDword(kZeb, "LastMsgId", 5);
  // A write to a key the mirror lacks must not even leave its folder behind.
  EXPECT_FALSE(fs::exists(fs::path(spool_) / "reg"));

  MirrorKey(kZeb);
  SetRegDword(kZeb, "LastMsgId", 5);
  // The view covers 15 characters, 10 + 1 + 4, yet only the 10 before the NUL come back.
  SetRegString(kZeb, "SendGateway", std::string_view("gw.example\0tail", 15));
  EXPECT_EQ(GetRegDword(kZeb, "LastMsgId", 0), 5u);
  EXPECT_EQ(GetRegString(kZeb, "SendGateway", ""), "gw.example");
  SetClustering(0);
  EXPECT_EQ(GetRegDword(kZeb, "LastMsgId", 0), 0u);  // the registry was not touched
}

TEST_F(SettingsTest, EventSourceIsAddedOnce) {
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\ORVLRS";
  EXPECT_EQ(AddEventSource("ORVLRS"), 0);
  EXPECT_EQ(platform::RegReadDword(key, "TypesSupported", 0), 7u);
  const auto message_file = platform::RegReadString(key, "EventMessageFile");
  ASSERT_TRUE(message_file.has_value());
  EXPECT_TRUE(message_file->ends_with(".dll"));

  // A value other than 7 makes a second write visible: if the repeated call set it again, the
  // check below would read 7.
  platform::RegWriteDword(key, "TypesSupported", 1);
  EXPECT_EQ(AddEventSource("ORVLRS"), 0);
  EXPECT_EQ(platform::RegReadDword(key, "TypesSupported", 0), 1u);  // left as it was
}

// Runs `body` in `count` child processes and expects each to exit 0.
template <typename Body>
void RunInChildren(int count, Body body) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit ends the child here, without running the parent's test teardown or exit handlers,
    // which would otherwise remove the shared root folder.
    if (pid == 0) _exit(body(i) ? 0 : 1);
    children.push_back(pid);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST_F(SettingsTest, TwoProcessesCountUnderTheValueLockWithoutLosingOne) {
  SetClustering(1);
  MirrorKey(kZeb);
  SetRegDword(kZeb, "Counter", 0);
  const std::string key = std::string(kZeb) + "\\";
  RunInChildren(2, [&](int) {
    for (int i = 0; i < 1000; ++i) {
      // The lock object lives for one round, spanning the read and the write. Without it both
      // processes could read 41 and both write 42, and the total would fall short of 2 * 1000.
      mirror::MirrorLock lock;
      if (mirror::MirrorOpenValue(SpoolRoot(), key, "Counter", lock) != 0) return false;
      const DWORD now = GetRegDword(kZeb, "Counter", 0);
      if (mirror::MirrorSetDword(SpoolRoot(), key, "Counter", now + 1) != 0) return false;
    }
    return true;
  });
  EXPECT_EQ(GetRegDword(kZeb, "Counter", 0), 2000u);
}

TEST_F(SettingsTest, ReaderNeverSeesAListBeingRewrittenAsEmpty) {
  SetClustering(1);
  MirrorKey(kZeb);
  const std::string key = std::string(kZeb) + "\\";
  auto write_list = [&](int n) {
    std::string raw;
    // The list has n % 50 + 1 names, so it grows from 1 to 50 and then drops back to 1, which
    // makes rewrites both lengthen and shorten the value.
    for (int i = 0; i <= n % 50; ++i) raw += "domain" + std::to_string(i) + ".example" + '\0';
    raw += '\0';
    mirror::MirrorLock lock;
    return mirror::MirrorOpenValue(SpoolRoot(), key, "DomainNamesAreLocal", lock) == 0 &&
           mirror::MirrorSetValue(SpoolRoot(), key, "DomainNamesAreLocal", mirror::kMirrorTypeBinary, raw) ==
               0;
  };
  // The list must exist before the fork, or the reader could find it empty simply because nothing
  // had been written yet.
  ASSERT_TRUE(write_list(0));
  RunInChildren(2, [&](int role) {
    if (role == 0) {
      for (int n = 0; n < 1000; ++n) {
        if (!write_list(n)) return false;
      }
      return true;
    }
    // The reader takes no lock of its own, and its empty default means that a value missing for a
    // moment also counts as a failure.
    for (int n = 0; n < 3000; ++n) {
      if (GetRegMultiString(kZeb, "DomainNamesAreLocal", "").empty()) return false;
    }
    return true;
  });
}

}  // namespace
}  // namespace orvel::common
