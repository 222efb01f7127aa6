// The domain, alias and list stores in both stores (the registry store, and
// the mirror while clustering), each change read back through the readers
// the services use.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "common/accounts/domain_store.h"
#include "common/accounts/ldap_access.h"
#include "common/lists/alias_lookup.h"
#include "common/lists/alias_store.h"
#include "common/lists/list_store.h"
#include "common/lists/mailing_list.h"
#include "common/mailbox/domain_ip.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/settings/admin_settings.h"
#include "common/settings/settings_access.h"
#include "mirror/list_members.h"
#include "mirror/reserved_name.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

namespace fs = std::filesystem;

constexpr const char* kZeb = "SOFTWARE\\TRALM\\ZEB";

class AdminStoreTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    mirror::SetReservedWords("@");
    spool_ = (root_.path() / "spool/").string();
    layer_ = std::make_unique<AdminSettings>(AdminSettingsOptions{}, Mirrored() ? 1 : 0, spool_);
    // The keys that the programs' start-up makes.
    platform::RegKey key;
    // Made in the registry and, through the layer, in the mirror as well: some values of this key
    // stay in the registry even while clustering, and no writer would create the key for them.
    platform::RegCreateKey(platform::RegRoot::kLocalMachine, kZeb, key);
    layer_->CreateRegKey(kZeb);
  }
  void TearDown() override { SetClustering(0); }
  bool Mirrored() const { return GetParam(); }
  const AdminSettings& layer() const { return *layer_; }
  // The mirror keeps each key as a folder below spool/reg. In the registry variant nothing is
  // written there, so checks that a path is absent say something only while clustering.
  fs::path MirrorZeb() const { return fs::path(spool_) / "reg" / "SOFTWARE" / "TRALM" / "ZEB"; }

  test::ScratchRoot root_;
  std::string spool_;
  std::unique_ptr<AdminSettings> layer_;
};

// Names that must never become a key, value name, folder or list entry.
const std::string kHostileNames[] = {
    "", ".", "..", "../x", "a/b", "a\\b", "x\ny", std::string("nul\0x", 5), std::string(256, 'd')};

TEST_P(AdminStoreTest, DomainListAsTheServicesReadIt) {
  DomainStore domains(layer());
  EXPECT_EQ(domains.AddLocalDomain("a.example"), StoreStatus::kOk);
  EXPECT_EQ(domains.AddLocalDomain("B.example"), StoreStatus::kOk);
  EXPECT_EQ(domains.AddLocalDomain("A.EXAMPLE"), StoreStatus::kExists);
  for (const std::string& name : kHostileNames)
    EXPECT_EQ(domains.AddLocalDomain(name), StoreStatus::kRefusedName) << name;
  // Read with the services' function, not with the store under test. The names come back in the
  // order and spelling they were added with, and neither the refused names nor the second spelling
  // of a.example left an entry.
  EXPECT_EQ(GetRegMultiString(kZeb, "DomainNamesAreLocal", ""),
            (std::vector<std::string>{"a.example", "B.example"}));
  EXPECT_TRUE(domains.IsLocalDomainName("b.EXAMPLE"));
  EXPECT_FALSE(domains.IsLocalDomainName("c.example"));

  EXPECT_EQ(domains.RemoveLocalDomain("A.example"), StoreStatus::kOk);
  EXPECT_EQ(domains.RemoveLocalDomain("a.example"), StoreStatus::kNotFound);
  EXPECT_EQ(domains.RemoveLocalDomain("b.example"), StoreStatus::kOk);
  // The last one gone leaves a list of no bytes.
  EXPECT_EQ(layer().GetRegBinary(kZeb, "DomainNamesAreLocal", "default"), "");
  EXPECT_TRUE(domains.ListLocalDomains().empty());
}

