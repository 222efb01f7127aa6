// The account manager's document, domain commands, operation passwords,
// operation control and account source, driven through a scripted Ui on a
// fresh installation root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "admin/account_mode.h"
#include "admin/domain_detail.h"
#include "common/accounts/account_db_writer.h"
#include "common/accounts/domain_store.h"
#include "common/mailtext/scrambled_text.h"
#include "common/settings/admin_settings.h"
#include "manager/account_mode_selection.h"
#include "manager/domain_document.h"
#include "manager/manager_log.h"
#include "manager/manager_strings.h"
#include "manager/operation_password.h"
#include "tests/gui/scripted_ui.h"
#include "tests/platform/file_text.h"
#include "tests/platform/scratch_root.h"

namespace orvel::manager {
namespace {

using admin::kZebKey;

namespace fs = std::filesystem;
using test::ReadAll;
using test::ScriptedUi;

// Each case runs with Clustering off and on (the TRALM keys in the mirror).
class ManagerTest : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter is the Clustering value, 1 or 0, so each test below has to hold for both ways of
  // storing the settings. store_ works on the same settings_ as the document, which lets a test
  // prepare and check values without going through the document.
  ManagerTest()
      : settings_(common::AdminSettingsOptions{.lock_mirrored_reads = false}, GetParam() ? 1 : 0,
                  (scratch_.path() / "spool/").string()),
        texts_(ManagerStrings(), gui::Language::kEnglish),
        context_{settings_, texts_, run_},
        store_(settings_) {
    run_.program_folder = (scratch_.path() / "prog/").string();
    fs::create_directories(run_.program_folder);
    fs::create_directories(db_folder_);
    fs::create_directories(mail_root_);
    settings_.CreateRegKey(kZebKey);
    // The own account database in its folder, mailboxes below a fixed root.
    settings_.SetRegDword(kZebKey, "UserManager", 0);
    settings_.SetRegDword(kZebKey, "LDAP", 0);
    // The trailing "/" is part of the stored form of this folder; the account mode dialog adds it
    // when it is left out.
    settings_.SetRegString(kZebKey, "Membership", db_folder_.string() + "/");
    settings_.SetRegString(kZebKey, "MailInBoxDir", mail_root_.string() + "/%USERNAME%");
  }

  // Lists domains, each with values and, where given, an operation password.
  void Domains(std::initializer_list<std::pair<const char*, const char*>> domains) {
    for (const auto& [name, password] : domains) {
      // A failing ASSERT returns from this helper only, so the calling test still runs on with the
      // domains listed so far.
      ASSERT_EQ(store_.AddLocalDomain(name), common::StoreStatus::kOk);
      common::DomainSettings values;
      values.listen = true;
      values.smtp_ip = "127.0.0.1";
      // Folder and base DN carry the domain's name, such as "f-b.example" and "dc=b.example", so
      // that after a rename or delete a test can tell whose values it is looking at.
      values.folder = std::string("f-") + name;
      values.bdn = std::string("dc=") + name;
      values.max_accounts = 7;
      ASSERT_EQ(store_.WriteDomainSettings(name, values), common::StoreStatus::kOk);
      ASSERT_EQ(store_.WriteOperationPassword(name, password), common::StoreStatus::kOk);
    }
  }

  // Builds a new document from the current settings and forgets what its start recorded. The
  // reference lasts until the next call, which destroys the document before it; a test that also
  // needs the start's messages has to build the document itself.
  DomainDocument& Started() {
    document_ = std::make_unique<DomainDocument>(context_, ui_);
    document_->Start();
    ui_.seen.clear();
    return *document_;
  }

  // The Domain dialog answered with `change`.
  void AnswerDomain(std::function<void(admin::DomainDetailDialog&)> change) {
    // `change` is copied into the handler because it runs only when the dialog opens. A refusal by
    // the dialog's own check is answered as Cancel.
    ui_.OnDialog<admin::DomainDetailDialog>("DomainDetail", [change](admin::DomainDetailDialog& d) {
      change(d);
      return !d.OnOK(gui::Texts(ManagerStrings(), gui::Language::kEnglish)).has_value();
    });
  }

  // Reads the stored list rather than the tree, so it shows what was written and not just what the
  // document displays.
  std::vector<std::string> Listed() const { return store_.ListLocalDomains(); }

