/*
 * Checks a settings layer that keeps each value either in the registry store or in a mirror below
 * the spool folder, by key, value name and clustering mode. The parameterized tests run the same
 * calls against both, so a difference between the two shows up as one failing variant. The plain
 * tests look below the layer: where a value lands, how Start() builds a layer from stored values,
 * and when a read waits for a lock. Clustering and the reserved words belong to the process, not
 * to a layer, so they can carry over from one test to the next.
 */
#include "common/settings/admin_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/settings/settings_access.h"
#include "mirror/list_members.h"
#include "mirror/registry_mirror.h"
#include "mirror/reserved_name.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

namespace fs = std::filesystem;
using platform::REG_BINARY;
using platform::REG_MULTI_SZ;

constexpr const char* kZeb = "SOFTWARE\\TRALM\\ZEB";

// The layer in both modes: the store alone, and the mirror while clustering.
class AdminSettingsTest : public ::testing::TestWithParam<bool> {
 protected:
  // The reserved words are set again for each test, because a layer made by Start() may have
  // loaded others. The spool path ends in a slash, the same form that Start() gives.
  void SetUp() override {
    mirror::SetReservedWords("@");
    spool_ = (root_.path() / "spool/").string();
    layer_ = std::make_unique<AdminSettings>(AdminSettingsOptions{}, Mirrored() ? 1 : 0, spool_);
  }
  // Clustering outlives the layer, so a mirrored variant must not leave it on for the test that
  // runs next.
  void TearDown() override { SetClustering(0); }
  bool Mirrored() const { return GetParam(); }
  const AdminSettings& layer() const { return *layer_; }

  // Declared first so that it is destroyed last: members go in reverse order, and the layer must
  // be gone before its scratch root.
  test::ScratchRoot root_;
  std::string spool_;
  std::unique_ptr<AdminSettings> layer_;
};

TEST_P(AdminSettingsTest, ReadersGiveDefaultsEmptyListsAndWholeValues) {
  const std::string key = std::string(kZeb) + "\\Lists\\ml";
  ASSERT_EQ(layer().CreateRegKey(key), 0);
  const std::string long_text(20000, 'x');
  // The length is given because a plain C string would stop at the first NUL: 9 letters and a NUL,
  // twice, make 20 bytes.
  const std::string list("a.example\0b.example\0", 20);
  ASSERT_EQ(layer().SetRegString(key, "Long", long_text), 0);
  ASSERT_EQ(layer().SetRegString(key, "Plain", "text"), 0);
  ASSERT_EQ(layer().SetRegBinary(key, "List", list), 0);
  ASSERT_EQ(layer().SetRegDword(key, "Number", 7), 0);

  EXPECT_EQ(layer().GetRegString(key, "Long", "def"), long_text);  // never cut, never the default
  EXPECT_EQ(layer().GetRegString(key, "Plain", "def"), "text");
  EXPECT_EQ(layer().GetRegBinary(key, "List", "def"), list);
  EXPECT_EQ(layer().GetRegDword(key, "Number", 1), 7u);

  // Numbers and strings fall back to the default in both cases; only the binary reader below tells
  // a missing value from a missing key.
  struct Case {
    std::string key;
    const char* what;
  } const missing[] = {{key, "a missing value"}, {key + "\\None", "a missing key"}};
  for (const Case& c : missing) {
    EXPECT_EQ(layer().GetRegDword(c.key, "Nothing", 5), 5u) << c.what;
    EXPECT_EQ(layer().GetRegString(c.key, "Nothing", "def"), "def") << c.what;
  }
  // A missing list in an existing key is an empty list; a missing key gives
  // the default.
  EXPECT_EQ(layer().GetRegBinary(key, "Nothing", "def"), "");
  EXPECT_EQ(layer().GetRegBinary(key + "\\None", "Nothing", "def"), "def");
}

TEST_P(AdminSettingsTest, WritersNeverCreateKeys) {
  const std::string missing = std::string(kZeb) + "\\Lists\\none";
  EXPECT_NE(layer().SetRegDword(missing, "ReplyTo", 1), 0);
  EXPECT_NE(layer().SetRegString(missing, "MlToken", "x"), 0);
  EXPECT_NE(layer().SetRegBinary(missing, "Data", "x"), 0);
  EXPECT_NE(layer().DeleteRegValue(missing, "ReplyTo"), 0);
  EXPECT_FALSE(layer().KeyExists(missing));
  // Matters in the mirrored variant, where a key is a folder below spool/reg: a refused write must
  // not leave even the parent folder Lists behind.
  EXPECT_FALSE(fs::exists(fs::path(spool_) / "reg" / "SOFTWARE" / "TRALM" / "ZEB" / "Lists"));
}