// Follows one list through the renames: a, b, c becomes a, new, c, because the new name takes the
// place of the old. "C.EXAMPLE" clashes with c.example, while "A.Example" is allowed, as the only
// entry it matches is the one being renamed.
TEST_P(AdminStoreTest, RenamedDomainKeepsItsPlaceAndNoSecondNameByCase) {
  DomainStore domains(layer());
  for (const char* name : {"a.example", "b.example", "c.example"})
    ASSERT_EQ(domains.AddLocalDomain(name), StoreStatus::kOk);
  EXPECT_EQ(domains.RenameLocalDomain("B.example", "new.example"), StoreStatus::kOk);
  EXPECT_EQ(domains.RenameLocalDomain("new.example", "C.EXAMPLE"), StoreStatus::kExists);
  EXPECT_EQ(domains.RenameLocalDomain("gone.example", "x.example"), StoreStatus::kNotFound);
  EXPECT_EQ(domains.RenameLocalDomain("a.example", "A.Example"), StoreStatus::kOk);
  EXPECT_EQ(domains.RenameLocalDomain("a.example", "../x"), StoreStatus::kRefusedName);
  EXPECT_EQ(domains.ListLocalDomains(), (std::vector<std::string>{"A.Example", "new.example", "c.example"}));

  // A deletion takes the base DN only when asked to.
  DomainSettings values;
  values.listen = true;
  values.smtp_ip = "127.0.0.1";
  values.bdn = "dc=c";
  ASSERT_EQ(domains.WriteDomainSettings("c.example", values), StoreStatus::kOk);
  // Without the second argument the addresses are emptied but the base DN survives, which the two
  // reads after it tell apart.
  ASSERT_EQ(domains.DeleteDomainSettings("c.example"), StoreStatus::kOk);
  EXPECT_EQ(domains.ReadDomainSettings("c.example").bdn, "dc=c");
  EXPECT_EQ(domains.ReadDomainSettings("c.example").smtp_ip, "");
  ASSERT_EQ(domains.DeleteDomainSettings("c.example", true), StoreStatus::kOk);
  EXPECT_EQ(domains.ReadDomainSettings("c.example").bdn, "");
}