  // The declaration order is the order of construction: the paths and settings_ need scratch_,
  // context_ needs settings_, texts_ and run_, and store_ needs settings_.
  test::ScratchRoot scratch_;
  fs::path db_folder_ = scratch_.path() / "db";
  fs::path mail_root_ = scratch_.path() / "mail";
  common::AdminSettings settings_;
  gui::Texts texts_;
  ManagerSettings run_;
  ManagerContext context_;
  common::DomainStore store_;
  ScriptedUi ui_;
  // Made on demand, because a test has to write its domains before the document reads them.
  std::unique_ptr<DomainDocument> document_;
};

TEST_P(ManagerTest, TreeHoldsFourNodesPerListedDomain) {
  // The root is not counted among the nodes; it is addressed by kRootNode and still has a label.
  EXPECT_EQ(Started().nodes().size(), 0u);
  EXPECT_EQ(document_->Label(kRootNode), "Domain Lists");

  Domains({{"a.example", ""}, {"b.example", ""}});
  DomainDocument& doc = Started();
  // Two domains give 2 * 4 = 8 nodes. The assertion stops here on any other count, as the loop
  // below indexes all eight.
  ASSERT_EQ(doc.nodes().size(), 8u);
  const char* kinds[] = {"", "User", "Aliases", "MList"};
  // i / 4 is the domain and i % 4 the kind. Node 6 is therefore the third node, Aliases, of the
  // second domain. Later tests rely on this layout when they use 4 for the second domain's own
  // node.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(doc.nodes()[i].domain, i < 4 ? "a.example" : "b.example");
    EXPECT_EQ(doc.nodes()[i].kind, kinds[i % 4]);
    EXPECT_EQ(doc.nodes()[i].file, doc.nodes()[i].domain + ".idx");
  }
  EXPECT_EQ(doc.title(), "ORVEL Mail Account Manager (Soft Account) (Local)");
  EXPECT_EQ(doc.FindNode("b.example", "Aliases"), 6);
  EXPECT_EQ(doc.Label(6), "Aliases");
}

TEST_P(ManagerTest, MoreThanTheCapacityIsShownCutWithAMessage) {
  std::vector<std::string> names;
  // One more than the 512 that the table holds, so exactly one domain has to be cut off.
  for (int i = 0; i < 513; ++i) names.push_back("d" + std::to_string(i) + ".example");
  ASSERT_EQ(store_.ReplaceLocalDomains(names), common::StoreStatus::kOk);
  // Started() is not used here because it would clear the message that the start gives.
  document_ = std::make_unique<DomainDocument>(context_, ui_);
  document_->Start();
  EXPECT_EQ(document_->domain_count(), kMaxDomains);
  EXPECT_EQ(ui_.seen.back(), "message: Registration limit.");

  // The 512 listed fill the table: adding is refused before any dialog.
  ui_.seen.clear();
  document_->OnDomainAdd();
  EXPECT_EQ(ui_.seen, (std::vector<std::string>{"message: Registration limit."}));
}

TEST_P(ManagerTest, EachKindAsksForItsPartOfTheOperationPassword) {
  // The parts of a password stand in the order User, Aliases, MList, separated by a comma.
  Domains({{"three.example", "u1,a1,l1"}, {"two.example", "u2;a2"}, {"none.example", ""}});
  struct Case {
    const char* domain;
    const char* kind;
    // No value stands for Cancel in the password prompt. The cases that expect no prompt carry it
    // too.
    std::optional<std::string> typed;
    bool allowed;
    std::vector<std::string> seen;
  } cases[] = {
      {"three.example", "User", "u1", true, {"password: Confirm Operation Password -> u1"}},
      {"three.example", "Aliases", "a1", true, {"password: Confirm Operation Password -> a1"}},
      {"three.example", "MList", "l1", true, {"password: Confirm Operation Password -> l1"}},
      {"three.example",
       "MList",
       "L1",
       false,
       {"password: Confirm Operation Password -> L1", "message: Illegal password."}},
      {"three.example",
       "User",
       std::nullopt,
       false,
       {"password: Confirm Operation Password -> cancel", "message: Enter a password."}},
      // ";" is no separator: the whole text is the first part.
      {"two.example", "User", "u2;a2", true, {"password: Confirm Operation Password -> u2;a2"}},
      {"none.example", "MList", std::nullopt, true, {}},
      {"three.example", "", std::nullopt, true, {}},  // a domain item loads nothing
  };
  DomainDocument& doc = Started();
  for (const Case& c : cases) {
    ui_.seen.clear();
    // One answer is queued per case. The queue is replaced each time, so an answer left over from
    // a case without a prompt does not reach the next one.
    ui_.passwords = {c.typed};
    EXPECT_EQ(doc.OnSelect(doc.FindNode(c.domain, c.kind)), c.allowed) << c.domain << c.kind;
    std::vector<std::string> seen = ui_.seen;
    // Empty records are dropped, so that only prompts and messages are compared.
    std::erase(seen, "");
    EXPECT_EQ(seen, c.seen) << c.domain << " " << c.kind;
  }

  // Two parts only: the aliases and the lists take the whole text; no
  // separator at all: every kind takes the whole text.
  run_.separators = ",";
  Domains({{"pair.example", "u3,a3"}});
  // The document is already running, so the domain just added reaches the tree only through a
  // refill.
  doc.FillDomainTree();
  ui_.passwords = {"u3,a3"};
  // "u3,a3" has no third part. The lists do not become open because of that; they ask for the
  // whole text.
  EXPECT_TRUE(doc.OnSelect(doc.FindNode("pair.example", "MList")));
  // Without a separator "u1,a1,l1" is one password, so the User node no longer accepts "u1" as its
  // part but takes all of it.
  run_.separators = "";
  ui_.passwords = {"u1,a1,l1"};
  EXPECT_TRUE(doc.OnSelect(doc.FindNode("three.example", "User")));
}

