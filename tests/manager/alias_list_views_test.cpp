// The account manager's alias and list views: add, update, delete, export
// and import of a domain's rows, through a scripted Ui, with Clustering off
// and on; what they store is what the stores' readers (and so the
// services) see.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "admin/list_detail.h"
#include "common/accounts/account_db_writer.h"
#include "common/lists/alias_store.h"
#include "common/lists/list_store.h"
#include "common/mailtext/scrambled_text.h"
#include "common/settings/admin_settings.h"
#include "manager/alias_list_views.h"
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

// Each test runs against its own scratch tree holding the spool, program and account database
// folders. The test parameter is the Clustering switch, passed to the settings as 1 or 0. The view
// under test and the stores aliases_ and lists_ work on the same settings_, so a change made
// through the view is checked by reading the stores, and the stores can also change rows behind
// the view's back.
class AliasListViewTest : public ::testing::TestWithParam<bool> {
 protected:
  AliasListViewTest()
      : settings_(common::AdminSettingsOptions{.lock_mirrored_reads = false}, GetParam() ? 1 : 0,
                  (scratch_.path() / "spool/").string()),
        texts_(ManagerStrings(), gui::Language::kEnglish),
        context_{settings_, texts_, run_},
        aliases_(settings_),
        lists_(settings_) {
    run_.program_folder = (scratch_.path() / "prog/").string();
    fs::create_directories(run_.program_folder);
    fs::create_directories(scratch_.path() / "spool" / "reg");
    fs::create_directories(scratch_.path() / "db");
    settings_.CreateRegKey(kZebKey);
    // The list test writes demo.test.idx into this same folder, which is how its account comes to
    // be known when list names are checked.
    settings_.SetRegString(kZebKey, "Membership", (scratch_.path() / "db").string() + "/");
    // The own account database (an unset source is the machine's accounts).
    settings_.SetRegDword(kZebKey, "UserManager", 0);
  }

  std::vector<std::string> Aliases() const {
    std::vector<std::string> out;
    for (const auto& e : aliases_.ListAliases()) out.push_back(e.key + " " + e.alias + " -> " + e.mapped_to);
    return out;
  }
  // The dialog answers: OK with these texts.
  void AliasAnswer(std::string alias, std::string address) {
    // The texts are captured by value because the handler runs later, when the view opens the
    // dialog and this call has returned. OnOK's result is negated: false from it means the input
    // was accepted, and the handler then returns true to close the dialog with OK.
    ui_.OnDialog<AliasDialog>("AliasDialog", [alias, address](AliasDialog& d) {
      d.data = {alias, address};
      return !d.OnOK();
    });
  }

  // Members are built in the order declared here. The scratch folder comes first because the
  // settings take their spool path from it, and settings_, texts_ and run_ must precede context_,
  // which is built from them. Destruction runs in reverse, so the folder goes last.
  test::ScratchRoot scratch_;
  common::AdminSettings settings_;
  gui::Texts texts_;
  ManagerSettings run_;
  ManagerContext context_;
  common::AliasStore aliases_;
  common::ListStore lists_;
  ScriptedUi ui_;
};

// A result of 0 means the name is accepted. The flag permits an asterisk: "*@demo.test" passes
// with it, while "*" without it is an invalid character. Three spaces also end in a space, yet
// must give the only-space message, so that rule has to win over the trailing-space one.
TEST(NameTextRefusal, EachRuleHasItsMessage) {
  struct Case {
    const char* text;
    bool asterisk;
    int refusal;
  };
  for (const Case& c :
       {Case{"", true, kMsgAccountBlank}, Case{"a\"b", true, kMsgInvalidCharacter},
        Case{"a|b", true, kMsgInvalidCharacter}, Case{"a\tb", true, kMsgInvalidCharacter},
        Case{"\xc3\xa9", true, kMsgInvalidCharacter}, Case{"   ", true, kMsgOnlySpace},
        Case{".", true, kMsgOnlyPeriod}, Case{"ab ", true, kMsgTrailingSpace}, Case{"*@demo.test", true, 0},
        Case{"*", false, kMsgInvalidCharacter}, Case{"team", false, 0}})
    EXPECT_EQ(NameTextRefusal(c.text, c.asterisk), c.refusal) << c.text;
}