// All domains share one list value, so an add reads the list, extends it and writes it back. Two
// processes doing this at once would overwrite each other's names unless the whole step is locked
// across processes. The names differ by process and number, d0-0 to d1-24, so exactly 50 must
// remain.
TEST_P(AdminStoreTest, ConcurrentDomainAddsAllArrive) {
  DomainStore domains(layer());
  constexpr int kEach = 25;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    if (children[p] == 0) {
      int failures = 0;
      for (int i = 0; i < kEach; ++i)
        if (domains.AddLocalDomain("d" + std::to_string(p) + "-" + std::to_string(i) + ".example") !=
            StoreStatus::kOk)
          ++failures;
      ::_exit(failures);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(domains.ListLocalDomains().size(), 2u * kEach);
}

TEST_P(AdminStoreTest, DomainValuesAndOperationPassword) {
  DomainStore domains(layer());
  DomainSettings s;
  s.listen = true;
  s.smtp_ip = "192.0.2.10, 192.0.2.11";
  s.pop3_ip = "192.0.2.10";
  s.imap4_ip = "192.0.2.12";
  s.folder = "afolder";
  s.bdn = "ou=a,dc=example,dc=test";
  s.max_accounts = 20;
  // A reserved device name keeps one value name in every key.
  for (const char* name : {"a.example", "con.example"}) {
    s.pop3_ip = std::string("192.0.2.") + (name[0] == 'a' ? "10" : "20");
    ASSERT_EQ(domains.WriteDomainSettings(name, s), StoreStatus::kOk) << name;
    const DomainSettings back = domains.ReadDomainSettings(name);
    EXPECT_TRUE(back.listen);
    EXPECT_EQ(back.smtp_ip, s.smtp_ip);
    EXPECT_EQ(back.folder, "afolder");
    EXPECT_EQ(back.max_accounts, 20u);
    // The services' readers find the same values.
    LdapConfig config;
    config.schema_dc = "dc=example,dc=test";
    EXPECT_EQ(LdapDomainBaseDN(config, name), s.bdn) << name;
    EXPECT_EQ(GetDomainFolder(name), "afolder") << name;
    MailboxSettings mailbox;
    // Names the value that holds the addresses to search, so GetDomainByIP looks among the POP3
    // addresses and not the SMTP ones.
    mailbox.domain_ip_key = "Pop3IP";
    std::string domain;
    GetDomainByIP(mailbox, s.pop3_ip, domain);
    EXPECT_EQ(domain, name);
  }
  // Read directly from the registry in both variants: domain values are not mirrored, and the
  // reserved name still gets its leading "@" there.
  EXPECT_TRUE(platform::RegReadString("SOFTWARE\\ORVEL\\ZEB\\Domain\\Folder", "@con.example"));

  // Without listening the addresses and the folder are stored empty.
  s.listen = false;
  // The settings passed in still hold addresses and a folder, so the empty values read back come
  // from the write itself. The base DN does not depend on listening and stays.
  ASSERT_EQ(domains.WriteDomainSettings("a.example", s), StoreStatus::kOk);
  const DomainSettings quiet = domains.ReadDomainSettings("a.example");
  EXPECT_FALSE(quiet.listen);
  EXPECT_EQ(quiet.pop3_ip, "");
  EXPECT_EQ(quiet.folder, "");
  EXPECT_EQ(quiet.bdn, s.bdn);

  s.listen = true;
  s.folder = "../elsewhere";
  EXPECT_EQ(domains.WriteDomainSettings("a.example", s), StoreStatus::kRefusedName);
  // Default settings are passed so that the domain name alone can be the reason for the refusal.
  for (const std::string& name : kHostileNames)
    EXPECT_EQ(domains.WriteDomainSettings(name, DomainSettings{}), StoreStatus::kRefusedName) << name;

  ASSERT_EQ(domains.WriteOperationPassword("con.example", "us,al,li"), StoreStatus::kOk);
  EXPECT_EQ(domains.ReadOperationPassword("con.example"), "us,al,li");
  // Stored scrambled, never in plain text.
  const std::string stored = layer().GetRegBinary(std::string(kOperationKey), "@con.example", "");
  // The cast is needed because char may be signed, and a 0xFF byte would then compare as -1. at()
  // throws on an empty value, which fails the test instead of reading past the end.
  EXPECT_EQ(static_cast<unsigned char>(stored.at(0)), 0xFF);
  EXPECT_TRUE(domains.CheckOperationPassword("con.example", "al", ",", OperationPage::kAliases));
  EXPECT_FALSE(domains.CheckOperationPassword("con.example", "us", ",", OperationPage::kAliases));
  // A domain with no stored password accepts nothing, not even an empty one.
  EXPECT_FALSE(domains.CheckOperationPassword("b.example", "", ",", OperationPage::kUsers));
}

// Three parts give each page its own. With two, as in "a,b", the users page gets "a" and the other
// two pages get the whole text. The separators are a set of single characters, so ";/" splits
// "a;b/c" into three. No separator, or kAll, gives the text uncut.
TEST(OperationPassword, EachPageItsPart) {
  struct Case {
    const char* stored;
    const char* separators;
    OperationPage page;
    const char* part;
  } const cases[] = {
      {"a,b,c", ",", OperationPage::kUsers, "a"},   {"a,b,c", ",", OperationPage::kAliases, "b"},
      {"a,b,c", ",", OperationPage::kLists, "c"},   {"a,b", ",", OperationPage::kUsers, "a"},
      {"a,b", ",", OperationPage::kAliases, "a,b"}, {"a,b", ",", OperationPage::kLists, "a,b"},
      {"a;b/c", ";/", OperationPage::kLists, "c"},  {"a,b,c", "", OperationPage::kUsers, "a,b,c"},
      {"a,b,c", ",", OperationPage::kAll, "a,b,c"}, {"abc", ",", OperationPage::kUsers, "abc"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SelectOperationPassword(c.stored, c.separators, c.page), c.part) << c.stored;
}

TEST_P(AdminStoreTest, AliasesNumberedAndFoundAsTheReceiverFindsThem) {
  AliasStore aliases(layer());
  ASSERT_EQ(aliases.AddAlias("info@a.example", "taro"), StoreStatus::kOk);
  ASSERT_EQ(aliases.ListAliases().at(0).key, "00000001");
  ASSERT_EQ(aliases.AddAlias("sales", "hanako@a.example"), StoreStatus::kOk);
  // Numbers of deleted aliases are not reused unless they were the last.
  const std::string five = std::string(kAliasesKey) + "\\00000005";
  ASSERT_EQ(layer().CreateRegKey(five), 0);
  // Alias goes last because an entry counts as an alias only once it has that value.
  layer().SetRegString(five, "MappedTo", "nobody");
  layer().SetRegString(five, "Alias", "old@b.example");
  // The new number is the highest one plus one, so this entry becomes 00000006 and the gap at
  // 00000003 stays open.
  ASSERT_EQ(aliases.AddAlias("INFO@a.example", "jiro"), StoreStatus::kOk);
  std::vector<std::string> keys;
  for (const AliasEntry& e : aliases.ListAliases()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"00000001", "00000002", "00000005", "00000006"}));

  std::string name = "info";
  // GetAliases joins the name and the domain for the search and puts the target into name, which
  // is why name is set again before each later call.
  ASSERT_EQ(GetAliases(name, "a.example"), 1);
  EXPECT_EQ(name, "taro");  // the first in name order
  // Two entries now match by case-blind comparison, 00000001 and 00000006. Update, find and delete
  // all take the first, the same one the receiver uses; once it is deleted, 00000006 answers with
  // "jiro".
  ASSERT_EQ(aliases.UpdateAlias("Info@A.example", "saburo"), StoreStatus::kOk);
  name = "info";
  GetAliases(name, "a.example");
  EXPECT_EQ(name, "saburo");
  AliasEntry found;
  ASSERT_TRUE(aliases.FindAlias("info@a.example", found));
  EXPECT_EQ(found.key, "00000001");
  ASSERT_EQ(aliases.DeleteAlias("info@a.example"), StoreStatus::kOk);
  name = "info";
  GetAliases(name, "a.example");
  EXPECT_EQ(name, "jiro");  // the next of that name
  EXPECT_EQ(aliases.DeleteAlias("nobody"), StoreStatus::kNotFound);

  std::vector<std::string> seen;
  for (const AliasEntry& e : aliases.ListAliasesOfDomain("A.EXAMPLE")) seen.push_back(e.alias);
  EXPECT_EQ(seen, (std::vector<std::string>{"sales", "INFO@a.example"}));
  EXPECT_EQ(aliases.ListAliasesOfDomain("b.example").size(), 2u);
  // A key without an Alias (a write cut short) is no alias.
  ASSERT_EQ(layer().CreateRegKey(std::string(kAliasesKey) + "\\00000007"), 0);
  EXPECT_EQ(aliases.ListAliases().size(), 3u);

  // Values stay one line; odd but harmless texts are kept as typed.
  EXPECT_EQ(aliases.AddAlias("x\ny", "taro"), StoreStatus::kRefusedName);
  EXPECT_EQ(aliases.AddAlias("", "taro"), StoreStatus::kRefusedName);
  EXPECT_EQ(aliases.AddAlias("ok", "a\r\nb"), StoreStatus::kRefusedName);
  ASSERT_EQ(aliases.AddAlias("../../x*", std::string(3000, 't')), StoreStatus::kOk);
  ASSERT_TRUE(aliases.FindAlias("../../x*", found));
  EXPECT_EQ(found.mapped_to, std::string(3000, 't'));
}