TEST_P(ManagerTest, AddWritesTheValuesTheListAndTheFolder) {
  Domains({{"old.example", ""}});
  DomainDocument& doc = Started();
  std::vector<DocumentEvent> events;
  // Collects the events that views would get; adding a domain must announce itself once, not once
  // per value written.
  doc.AddObserver([&](const DocumentChange& c) { events.push_back(c.event); });

  // Common box: the typed addresses, folder and base DN are not kept.
  AnswerDomain([](admin::DomainDetailDialog& d) {
    d.data.name = "new.example";
    d.data.operation_password = "secret";
    d.data.accounts = "5";
    d.data.smtp_ip = "10.0.0.1";
    d.data.folder = "ignored";
    d.data.bdn = "dc=ignored";
  });
  doc.OnDomainAdd();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"old.example", "new.example"}));
  const common::DomainSettings added = store_.ReadDomainSettings("new.example");
  // The three texts are joined, so one comparison shows that each of them is empty.
  EXPECT_EQ(added.smtp_ip + added.folder + added.bdn, "");
  EXPECT_EQ(added.max_accounts, 5u);
  // Read as raw bytes, past the store's own reader, to see the form in which the password is kept.
  const std::string stored = settings_.GetRegBinary(common::kOperationKey, "new.example", "");
  EXPECT_EQ(static_cast<unsigned char>(stored[0]), 0xFF);  // never in clear
  EXPECT_EQ(common::UnscrambleText(stored), "secret");
  EXPECT_EQ(doc.nodes().size(), 8u);
  EXPECT_EQ(events, std::vector<DocumentEvent>{DocumentEvent::kDomainAdded});

  // Separate boxes: the folder is made below the mailbox root.
  AnswerDomain([](admin::DomainDetailDialog& d) {
    d.data.name = "sep.example";
    d.data.separate = 1;
    d.data.smtp_ip = "127.0.0.2";
    d.data.folder = "sep";
  });
  doc.OnDomainAdd();
  EXPECT_TRUE(fs::is_directory(mail_root_ / "sep"));
  EXPECT_EQ(store_.ReadDomainSettings("sep.example").smtp_ip, "127.0.0.2");
  // No password was typed. The value is stored empty rather than left out; a missing one would
  // return the default "x".
  EXPECT_EQ(settings_.GetRegBinary(common::kOperationKey, "sep.example", "x"), "");

  // Under a pattern in the homes no folder is made.
  settings_.SetRegString(kZebKey, "MailInBoxDir", "%HOME%/INETMAIL/INBOX");
  AnswerDomain([](admin::DomainDetailDialog& d) {
    d.data.name = "home.example";
    d.data.separate = 1;
    d.data.folder = "homefolder";
  });
  doc.OnDomainAdd();
  // The four are old, new, sep and home: the domain is added even though no folder is made for it.
  EXPECT_EQ(Listed().size(), 4u);
  EXPECT_FALSE(fs::exists(mail_root_ / "homefolder"));
}

TEST_P(ManagerTest, AddRefusesNamesThatAreTakenOrNoHostNames) {
  Domains({{"taken.example", ""}});
  DomainDocument& doc = Started();
  const std::vector<std::string> before = Listed();

  // Differs from the listed name only in case, which still counts as taken.
  AnswerDomain([](admin::DomainDetailDialog& d) { d.data.name = "TAKEN.example"; });
  doc.OnDomainAdd();
  EXPECT_EQ(ui_.seen.back(), "message: It overlaps.");
  // The name also becomes a file name, the domain followed by ".idx", so "../x" would lead out of
  // the database folder. The others are an empty name, a blank, an empty label and a leading
  // hyphen.
  for (const char* name : {"", "bad name", "../x", "a..example", "-a.example"}) {
    admin::DomainDetailDialog dialog({}, false);
    dialog.EditName(false);
    dialog.data.name = name;
    const std::optional<gui::FieldError> refusal = dialog.OnOK(texts_);
    ASSERT_TRUE(refusal.has_value()) << name;
    EXPECT_EQ(refusal->control, "domain");
  }
  EXPECT_EQ(Listed(), before);
  EXPECT_EQ(doc.domain_count(), 1u);
  // Values are looked up without regard to case, so writing under TAKEN.example would have
  // replaced those of taken.example. The old folder shows that it did not happen.
  EXPECT_EQ(store_.ReadDomainSettings("TAKEN.example").folder, "f-taken.example");
}

