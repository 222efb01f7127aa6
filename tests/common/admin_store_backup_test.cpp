// A store written by the domain, alias and list stores, exported by the
// registry backup tool, matches the golden files byte for byte (in the
// registry store, and in the mirror while clustering).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/accounts/domain_store.h"
#include "common/lists/alias_store.h"
#include "common/lists/list_store.h"
#include "common/lists/mailbox_keys.h"
#include "common/settings/admin_settings.h"
#include "common/settings/settings_access.h"
#include "mirror/reserved_name.h"
#include "platform/process/child_process.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

namespace fs = std::filesystem;

// Derived from the path of this source file, so the golden files are read, and rewritten on
// request, in the source tree and not in the build folder.
const fs::path kGolden = fs::path(__FILE__).parent_path() / "admin_store";

// Opened in binary mode so that line ends are compared as they are stored. A file that cannot be
// opened reads as an empty string.
std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteStore(const AdminSettings& layer) {
  // The stores write through a layer that never creates a key for a value, so the parent keys must
  // be there first.
  for (const std::string_view key : {std::string_view("SOFTWARE\\TRALM\\ZEB"), kAliasesKey, kListsKey})
    ASSERT_EQ(layer.CreateRegKey(key), 0);
  DomainStore domains(layer);
  ASSERT_EQ(domains.AddLocalDomain("a.example"), StoreStatus::kOk);
  ASSERT_EQ(domains.AddLocalDomain("con.example"), StoreStatus::kOk);
  DomainSettings d;
  d.listen = true;
  d.smtp_ip = d.pop3_ip = d.imap4_ip = "192.0.2.10";
  d.folder = "a";
  d.bdn = "ou=a,dc=example,dc=test";
  d.max_accounts = 50;
  ASSERT_EQ(domains.WriteDomainSettings("a.example", d), StoreStatus::kOk);
  ASSERT_EQ(domains.WriteDomainSettings("con.example", DomainSettings{}), StoreStatus::kOk);

  AliasStore aliases(layer);
  ASSERT_EQ(aliases.AddAlias("info@a.example", "taro"), StoreStatus::kOk);
  // Both texts are stored as values under a numbered key, not as key names, so dots, slash, star
  // and comma have to reach the export unchanged.
  ASSERT_EQ(aliases.AddAlias("../x*", "target,extra text"), StoreStatus::kOk);

  ListStore lists(layer);
  ASSERT_EQ(lists.CreateList("ml@a.example"), StoreStatus::kOk);
  ASSERT_EQ(lists.CreateList("con@a.example"), StoreStatus::kOk);
  ListSettings s = lists.ReadListSettings("ml@a.example");
  s.ml_token = "[ml %05d]";
  s.moderator = "boss@a.example";
  s.who_can_send = 1;
  ASSERT_EQ(lists.WriteListSettings("ml@a.example", s), StoreStatus::kOk);
  for (const char* member : {"ann@a.example", "con@b.example", "a/b@c.example"}) {
    const StoreStatus status = lists.AddListMember("ml@a.example", member);
    ASSERT_TRUE(status == StoreStatus::kOk ||
                (!layer.IsMirrored(kListsKey) && status == StoreStatus::kRefusedName))
        << member;
  }
}

class AdminStoreBackupTest : public ::testing::TestWithParam<bool> {};

TEST_P(AdminStoreBackupTest, ExportMatchesTheGoldenFile) {
  test::ScratchRoot root;
  mirror::SetReservedWords("@");
  platform::RegWriteString("SOFTWARE\\TRALM\\ZEB", "MailSpoolDir", "%ORVEL_ROOT%/spool");
  // Has to be stored before Start(), which reads the mode once and builds the layer from it.
  if (GetParam()) platform::RegWriteDword("SOFTWARE\\TRALM\\ZEB", "Clustering", 1);
  const AdminSettings layer = AdminSettings::Start();
  WriteStore(layer);
  // Resets the mode of this process only; the Clustering value in the store stays as written.
  SetClustering(0);

  const fs::path work = root.path() / "work";
  fs::create_directories(work);
  platform::SpawnOptions options;
  options.argv = {ORVEL_BACKUP_PROGRAM, "-o", "-v=3"};
  // The tool's output is looked for below this folder, as backup/orvl-ms.reg, so each variant gets
  // a folder of its own.
  options.working_dir = work;
  options.pipe_stdout = true;
  const platform::RunResult run = platform::RunProcess(options, {}, 60'000);
  ASSERT_TRUE(run.exited && run.exit_code == 0) << run.output;

  const fs::path golden = kGolden / (GetParam() ? "mirror.reg" : "registry.reg");
  const std::string exported = Bytes(work / "backup" / "orvl-ms.reg");
  // With the variable set, the export becomes the new golden file and the check after it compares
  // the export with itself. The unnamed stream closes at the end of this statement, before the
  // file is read again.
  if (std::getenv("ORVEL_WRITE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << exported;
  EXPECT_EQ(exported, Bytes(golden));
}

INSTANTIATE_TEST_SUITE_P(BothStores, AdminStoreBackupTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Mirror" : "Registry"; });

}  // namespace
}  // namespace orvel::common