TEST_P(AdminStoreTest, SavedAliasListIsRenumberedInOrder) {
  AliasStore aliases(layer());
  for (const char* key : {"00000001", "00000005", "00000009", "other"}) {
    const std::string k = std::string(kAliasesKey) + "\\" + key;
    ASSERT_EQ(layer().CreateRegKey(k), 0);
    layer().SetRegString(k, "MappedTo", std::string("to-") + key);
    layer().SetRegString(k, "Alias", std::string("al-") + key);
  }
  std::vector<AliasEntry> list = aliases.ListAliases();
  ASSERT_EQ(list.size(), 4u);
  // Turns 1, 5, 9, other into other, 5, 9, 1; the erase then leaves other, 9, 1. Saving numbers
  // the entries by their place and ignores the keys they carry, so "other" becomes 00000001.
  std::swap(list[0], list[3]);
  list.erase(list.begin() + 1);  // drops 00000005
  ASSERT_EQ(aliases.SaveAliasList(list), StoreStatus::kOk);
  std::vector<std::string> got;
  for (const AliasEntry& e : aliases.ListAliases()) got.push_back(e.key + "=" + e.alias + ">" + e.mapped_to);
  EXPECT_EQ(got, (std::vector<std::string>{"00000001=al-other>to-other", "00000002=al-00000009>to-00000009",
                                           "00000003=al-00000001>to-00000001"}));
  ASSERT_EQ(aliases.SaveAliasList({}), StoreStatus::kOk);
  EXPECT_TRUE(aliases.ListAliases().empty());
  EXPECT_TRUE(layer().KeyExists(kAliasesKey));
}