TEST_P(ManagerTest, UpdateRenamesValuesListDatabaseAndFolder) {
  Domains({{"a.example", ""}, {"b.example", "pw"}, {"c.example", ""}});
  ASSERT_EQ(common::AppendAccountRecord(db_folder_ / "b.example.idx", {"taro", "p", "", "", ""}, false),
            common::AccountDbStatus::kOk);
  // A mailbox inside the folder lets the test see that the folder was moved with its content and
  // not made anew.
  fs::create_directories(mail_root_ / "f-b.example" / "taro");
  DomainDocument& doc = Started();
  // This is node 5, a child of the domain. The update works from any of a domain's nodes, and the
  // number stays valid through the renames below because the domain keeps its place.
  const int node = doc.FindNode("b.example", "User");

  // A wrong password: nothing opens, nothing changes.
  ui_.passwords = {"nope"};
  // 0 means that the operation password was not accepted. 1 is also returned for a name that
  // overlaps and for values that can not be written, so it does not tell that something was
  // changed.
  EXPECT_EQ(doc.UpdateDomain(node), 0);
  EXPECT_EQ(ui_.seen.back(), "message: Illegal password.");

  ui_.passwords = {"pw"};
  AnswerDomain([](admin::DomainDetailDialog& d) {
    EXPECT_EQ(d.data.name, "b.example");
    EXPECT_EQ(d.data.operation_password, "pw");
    d.data.name = "renamed.example";
    d.data.folder = "renamed";
  });
  EXPECT_EQ(doc.UpdateDomain(node), 1);
  // The new name takes the old one's place in the list and is not added at its end.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a.example", "renamed.example", "c.example"}));
  const common::DomainSettings moved = store_.ReadDomainSettings("renamed.example");
  EXPECT_EQ(moved.smtp_ip, "127.0.0.1");
  // The base DN was not touched in the dialog, so it moves as it was and still holds the old name.
  EXPECT_EQ(moved.bdn, "dc=b.example");
  EXPECT_EQ(moved.max_accounts, 7u);
  EXPECT_EQ(store_.ReadOperationPassword("renamed.example"), "pw");
  const common::DomainSettings old = store_.ReadDomainSettings("b.example");
  // The old name must keep no values; a domain added later under that name would otherwise take
  // them over.
  EXPECT_EQ(old.smtp_ip + old.folder + old.bdn, "");
  EXPECT_EQ(old.max_accounts, 0u);
  EXPECT_FALSE(fs::exists(db_folder_ / "b.example.idx"));
  // The record written above ends in CR LF, so finding one shows that the moved database is not an
  // empty new file.
  EXPECT_NE(ReadAll(db_folder_ / "renamed.example.idx").find("\r\n"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(mail_root_ / "renamed" / "taro"));
  EXPECT_EQ(doc.nodes()[4].domain, "renamed.example");
  // Node 7 is the last child of the second domain, which shows that the file names of the children
  // follow the rename too.
  EXPECT_EQ(doc.nodes()[7].file, "renamed.example.idx");

  // Another domain's name (whatever its case) is refused, nothing written.
  ui_.passwords = {"pw"};
  AnswerDomain([](admin::DomainDetailDialog& d) { d.data.name = "C.EXAMPLE"; });
  // 1 although nothing was written; the message and the list below tell the outcome.
  EXPECT_EQ(doc.UpdateDomain(node), 1);
  EXPECT_EQ(ui_.seen.back(), "message: It overlaps.");
  EXPECT_EQ(Listed()[1], "renamed.example");

  // A change of case keeps the values; the common box keeps the base DN.
  ui_.passwords = {"pw"};
  AnswerDomain([](admin::DomainDetailDialog& d) {
    // Old and new name lead to the same stored values here. Clearing the old name after writing
    // the new one, as in a normal rename, would wipe what was just written.
    d.data.name = "Renamed.Example";
    d.data.separate = 0;
  });
  EXPECT_EQ(doc.UpdateDomain(node), 1);
  EXPECT_EQ(Listed()[1], "Renamed.Example");
  const common::DomainSettings cased = store_.ReadDomainSettings("Renamed.Example");
  EXPECT_EQ(cased.bdn, "dc=b.example");
  EXPECT_EQ(cased.smtp_ip, "");
  EXPECT_EQ(cased.max_accounts, 7u);
  // The database keeps its lower-case file name after a change of case.
  EXPECT_TRUE(fs::exists(db_folder_ / "renamed.example.idx"));

  // The root selected: nothing happens.
  EXPECT_EQ(doc.UpdateDomain(kRootNode), 1);
}

TEST_P(ManagerTest, AddOrUpdateWhoseValuesCannotBeWrittenKeepsTheOldDomain) {
  Domains({{"a.example", ""}, {"b.example", "pw"}});
  fs::create_directories(mail_root_ / "f-b.example" / "taro");
  DomainDocument& doc = Started();
  const int node = doc.FindNode("b.example", "User");

  // The store refuses a NUL in the operation password: the rename is taken
  // back and the old name's values and folder stay.
  ui_.passwords = {"pw"};
  AnswerDomain([](admin::DomainDetailDialog& d) {
    d.data.name = "renamed.example";
    d.data.folder = "renamed";
    // The length is given because a plain literal would end at the NUL and be the valid password
    // "p".
    d.data.operation_password = std::string("p\0w", 3);
  });
  EXPECT_EQ(doc.UpdateDomain(node), 1);
  EXPECT_EQ(ui_.seen.back(), "message: entry fail.");
  // The list has to go back as well; otherwise it would name a domain whose values are stored
  // under another name.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a.example", "b.example"}));
  const common::DomainSettings kept = store_.ReadDomainSettings("b.example");
  EXPECT_EQ(kept.smtp_ip, "127.0.0.1");
  EXPECT_EQ(kept.folder, "f-b.example");
  EXPECT_EQ(store_.ReadOperationPassword("b.example"), "pw");
  // The folder change asked for in the same dialog is not carried out when the values fail, so the
  // mailboxes stay where the kept values point.
  EXPECT_TRUE(fs::is_directory(mail_root_ / "f-b.example" / "taro"));
  EXPECT_EQ(doc.nodes()[4].domain, "b.example");

  // A new domain whose values are refused is not listed.
  AnswerDomain([](admin::DomainDetailDialog& d) {
    d.data.name = "new.example";
    d.data.operation_password = std::string("p\0w", 3);
  });
  doc.OnDomainAdd();
  EXPECT_EQ(ui_.seen.back(), "message: entry fail.");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a.example", "b.example"}));
  // The tree agrees with the store: no node is left for the refused domain.
  EXPECT_EQ(doc.domain_count(), 2u);
}

TEST_P(ManagerTest, RenameNeverReplacesAnotherDatabase) {
  Domains({{"a.example", ""}});
  ASSERT_EQ(common::AppendAccountRecord(db_folder_ / "a.example.idx", {"taro", "p", "", "", ""}, false),
            common::AccountDbStatus::kOk);
  // A left-over database of a domain no longer listed.
  ASSERT_EQ(common::AppendAccountRecord(db_folder_ / "z.example.idx", {"jiro", "q", "", "", ""}, false),
            common::AccountDbStatus::kOk);
  // Kept before the rename, so the comparison covers the whole content and not just the file's
  // presence.
  const std::string leftover = ReadAll(db_folder_ / "z.example.idx");
  DomainDocument& doc = Started();
  AnswerDomain([](admin::DomainDetailDialog& d) { d.data.name = "z.example"; });
  // z.example is free in the list, so the name check does not stop this rename; the file in the
  // way is what counts. Both databases have to stay under their own names.
  EXPECT_EQ(doc.UpdateDomain(0), 1);
  EXPECT_EQ(ReadAll(db_folder_ / "z.example.idx"), leftover);
  EXPECT_TRUE(fs::exists(db_folder_ / "a.example.idx"));
}

TEST_P(ManagerTest, DeleteAsksThenRemovesValuesAndDatabaseButKeepsMailboxes) {
  Domains({{"a.example", ""}, {"b.example", "pw"}});
  ASSERT_EQ(common::AppendAccountRecord(db_folder_ / "b.example.idx", {"taro", "p", "", "", ""}, false),
            common::AccountDbStatus::kOk);
  fs::create_directories(mail_root_ / "f-b.example" / "taro");
  DomainDocument& doc = Started();

  // Only a domain's own node can be deleted. The root and the child nodes are refused with a
  // message before any password prompt or question.
  doc.OnDomainDelete(kRootNode);
  doc.OnDomainDelete(doc.FindNode("b.example", "User"));
  EXPECT_EQ(ui_.seen, (std::vector<std::string>{"message: Domain Listscan not be deleted.",
                                                "message: Usercan not be deleted."}));

  ui_.seen.clear();
  // The password comes first and the question second, so both need an answer even for a No.
  ui_.passwords = {"pw"};
  ui_.questions = {false};
  // Node 4 is the domain node of b.example, the second of two.
  doc.OnDomainDelete(4);
  EXPECT_EQ(ui_.seen.back(), "question: Delete b.example? -> no");
  EXPECT_EQ(Listed().size(), 2u);

  ui_.passwords = {"pw"};
  ui_.questions = {true};
  doc.OnDomainDelete(4);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a.example"}));
  // The four nodes of the deleted domain leave the tree together.
  EXPECT_EQ(doc.nodes().size(), 4u);
  const common::DomainSettings gone = store_.ReadDomainSettings("b.example");
  EXPECT_EQ(gone.smtp_ip + gone.folder + gone.bdn, "");
  EXPECT_FALSE(fs::exists(db_folder_ / "b.example.idx"));
  EXPECT_TRUE(fs::is_directory(mail_root_ / "f-b.example" / "taro"));
  EXPECT_EQ(store_.ReadOperationPassword("b.example"), "pw");
}

TEST_P(ManagerTest, RenameInPlaceOnlyForDomainsAndNeverToATakenName) {
  Domains({{"a.example", ""}, {"b.example", ""}});
  ASSERT_EQ(common::AppendAccountRecord(db_folder_ / "a.example.idx", {"taro", "p", "", "", ""}, false),
            common::AccountDbStatus::kOk);
  DomainDocument& doc = Started();
  // A child node, the root and an empty name are turned down without a message. A name that is
  // taken or is no host name gives one message each, which makes the two records counted below.
  EXPECT_FALSE(doc.RenameInPlace(doc.FindNode("a.example", "User"), "x.example"));
  EXPECT_FALSE(doc.RenameInPlace(kRootNode, "x.example"));
  EXPECT_FALSE(doc.RenameInPlace(0, ""));
  EXPECT_TRUE(ui_.seen.empty());
  EXPECT_FALSE(doc.RenameInPlace(0, "B.EXAMPLE"));
  EXPECT_FALSE(doc.RenameInPlace(0, "not a name"));
  EXPECT_EQ(ui_.seen[0], "message [domain]: It overlaps.");
  EXPECT_EQ(ui_.seen.size(), 2u);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a.example", "b.example"}));

  EXPECT_TRUE(doc.RenameInPlace(0, "moved.example"));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"moved.example", "b.example"}));
  // Unlike the dialog, which can change the folder too, renaming in place moves the values
  // unchanged: the folder stays "f-a.example" under the new name.
  EXPECT_EQ(store_.ReadDomainSettings("moved.example").folder, "f-a.example");
  EXPECT_EQ(store_.ReadDomainSettings("moved.example").bdn, "dc=a.example");
  EXPECT_EQ(store_.ReadDomainSettings("a.example").folder, "");
  EXPECT_TRUE(fs::exists(db_folder_ / "moved.example.idx"));
  // Node 2 is the Aliases child, so the children carry the new name as well as the domain's node.
  EXPECT_EQ(doc.nodes()[2].domain, "moved.example");
}