TEST_P(AliasListViewTest, AliasesAreAddedToTheDomainAndComparedWhole) {
  ASSERT_EQ(aliases_.AddAlias("abc@demo.test", "x@demo.test"), common::StoreStatus::kOk);
  ASSERT_EQ(aliases_.AddAlias("info@other.test", "x@other.test"), common::StoreStatus::kOk);
  AliasListView view(context_, ui_);
  // The store holds two aliases, but only the one in demo.test becomes a row.
  view.Load("demo.test", "Aliases");
  ASSERT_EQ(view.size(), 1u);
  AliasAnswer("a", "y@demo.test");  // completed with the domain; no prefix clash
  view.OnAdd();
  AliasAnswer("ABC@Demo.Test", "z@demo.test");
  view.OnAdd();
  AliasAnswer("b@other.test", "z@demo.test");
  view.OnAdd();
  // The two refused adds use up no key: the accepted alias has 00000003 and nothing follows it.
  EXPECT_EQ(Aliases(), (std::vector<std::string>{"00000001 abc@demo.test -> x@demo.test",
                                                 "00000002 info@other.test -> x@other.test",
                                                 "00000003 a@demo.test -> y@demo.test"}));
  // Both refusals come after the dialog has closed with OK, so they are made by the view and not
  // by the dialog's own check.
  EXPECT_EQ(ui_.seen,
            (std::vector<std::string>{"dialog: AliasDialog -> ok", "dialog: AliasDialog -> ok",
                                      "message [account]: It overlaps.", "dialog: AliasDialog -> ok",
                                      "message [account]: The Domain is invalid."}));
  ASSERT_EQ(view.size(), 2u);

  // Update rewrites the selected row's own key.
  AliasAnswer("a@demo.test", "new@demo.test");
  // The argument is a row position counted from 0, not a store key. Row 1 of this domain is the
  // alias with key 00000003, since key 2 belongs to other.test.
  view.OnUpdate({1});
  EXPECT_EQ(Aliases()[2], "00000003 a@demo.test -> new@demo.test");

  // Delete takes the selected "a@demo.test"; "abc@demo.test" stays. A row
  // whose key another program renumbered meanwhile deletes nothing.
  ui_.OnDialog<DeleteConfirmDialog>("DeleteConfirm", [](DeleteConfirmDialog&) { return true; });
  view.OnDelete({1});
  EXPECT_EQ(Aliases(), (std::vector<std::string>{"00000001 abc@demo.test -> x@demo.test",
                                                 "00000002 info@other.test -> x@other.test"}));
  ASSERT_EQ(
      aliases_.SaveAliasList({{"", "other@demo.test", "q@demo.test"}, {"", "abc@demo.test", "x@demo.test"}}),
      common::StoreStatus::kOk);
  view.OnDelete({0});  // the row still says key 1 holds "abc@demo.test"
  EXPECT_EQ(Aliases(), (std::vector<std::string>{"00000001 other@demo.test -> q@demo.test",
                                                 "00000002 abc@demo.test -> x@demo.test"}));
}

TEST_P(AliasListViewTest, ExportThenImportGivesTheSameAliasesAndAddsOnlyNewWholeNames) {
  ASSERT_EQ(aliases_.AddAlias("bob@x.com.au", "b@demo.test"), common::StoreStatus::kOk);
  ASSERT_EQ(aliases_.AddAlias("info@demo.test", "demo@demo.test"), common::StoreStatus::kOk);
  AliasListView view(context_, ui_);
  view.Load("x.com.au", "Aliases");
  const std::string file = (scratch_.path() / "aliases.txt").string();
  ui_.files = {file};
  view.OnExport();
  EXPECT_EQ(ReadAll(file), "bob@x.com.au\tb@demo.test\r\n");

  view.Load("demo.test", "Aliases");
  ui_.files = {file};
  view.OnExport();
  const std::vector<std::string> before = Aliases();
  ui_.OnDialog<DeleteConfirmDialog>("DeleteConfirm", [](DeleteConfirmDialog& d) {
    d.data.hide_next = true;
    return true;
  });
  view.OnDelete({0});
  ui_.files = {file};
  view.OnImport();
  ui_.files = {file};
  view.OnImport();  // again: nothing doubles
  EXPECT_EQ(Aliases().size(), before.size());
  // The delete left only key 1, so the imported alias takes key 2 again.
  EXPECT_EQ(Aliases().back(), "00000002 info@demo.test -> demo@demo.test");

  std::ofstream(file, std::ios::trunc) << "bob@x.com\tother@demo.test\r\nno tab\r\n";
  ui_.seen.clear();
  ui_.files = {file};
  view.OnImport();
  common::AliasEntry found;
  ASSERT_TRUE(aliases_.FindAlias("bob@x.com", found));
  EXPECT_EQ(found.mapped_to, "other@demo.test");
  // One bad line is counted and reported without stopping the good line from being stored.
  EXPECT_EQ(ui_.seen.back(), "message: 1 lines were not stored.");
}