#ifdef ORVEL_TEST_HOOKS
TEST_P(AdminStoreTest, AliasRewriteKilledAnywhereLosesNoAlias) {
  AliasStore aliases(layer());
  // The lists share names but not targets, so the two outcomes cannot be confused: "a" leads to
  // to-a in the old list and to-a2 in the new, "b" is only in the old and "d" only in the new.
  const std::vector<AliasEntry> old = {{"", "a", "to-a"}, {"", "b", "to-b"}, {"", "c", "to-c"}};
  const std::vector<AliasEntry> fresh = {{"", "c", "to-c"}, {"", "a", "to-a2"}, {"", "d", "to-d"}};
  const auto pairs = [](const std::vector<AliasEntry>& entries) {
    std::vector<std::string> out;
    for (const AliasEntry& e : entries) out.push_back(e.alias + ">" + e.mapped_to);
    return out;
  };
  // Each alias is found by its first entry, as the receiver finds it.
  const auto resolved = [&](const std::vector<AliasEntry>& entries) {
    std::vector<std::string> out;
    for (const AliasEntry& want : entries) {
      AliasEntry e;
      out.push_back(aliases.FindAlias(want.alias, e) ? e.alias + ">" + e.mapped_to : "-");
    }
    return out;
  };
  for (const char* point :
       {"aliases-writing-new@1", "aliases-writing-new@3", "aliases-removing-old@1", "aliases-removing-old@3",
        "aliases-moving-down@1", "aliases-moving-down@2", "aliases-moving-down@3"}) {
    // Every round starts from the whole old list, whatever state the round before ended in.
    ASSERT_EQ(aliases.SaveAliasList(old), StoreStatus::kOk);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("ORVEL_CRASH_POINT", point, 1);
      // The child is meant to die inside this call. If the point is never reached, it ends through
      // _exit(0), and the WIFSIGNALED check in the parent fails for that point.
      aliases.SaveAliasList(fresh);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << point;
    // Either the old list or the new one answers whole, in its order.
    const std::vector<std::string> now = pairs(aliases.ListAliases());
    const bool old_whole = resolved(old) == pairs(old);
    const bool new_whole = resolved(fresh) == pairs(fresh);
    EXPECT_TRUE(old_whole || new_whole) << point;
    // Saving again (what the administrator does next) leaves exactly the new list.
    ASSERT_EQ(aliases.SaveAliasList(fresh), StoreStatus::kOk);
    // Compares the complete list, not just lookups, so an entry left over from the interrupted
    // save or a wrong order fails here.
    EXPECT_EQ(pairs(aliases.ListAliases()), pairs(fresh)) << point;
  }
}
#endif