TEST(OperationControl, BoxesAndStoredValuesFollowTheTable) {
  // UserCtl -> Add, Delete, Update ticked.
  const std::tuple<std::uint32_t, bool, bool, bool> table[] = {
      {0, true, true, true},  {1, true, false, true},  {2, false, true, true},  {3, false, false, true},
      {4, true, true, false}, {5, true, false, false}, {6, false, true, false}, {7, false, false, false},
  };
  // Each bit of the value takes one right away: 1 clears Delete, 2 clears Add and 4 clears Update.
  // So 6 = 2 + 4 leaves only Delete ticked, and 0 leaves all three.
  for (const auto& [value, add, remove, update] : table) {
    OperationControlDialog dialog;
    dialog.Load(value);
    EXPECT_EQ(dialog.data.add, add) << value;
    EXPECT_EQ(dialog.data.remove, remove) << value;
    EXPECT_EQ(dialog.data.update, update) << value;
    // Load and UserCtl have to be exact opposites for 0 to 7, or opening the dialog and pressing
    // OK would change the stored rights.
    EXPECT_EQ(dialog.UserCtl(), value);
  }
  OperationControlDialog above;
  // A value above 7 grants nothing. Looking only at its low three bits would read 9 as 1 and tick
  // Add and Update.
  above.Load(9);
  EXPECT_FALSE(above.data.add || above.data.remove || above.data.update);
}