TEST_P(AliasListViewTest, ListsAreMadeInTheDomainAndRenamedWithTheirMembers) {
  settings_.CreateRegKey("SYSTEM\\CurrentControlSet\\Services\\ORVLDS");
  // The 5 differs from the 0 expected of the new list below, so a list that took over this value
  // would fail the check.
  settings_.SetRegDword("SYSTEM\\CurrentControlSet\\Services\\ORVLDS", "MaxDivide", 5);
  ASSERT_EQ(
      common::AppendAccountRecord(scratch_.path() / "db" / "demo.test.idx", {"taro", "p", "", "", ""}, false),
      common::AccountDbStatus::kOk);
  AliasListView view(context_, ui_);
  view.Load("demo.test", "MList");
  std::string name = "team";
  // The name is captured by reference, so this one handler serves each later add and the rename:
  // assigning to name changes the next answer. The expectation inside it requires that members
  // cannot be edited while the dialog has no list yet.
  ui_.OnDialog<admin::ListDetailDialog>("ListDetail", [&name](admin::ListDetailDialog& d) {
    EXPECT_FALSE(d.members_enabled() && d.list().empty());
    d.data.name = name;
    d.data.list_password = "list-secret";
    return !d.OnOK();
  });
  view.OnAdd();
  ASSERT_TRUE(lists_.ListExists("team@demo.test"));
  const common::ListSettings stored = lists_.ReadListSettings("team@demo.test");
  EXPECT_EQ(stored.max_divide, 0u) << "a new list divides by domain";
  EXPECT_EQ(stored.domain_divide, 2u);
  for (const char* refused : {"taro", "team@other.test", "team", "bad*name"}) {
    name = refused;
    view.OnAdd();
  }
  // Four refused adds leave two entries each, the dialog and its message, hence the last 8.
  EXPECT_EQ(std::vector<std::string>(ui_.seen.end() - 8, ui_.seen.end()),
            (std::vector<std::string>{
                "dialog: ListDetail -> ok", "message [account]: It overlaps a user account.",
                "dialog: ListDetail -> ok", "message [account]: The Domain is invalid.",
                "dialog: ListDetail -> ok", "message [account]: It overlaps.", "dialog: ListDetail -> ok",
                "message [account]: It has an invalid character."}));

  // With the machine's accounts, a machine account's name is refused.
  settings_.SetRegDword(kZebKey, "UserManager", 1);
  // The own database has no such account, so this refusal can come only from the machine's
  // accounts.
  name = "root";
  view.OnAdd();
  EXPECT_EQ(ui_.seen.back(), "message [account]: It overlaps a user account.");
  settings_.SetRegDword(kZebKey, "UserManager", 0);

  // A rename moves the list with its members: one list is left.
  ASSERT_EQ(lists_.AddListMember("team@demo.test", "m1@x.com"), common::StoreStatus::kOk);
  ASSERT_EQ(lists_.AddListMember("team@demo.test", "m2@x.com"), common::StoreStatus::kOk);
  view.Load("demo.test", "MList");
  name = "crew@demo.test";
  view.OnUpdate({0});
  EXPECT_EQ(lists_.ListNames(), std::vector<std::string>{"crew@demo.test"});
  EXPECT_EQ(lists_.ListMembers("crew@demo.test"), (std::vector<std::string>{"m1@x.com", "m2@x.com"}));
  EXPECT_EQ(lists_.ReadListSettings("crew@demo.test").list_password, "list-secret");

  // Export writes the password scrambled; export, delete, import restores.
  const std::string file = (scratch_.path() / "lists.txt").string();
  view.Load("demo.test", "MList");
  ui_.files = {file};
  view.OnExport();
  const std::string line = ReadAll(file);
  EXPECT_EQ(line.find("list-secret"), std::string::npos);
  EXPECT_EQ(line.substr(0, line.find('\t')), "crew@demo.test");
  EXPECT_EQ(common::UnscrambleText(line.substr(15, line.find('\t', 15) - 15)), "list-secret");
  // Read before the delete, because the list's settings are needed afterwards to compare with what
  // the import restores.
  const common::ListSettings exported = lists_.ReadListSettings("crew@demo.test");
  ui_.OnDialog<DeleteConfirmDialog>("DeleteConfirm", [](DeleteConfirmDialog&) { return true; });
  view.OnDelete({0});
  EXPECT_TRUE(lists_.ListNames().empty());
  ui_.files = {file};
  view.OnImport();
  const common::ListSettings imported = lists_.ReadListSettings("crew@demo.test");
  EXPECT_EQ(imported.list_password, exported.list_password);
  EXPECT_EQ(imported.who_can_send, exported.who_can_send);
  EXPECT_EQ(imported.domain_divide, exported.domain_divide);
  EXPECT_EQ(imported.max_divide, exported.max_divide);
}

// Bool() supplies false and true, so each TEST_P above runs twice, without and with Clustering.
// The plain name test runs once.
INSTANTIATE_TEST_SUITE_P(Clustering, AliasListViewTest, ::testing::Bool());

}  // namespace
}  // namespace orvel::manager