TEST_P(AdminStoreTest, ListValuesAsTheReceiverReadsThem) {
  ListStore lists(layer());
  // Set before the list is read, as a list without a DomainDivide of its own takes the delivery
  // agent's number.
  platform::RegWriteDword("SYSTEM\\CurrentControlSet\\Services\\ORVLDS", "DomainDivide", 4);
  ASSERT_EQ(lists.CreateList("ml@a.example"), StoreStatus::kOk);
  EXPECT_TRUE(lists.ListExists("ML@A.example"));
  EXPECT_TRUE(layer().KeyExists(std::string(kListsKey) + "\\ml@a.example\\Members"));
  EXPECT_EQ(ListsReplyCheck("ml@a.example"), 1u);

  ListSettings s = lists.ReadListSettings("ml@a.example");
  EXPECT_EQ(s.who_can_send, 2u);
  EXPECT_EQ(s.domain_divide, 4u);  // the delivery agent's value as default
  s.reply_to = 0;
  // The number of the form field is converted before it is stored; WhoCanSendToField turns it
  // back, and the later check that it is 2 again covers both directions.
  s.who_can_send = FieldToWhoCanSend(2);  // the moderator only
  s.moderator = "boss@a.example";
  s.list_password = "secret";
  s.ml_token = "[ml %05d]";
  s.max_divide = 5;
  s.domain_divide = 5;
  ASSERT_EQ(lists.WriteListSettings("ml@a.example", s), StoreStatus::kOk);
  EXPECT_EQ(ListsReplyCheck("ml@a.example"), 0u);
  EXPECT_EQ(CheckListSender("boss@a.example", "ml@a.example", nullptr, false), 1);
  EXPECT_EQ(CheckListSender("other@a.example", "ml@a.example", nullptr, false), 0);

  // An empty optional field keeps what is stored.
  ListSettings keep = lists.ReadListSettings("ml@a.example");
  EXPECT_EQ(WhoCanSendToField(keep.who_can_send), 2u);
  EXPECT_EQ(keep.max_divide, 5u);
  // An optional that is not set means "leave as stored", so the password and the moderator written
  // before must both survive the next write.
  keep.list_password.reset();
  keep.moderator.reset();
  ASSERT_EQ(lists.WriteListSettings("ml@a.example", keep), StoreStatus::kOk);
  std::string password;
  GetListPassword("ml@a.example", password);
  EXPECT_EQ(password, "secret");
  EXPECT_EQ(lists.ReadListSettings("ml@a.example").moderator, "boss@a.example");

  // Writing settings never creates a list; only CreateList does.
  EXPECT_EQ(lists.WriteListSettings("none@a.example", s), StoreStatus::kNotFound);
  // One bad field refuses the write, since a line break would split the stored value.
  s.ml_token = "a\nb";
  EXPECT_EQ(lists.WriteListSettings("ml@a.example", s), StoreStatus::kRefusedName);
  for (const std::string& name : kHostileNames)
    EXPECT_EQ(lists.CreateList(name), StoreStatus::kRefusedName) << name;
}