TEST_P(ManagerTest, OperationControlStoresOnOkOnly) {
  // 3 = 1 + 2 takes Delete and Add away, so the dialog has to open with Add cleared.
  settings_.SetRegDword(kZebKey, "UserCtl", 3);
  ui_.OnDialog<OperationControlDialog>("OperationControl", [](OperationControlDialog& d) {
    EXPECT_FALSE(d.data.add);
    d.data = {false, true, false};  // only Delete ticked
    return true;
  });
  RunOperationControl(context_, ui_);
  EXPECT_EQ(settings_.GetRegDword(kZebKey, "UserCtl", 99), 6u);
  // The running program's copy is updated along with the stored value, so the change holds without
  // a restart.
  EXPECT_EQ(run_.user_ctl, 6u);
  EXPECT_EQ(ui_.seen.back(), "message: Update Account operation.");

  ui_.seen.clear();
  ui_.OnDialog<OperationControlDialog>("OperationControl", [](OperationControlDialog& d) {
    d.data = {true, true, true};
    // All three are ticked, which would store 0, but Cancel leaves the 6 from the first run and
    // gives no message.
    return false;
  });
  RunOperationControl(context_, ui_);
  EXPECT_EQ(settings_.GetRegDword(kZebKey, "UserCtl", 99), 6u);
  EXPECT_EQ(ui_.seen, (std::vector<std::string>{"dialog: OperationControl -> cancel"}));
}