TEST_P(AdminSettingsTest, DeleteValueAndTree) {
  const std::string list = std::string(kZeb) + "\\Lists\\ml@example.com";
  ASSERT_EQ(layer().CreateRegKey(list + "\\Members\\ann@example.com"), 0);
  ASSERT_EQ(layer().CreateRegKey(list + "\\Members\\bob@example.com"), 0);
  ASSERT_EQ(layer().SetRegDword(list, "ReplyTo", 0), 0);
  // This name cannot be a folder because of its slash, so the mirror keeps it apart from the two
  // members above; the tree deletion has to cope with both kinds.
  if (Mirrored()) {
    ASSERT_EQ(mirror::MirrorAddMember(spool_, list + "\\Members\\", "a/b@example.com"), 0);
  }

  EXPECT_EQ(layer().DeleteRegValue(list, "ReplyTo"), 0);
  EXPECT_EQ(layer().GetRegDword(list, "ReplyTo", 9), 9u);
  EXPECT_EQ(layer().DeleteRegValue(list, "ReplyTo"), 0);  // gone already: no error

  EXPECT_EQ(layer().DeleteRegTree(list), 0);
  EXPECT_FALSE(layer().KeyExists(list));
  EXPECT_TRUE(layer().KeyExists(std::string(kZeb) + "\\Lists"));
  EXPECT_EQ(layer().DeleteRegTree(list), 0);
}

TEST_P(AdminSettingsTest, ClassesRootPathsAreReadFromTheClassesRoot) {
  platform::RegWriteString("SOFTWARE\\Classes\\htmlfile\\shell\\open\\command", "", "browser %1");
  EXPECT_EQ(layer().GetRegString("HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command", "", "none"),
            "browser %1");
  // Takes over the clustering mode of the fixture's layer, so that classes_root_paths alone
  // explains the different answer.
  AdminSettings without({.lock_mirrored_reads = true, .classes_root_paths = false}, layer().clustering(),
                        spool_);
  EXPECT_EQ(without.GetRegString("HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command", "", "none"), "none");
}