TEST_P(AdminStoreTest, MembersHostileNamesAndReservedNames) {
  ListStore lists(layer());
  ASSERT_EQ(lists.CreateList("ml@a.example"), StoreStatus::kOk);
  ASSERT_EQ(lists.CreateList("con@a.example"), StoreStatus::kOk);  // a reserved local part
  ASSERT_EQ(lists.CreateList("ml2"), StoreStatus::kOk);
  // "con" before the "@" is a reserved device name, so the key gets a leading "@". Callers go on
  // using the plain name, and the readers give it back without the mark.
  EXPECT_EQ(ListKeyOf("con@a.example"), std::string(kListsKey) + "\\@con@a.example");
  EXPECT_TRUE(layer().KeyExists(std::string(kListsKey) + "\\@con@a.example"));

  // Trailing blanks are cut before the name is stored, so the next add, which differs only in
  // case, meets the same member.
  EXPECT_EQ(lists.AddListMember("ml@a.example", "ann@a.example  "), StoreStatus::kOk);
  EXPECT_EQ(lists.AddListMember("ml@a.example", "ANN@a.example"), StoreStatus::kExists);
  EXPECT_EQ(lists.AddListMember("ml@a.example", "con@b.example"), StoreStatus::kOk);
  EXPECT_EQ(lists.AddListMember("con@a.example", "bob@b.example"), StoreStatus::kOk);
  // A member that cannot be a folder: a line of ext.dat in the mirror; the
  // store has no such file and refuses it.
  const StoreStatus slash = lists.AddListMember("ml@a.example", "a/b@c.example");
  EXPECT_EQ(slash, Mirrored() ? StoreStatus::kOk : StoreStatus::kRefusedName);
  EXPECT_EQ(lists.AddListMember("ml@a.example", "A/B@c.example"),
            Mirrored() ? StoreStatus::kExists : StoreStatus::kRefusedName);
  // The last one holds only blanks, is empty once they are cut, and is refused like the empty
  // name.
  for (const std::string& member :
       {std::string("x\r\ny@a.example"), std::string(256, 'm'), std::string(), std::string("   ")})
    EXPECT_EQ(lists.AddListMember("ml@a.example", member), StoreStatus::kRefusedName) << member;
  EXPECT_EQ(lists.AddListMember("none@a.example", "ann@a.example"), StoreStatus::kNotFound);

  std::vector<std::string> expected = {"ann@a.example", "con@b.example"};
  if (Mirrored()) expected.push_back("a/b@c.example");
  std::vector<std::string> members = lists.ListMembers("ml@a.example");
  // Both sides are sorted, as the test does not depend on the order in which a store gives its
  // members.
  std::sort(members.begin(), members.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(members, expected);
  for (const std::string& member : expected) {
    EXPECT_EQ(lists.IsListMember("ml@a.example", member), 1) << member;
    EXPECT_EQ(IsListMember(member, "ml@a.example"), 1) << member;  // the receiver's reader
  }
  EXPECT_EQ(IsListMember("bob@b.example", "con@a.example"), 1);
  // -1 means that the question could not be answered, for an empty member or an unknown list; 1 is
  // a match.
  EXPECT_EQ(lists.IsListMember("ml@a.example", ""), -1);
  EXPECT_EQ(lists.IsListMember("none", "ann@a.example"), -1);
  if (Mirrored()) {
    // The reserved member is a folder with a leading "@", though ListMembers gives it without.
    // ext.dat holds only the name with a slash, so the mirror's members come from two places that
    // the store has to join.
    EXPECT_TRUE(fs::is_directory(MirrorZeb() / "Lists" / "ml@a.example" / "Members" / "@con@b.example"));
    EXPECT_EQ(mirror::MirrorReadMembers(spool_, std::string(kListsKey) + "\\ml@a.example\\Members\\"),
              (std::vector<std::string>{"a/b@c.example"}));
  }

  EXPECT_EQ(lists.RemoveListMember("ml@a.example", "CON@b.example"), StoreStatus::kOk);
  EXPECT_EQ(lists.RemoveListMember("ml@a.example", "con@b.example"), StoreStatus::kNotFound);
  if (Mirrored()) {
    EXPECT_EQ(lists.RemoveListMember("ml@a.example", "a/b@c.example"), StoreStatus::kOk);
    EXPECT_TRUE(
        mirror::MirrorReadMembers(spool_, std::string(kListsKey) + "\\ml@a.example\\Members\\").empty());
  }
  EXPECT_EQ(lists.ListMembers("ml@a.example"), (std::vector<std::string>{"ann@a.example"}));

  EXPECT_EQ(lists.ListNames(), (std::vector<std::string>{"con@a.example", "ml2", "ml@a.example"}));
  EXPECT_EQ(lists.ListNamesOfDomain("b.example", false), (std::vector<std::string>{"ml2"}));
  // Counts the two lists of a.example and ml2, which has no domain and so belongs to the one asked
  // for.
  EXPECT_EQ(lists.CountListsOfDomain("A.example"), 3);
  // The -request ending is taken off and the domains are tried in turn: x.example has no ml,
  // a.example has. Plain "ml" with x.example alone finds nothing.
  EXPECT_TRUE(lists.IsListName("ml-request", "x.example,a.example"));
  EXPECT_TRUE(lists.IsListName("ml2", "x.example"));
  EXPECT_FALSE(lists.IsListName("ml", "x.example"));

  ASSERT_EQ(lists.DeleteList("ml@a.example"), StoreStatus::kOk);
  EXPECT_FALSE(lists.ListExists("ml@a.example"));
  EXPECT_FALSE(fs::exists(MirrorZeb() / "Lists" / "ml@a.example"));
  EXPECT_EQ(lists.DeleteList("ml@a.example"), StoreStatus::kNotFound);
  EXPECT_EQ(FindList("ml@a.example"), 0);
}

// Bool() runs each test with false and then true; the generator turns these into the readable
// endings Registry and Mirror.
INSTANTIATE_TEST_SUITE_P(BothStores, AdminStoreTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Mirror" : "Registry"; });

}  // namespace
}  // namespace orvel::common