TEST_P(ManagerTest, DeleteConfirmationHiddenAfterATickedOk) {
  // The choice to hide the dialog belongs to this object: the three rows share it, and the second
  // object below asks again from the beginning.
  DeleteConfirmation confirm(texts_, ui_);
  int shown = 0;
  ui_.OnDialog<DeleteConfirmDialog>("DeleteConfirm", [&](DeleteConfirmDialog& d) {
    ++shown;
    EXPECT_EQ(d.data.text, "user1 Deletion OK?");
    d.data.hide_next = true;
    return true;
  });
  EXPECT_TRUE(confirm.Confirm("user1"));
  EXPECT_TRUE(confirm.Confirm("user2"));
  EXPECT_TRUE(confirm.Confirm("user3"));
  // The tick was made together with OK on the first row, so the other two are confirmed without a
  // dialog.
  EXPECT_EQ(shown, 1);

  DeleteConfirmation again(texts_, ui_);
  // One answer per row. hide_next stays unticked, so each row must ask; the handler takes the
  // front answer and may not be called more than three times.
  std::deque<bool> answers = {false, true, true};
  ui_.OnDialog<DeleteConfirmDialog>("DeleteConfirm", [&](DeleteConfirmDialog&) {
    const bool ok = answers.front();
    answers.pop_front();
    return ok;
  });
  EXPECT_FALSE(again.Confirm("user1"));  // Cancel skips only this row
  EXPECT_TRUE(again.Confirm("user2"));
  EXPECT_TRUE(again.Confirm("user3"));
}

TEST_P(ManagerTest, AccountModeFromTheSettingsAndFromTheDialog) {
  // UserManager 1: the directory with LDAP set, as the services take it.
  settings_.SetRegDword(kZebKey, "UserManager", 1);
  settings_.SetRegDword(kZebKey, "LDAP", 0);
  // UserManager 1 alone means the system's accounts, and with LDAP 1 the directory. false lets a
  // stored choice stand without a dialog.
  EXPECT_EQ(SelectAccountMode(context_, ui_, false).backend, AccountBackend::kSystem);
  EXPECT_EQ(AccountModeTitle(context_, AccountBackend::kSystem),
            "ORVEL Mail Account Manager (Windows Account) (Local)");
  settings_.SetRegDword(kZebKey, "LDAP", 1);
  EXPECT_EQ(SelectAccountMode(context_, ui_, false).backend, AccountBackend::kLdap);
  EXPECT_EQ(AccountModeTitle(context_, AccountBackend::kLdap),
            "ORVEL Mail Account Manager (LDAP Account) (Local)");
  // The title follows the backend passed in, not the settings, which still say LDAP at this point.
  EXPECT_EQ(AccountModeTitle(context_, AccountBackend::kAccountDb),
            "ORVEL Mail Account Manager (Soft Account) (Local)");

  // Nothing chosen yet: the dialog at start; Cancel keeps the presets,
  // which are written.
  run_.ldap = 0;
  // Without these values nothing counts as chosen, which is what makes the dialog open even though
  // it is not asked for.
  settings_.DeleteRegValue(kZebKey, "UserManager");
  settings_.DeleteRegValue(kZebKey, "LDAP");
  settings_.DeleteRegValue(kZebKey, "Membership");
  AccountSource source = SelectAccountMode(context_, ui_, false);
  EXPECT_EQ(ui_.seen.back(), "dialog: AccountMode -> cancel");
  EXPECT_EQ(source.backend, AccountBackend::kSystem);
  // The defaults 9 could not come from the dialog, so 1 and 0 show that the values were really
  // written after Cancel.
  EXPECT_EQ(settings_.GetRegDword(kZebKey, "UserManager", 9), 1u);
  EXPECT_EQ(settings_.GetRegDword(kZebKey, "LDAP", 9), 0u);

  // The own database with an empty folder: the manager's folder (no
  // receiver installed), with "/" and made; the form typed in another case
  // stores "Plain".
  ui_.OnDialog<admin::AccountModeDialog>("AccountMode", [&](admin::AccountModeDialog& d) {
    // The export form is offered with the own database, not the system's.
    EXPECT_EQ(d.Enable().at("export_form").enabled, false);
    d.data.selection = admin::kChooseOwnDatabase;
    EXPECT_EQ(d.Enable().at("export_form").enabled, true);
    d.data.text = (scratch_.path() / "newdb").string();
    d.data.export_form = "encode";
    return true;
  });
  // true opens the dialog although the call before has already stored a source.
  source = SelectAccountMode(context_, ui_, true);
  EXPECT_EQ(source.backend, AccountBackend::kAccountDb);
  // The folder was typed without "/" and is stored with it, since file names are appended to it.
  EXPECT_EQ(settings_.GetRegString(kZebKey, "Membership", ""), (scratch_.path() / "newdb/").string());
  EXPECT_TRUE(fs::is_directory(scratch_.path() / "newdb"));
  EXPECT_EQ(settings_.GetRegDword(kZebKey, "ExportPassword", 9), 1u);
  EXPECT_EQ(settings_.GetRegDword(kZebKey, "UserManager", 9), 0u);

  // A stored source is taken at start without the dialog.
  ui_.seen.clear();
  source = SelectAccountMode(context_, ui_, false);
  EXPECT_TRUE(ui_.seen.empty());
  EXPECT_EQ(source.membership, (scratch_.path() / "newdb/").string());
}