INSTANTIATE_TEST_SUITE_P(BothStores, AdminSettingsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Mirror" : "Registry"; });

TEST(AdminSettingsMirror, ClusteringSendsTheTralmKeysToTheMirror) {
  test::ScratchRoot root;
  const std::string spool = (root.path() / "spool/").string();
  AdminSettings layer(AdminSettingsOptions{}, 1, spool);
  // Each row writes 3 through the layer and then looks into both stores directly. Key and value
  // names match in any case: the second and fourth rows are spelled differently on purpose.
  struct Case {
    const char* key;
    const char* name;
    bool mirrored;
  } const cases[] = {
      {"SOFTWARE\\TRALM\\ZEB\\Lists\\ml", "ReplyTo", true},
      {"Software\\Tralm\\Zeb", "UserManager", true},
      {"SOFTWARE\\TRALM\\ZEB", "Clustering", false},    // says where the mirror is
      {"software\\tralm\\zeb", "MAILSPOOLDIR", false},  // so does the spool
      {"SOFTWARE\\ORVEL\\ZEB\\Secur", "DotRule", false},
      {"SYSTEM\\CurrentControlSet\\Services\\ORVLRS", "PortNo", false},
  };
  for (const Case& c : cases) {
    platform::RegKey store_key;  // the store always has the key of Clustering
    // Made directly in the store, since the writers never create a key and the layer's own
    // CreateRegKey may make this one in the mirror only.
    platform::RegCreateKey(platform::RegRoot::kLocalMachine, c.key, store_key);
    ASSERT_EQ(layer.CreateRegKey(c.key), 0) << c.key;
    ASSERT_EQ(layer.SetRegDword(c.key, c.name, 3), 0) << c.key;
    EXPECT_EQ(layer.IsMirrored(c.key, c.name), c.mirrored) << c.key;
    mirror::DWORD from_mirror = 0;
    const bool in_mirror = mirror::MirrorQueryDword(spool, mirror::ApplyReservedWordsRule(c.key) + "\\",
                                                    c.name, from_mirror) == 0;
    EXPECT_EQ(in_mirror, c.mirrored) << c.key;
    // Together with the mirror check this proves that the value is in exactly one store. For a
    // mirrored row the registry read gives its default 0, so the comparison with 3 is false.
    EXPECT_EQ(platform::RegReadDword(c.key, c.name, 0) == 3, !c.mirrored) << c.key;
    EXPECT_EQ(layer.GetRegDword(c.key, c.name, 0), 3u) << c.key;
  }
  // The mirror keeps a string as one text file: a multi-string keeps its
  // first string there.
  const std::string multi("first\0second\0\0", 14);
  ASSERT_EQ(layer.SetRegValue("SOFTWARE\\TRALM\\ZEB", "Multi", multi, REG_MULTI_SZ), 0);
  EXPECT_EQ(layer.GetRegString("SOFTWARE\\TRALM\\ZEB", "Multi", ""), "first");
  SetClustering(0);
}

TEST(AdminSettingsStart, ReadsTheSpoolAndClusteringAsTheServicesDo) {
  test::ScratchRoot root;
  const std::string prog = (root.path() / "prog").string();
  platform::RegWriteString("SYSTEM\\CurrentControlSet\\Services\\ORVLRS", "ImagePath", prog + "/orvlrs");
  struct Case {
    const char* configured;  // nullptr: no value
    std::string spool;
  } const cases[] = {
      {nullptr, root.path().string() + "/spool/"},
      {"", root.path().string() + "/spool/"},
      {"%ORVEL_ROOT%/shared", root.path().string() + "/shared/"},
      {"relative", prog + "/relative/"},
  };
  // The last row has to stay last: its MailSpoolDir, "relative", remains stored and decides where
  // the clustering part after the loop looks for the mirror.
  for (const Case& c : cases) {
    platform::RegKey key;
    platform::RegCreateKey(platform::RegRoot::kLocalMachine, kZeb, key);
    // Drops what the row before stored, so that a nullptr row really runs without the value.
    platform::RegDeleteValue(key, "MailSpoolDir");
    if (c.configured != nullptr) platform::RegWriteString(kZeb, "MailSpoolDir", c.configured);
    const AdminSettings layer = AdminSettings::Start();
    EXPECT_EQ(layer.spool_root(), c.spool) << (c.configured ? c.configured : "(none)");
    EXPECT_EQ(SpoolRoot(), c.spool);
  }

  // With clustering, ReservedWords comes from the mirror.
  platform::RegWriteDword(kZeb, "Clustering", 1);
  const std::string spool = prog + "/relative/";
  mirror::MirrorCreateKey(spool, kZeb);
  // Written straight into the mirror and nowhere else, so reading back "_" shows that Start() had
  // found the spool and clustering before it loaded the words.
  mirror::MirrorSetValue(spool, std::string(kZeb) + "\\", "ReservedWords", mirror::kMirrorTypeString, "_");
  const AdminSettings layer = AdminSettings::Start();
  EXPECT_EQ(layer.clustering(), 1u);
  EXPECT_EQ(Clustering(), 1u);
  EXPECT_EQ(mirror::ReservedWords(), "_");
  mirror::SetReservedWords("@");
  SetClustering(0);
}

TEST(AdminSettingsLocks, MirroredReadsWaitForAWriterOnlyWhenAsked) {
  test::ScratchRoot root;
  const std::string spool = (root.path() / "spool/").string();
  const std::string key = std::string(kZeb) + "\\Lists\\ml";
  AdminSettings locking(AdminSettingsOptions{.lock_mirrored_reads = true}, 1, spool);
  AdminSettings free(AdminSettingsOptions{.lock_mirrored_reads = false}, 1, spool);
  ASSERT_EQ(locking.CreateRegKey(key), 0);
  ASSERT_EQ(locking.SetRegDword(key, "MlId", 4), 0);

  // Stands in for a writer in the middle of a change: the lock on this one value stays held until
  // the thread below lets go.
  mirror::MirrorLock held;
  ASSERT_EQ(mirror::MirrorOpenValue(spool, key + "\\", "MlId", held), 0);
  EXPECT_EQ(free.GetRegDword(key, "MlId", 0), 4u);  // does not wait
  std::atomic<bool> released{false};
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Set before the release, never after it: a reader that gets the lock then surely sees true,
    // while one that did not wait comes back during the 50 ms and sees false.
    released = true;
    held.Release();
  });
  EXPECT_EQ(locking.GetRegDword(key, "MlId", 0), 4u);
  EXPECT_TRUE(released.load());  // the read waited for the lock
  // The checks before this use EXPECT, because a failing ASSERT would return with the thread still
  // joinable, and destroying such a thread ends the program.
  writer.join();

  // LockForChange excludes a second taker until the first lets go.
  platform::FileLock first = locking.LockForChange(key, "MlId");
  ASSERT_TRUE(first.held());
  platform::FileLock second;
  EXPECT_EQ(platform::TryLockFile(first.path(), second), platform::LockResult::kBusy);
  first.Release();
  EXPECT_EQ(platform::TryLockFile(first.path(), second), platform::LockResult::kAcquired);
  SetClustering(0);
}

}  // namespace
}  // namespace orvel::common