// The settings store refuses the choice (its key is gone): the user is
// told which value was not saved.
TEST_P(ManagerTest, AnAccountModeTheStoreRefusesIsReported) {
  run_.ldap = 0;
  // Removes the key with all its values, so each write of the choice that follows is refused.
  ASSERT_EQ(settings_.DeleteRegTree(kZebKey), 0);
  // No handler is set, so the dialog is cancelled and its presets are what the program tries to
  // store.
  SelectAccountMode(context_, ui_, false);
  const std::string expected =
      "message: The settings could not all be saved (first not saved: SOFTWARE\\TRALM\\ZEB\\ExportPassword).";
  // The whole list is searched, so the test does not depend on what else is recorded before or
  // after the message.
  EXPECT_NE(std::find(ui_.seen.begin(), ui_.seen.end(), expected), ui_.seen.end())
      << testing::PrintToString(ui_.seen);
}

TEST_P(ManagerTest, AccountModeCommandRetitlesAndRefills) {
  Domains({{"a.example", ""}});
  DomainDocument& doc = Started();
  std::vector<DocumentEvent> events;
  doc.AddObserver([&](const DocumentChange& c) { events.push_back(c.event); });
  ui_.OnDialog<admin::AccountModeDialog>("AccountMode", [&](admin::AccountModeDialog& d) {
    // The dialog opens on the source in use; the fixture set UserManager 0, the own database.
    EXPECT_EQ(d.data.selection, admin::kChooseOwnDatabase);
    d.data.selection = admin::kChooseDirectory;
    d.data.text = "ldap.example";
    d.data.group = "mailers";
    return true;
  });
  run_.ldap = 1;
  doc.OnAccountMode();
  EXPECT_EQ(doc.title(), "ORVEL Mail Account Manager (LDAP Account) (Local)");
  // The title changes before the tree is filled again, and each is announced once.
  EXPECT_EQ(events, (std::vector<DocumentEvent>{DocumentEvent::kTitle, DocumentEvent::kFilled}));
  // Still four nodes for the one domain: the refill replaces the tree and does not add to it.
  EXPECT_EQ(doc.nodes().size(), 4u);
  EXPECT_EQ(settings_.GetRegDword(kZebKey, "UserManager", 9), 1u);
  EXPECT_EQ(settings_.GetRegDword(kZebKey, "LDAP", 9), 1u);
  // Membership holds the directory's server now, where it held the database folder before. Its
  // meaning depends on UserManager and LDAP, so the three have to be stored together.
  EXPECT_EQ(settings_.GetRegString(kZebKey, "Membership", ""), "ldap.example");
  EXPECT_EQ(settings_.GetRegString(kZebKey, "MailGroup", ""), "mailers");
}

TEST_P(ManagerTest, ControlPanelStartsByItsPathWithoutAShell) {
  DomainDocument& doc = Started();
  doc.OnProperty();
  // The record is the bare path, without quotes or a shell in front; the folder already ends in
  // "/".
  EXPECT_EQ(ui_.seen.back(), "launch: " + run_.program_folder + "orvlcontrol");
}

TEST(ManagerLog, OneLinePerCallAndNothingWhereItCannotWrite) {
  test::ScratchRoot scratch;
  // The log is written to the current folder, which belongs to the whole process, so the old one
  // is kept here to go back to at the end.
  const fs::path before = fs::current_path();
  fs::current_path(scratch.path());
  WriteManagerLog("first\r\nsecond");
  WriteManagerLog("third");
  // CR and LF each turn into one blank, which gives the two blanks between the words, and the
  // line's own end is a single LF. The second call appends to the file.
  EXPECT_EQ(ReadAll("manager.log"), "first  second\nthird\n");
  // Root may write in spite of the mode bits, so this part would prove nothing there.
  if (::geteuid() != 0) {
    fs::create_directory("ro");
    ::chmod("ro", 0555);
    fs::current_path("ro");
    // The call has to return quietly, as a log that can not be written must not stop the program.
    WriteManagerLog("lost");
    EXPECT_FALSE(fs::exists("manager.log"));
  }
  // Goes back before `scratch` is destroyed at the end of the test; the process would otherwise be
  // left in a folder that is being removed.
  fs::current_path(before);
}

// Runs each ManagerTest case twice, with false and with true, and names the runs Store and
// Mirrored. The OperationControl and ManagerLog tests use no settings and run once.
INSTANTIATE_TEST_SUITE_P(Clustering, ManagerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Mirrored" : "Store";
                         });

}  // namespace
}  // namespace orvel::manager
