// The control panel's Aliases and Lists pages and the list detail dialog,
// driven through a scripted Ui on a fresh installation root; what they
// store is read back by the services' own readers (the delivery agent's
// alias and list resolution), in the settings store and in the mirror.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "admin/list_detail.h"
#include "common/accounts/domain_store.h"
#include "common/lists/alias_store.h"
#include "common/lists/list_store.h"
#include "common/settings/admin_settings.h"
#include "control/aliases_page.h"
#include "control/control_strings.h"
#include "control/lists_page.h"
#include "delivery/alias_list_resolution.h"
#include "tests/gui/scripted_ui.h"
#include "tests/platform/scratch_root.h"

namespace orvel::control {
namespace {

namespace fs = std::filesystem;
using test::ScriptedUi;

// Full path of the alias key, so a test can write entries under key names of its own choosing,
// which AddAlias does not let it pick.
constexpr const char* kAliases = "SOFTWARE\\TRALM\\ZEB\\Aliases";

// Binary mode keeps "\r\n" and "\n" apart, which the mirror and export checks compare byte for
// byte. A file that cannot be opened reads as an empty string, so the comparison fails without an
// exception.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The dialog's OnOK returns the refused field or nothing, so an empty optional means the input was
// accepted.
bool Ok(const std::optional<gui::FieldError>& error) { return !error.has_value(); }

// Members are initialised in the order they are declared, not in the order of the constructor's
// list: scratch_ must stay ahead of the two folders built from its path, spool_ ahead of
// settings_, and settings_, texts_ and state_ ahead of context_.
class ListPagesTest : public ::testing::Test {
 protected:
  // Both folders end in "/" because the tests append names by plain concatenation, as in spool_ +
  // "reg". The 0 given to settings_ is the clustering value that ListMembersTest varies in its own
  // instance.
  ListPagesTest()
      : program_folder_((scratch_.path() / "prog").string() + "/"),
        spool_((scratch_.path() / "spool").string() + "/"),
        settings_(common::AdminSettingsOptions{.lock_mirrored_reads = false}, 0, spool_),
        texts_(ControlStrings(), gui::Language::kEnglish),
        context_{settings_, texts_, state_} {
    state_.program_folder = program_folder_;
    fs::create_directories(program_folder_);
    fs::create_directories(spool_ + "reg");
    settings_.CreateRegKey(kZebKey);
  }

  // Sets the operation password of a domain and turns the check on.
  void OperationPassword(const std::string& domain, const std::string& password) {
    settings_.CreateRegKey("SOFTWARE\\ORVEL\\ZEB\\Secur");
    settings_.SetRegDword("SOFTWARE\\ORVEL\\ZEB\\Secur", "OpPassword", 1);
    // A failed ASSERT here leaves only this helper; the calling test goes on, and is still
    // reported as failed.
    ASSERT_EQ(common::DomainStore(settings_).WriteOperationPassword(domain, password),
              common::StoreStatus::kOk);
  }
  // Reads through a new AliasStore and not from a page's entries, so it shows what OnApply has
  // really written. The numbered key is part of each pair, which lets a test check order and
  // renumbering along with the content.
  std::vector<std::pair<std::string, std::string>> StoredAliases() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : common::AliasStore(settings_).ListAliases())
      out.emplace_back(e.key, e.alias + " -> " + e.mapped_to);
    return out;
  }
  admin::ListDetailDialog::Context Detail() { return {settings_, texts_, ui_, program_folder_}; }

  test::ScratchRoot scratch_;
  std::string program_folder_;
  std::string spool_;
  common::AdminSettings settings_;
  gui::Texts texts_;
  ControlState state_;
  ControlContext context_;
  // Queued answers go into passwords and files; what the code under test asks or reports is
  // recorded in seen. Tests compare seen as a whole, so one unexpected message fails them too.
  ScriptedUi ui_;
};

// Clustering off and on.
class ListMembersTest : public ListPagesTest, public ::testing::WithParamInterface<std::uint32_t> {};

// Aliases ----------------------------------------------------------------

TEST_F(ListPagesTest, AliasesAreRenumberedInOrderAndAddReplacesOnlyTheSelectedEqualAlias) {
  const common::AliasStore store(settings_);
  // Keys 1, 5 and 9, and one of another program's naming.
  for (const auto& [key, alias] :
       std::vector<std::pair<std::string, std::string>>{{"00000001", "one@demo.test"},
                                                        {"00000005", "five@demo.test"},
                                                        {"00000009", "nine@demo.test"},
                                                        {"zz", "other@demo.test"}}) {
    // Written straight into the settings, since the test needs gaps in the numbering and a key
    // that is not a number.
    settings_.CreateRegKey(std::string(kAliases) + "\\" + key);
    settings_.SetRegString(std::string(kAliases) + "\\" + key, "MappedTo", "x@demo.test");
    settings_.SetRegString(std::string(kAliases) + "\\" + key, "Alias", alias);
  }
  AliasesPage page(context_, ui_);
  page.OnSetActive();
  // The entry under "zz" counts as well. This is an ASSERT because the next line indexes the
  // items.
  ASSERT_EQ(page.data.items.size(), 4u);
  EXPECT_EQ(page.data.items[1], "\"five@demo.test\" -> \"x@demo.test\"");

  // Selected and equal: replaced in place. Selected but another name, or
  // nothing selected: appended (a second entry of a name is allowed).
  page.data.selection = 1;
  page.OnSelect();
  page.data.target = "demo@demo.test";
  page.OnAdd();
  page.data.selection = 0;
  page.data.name = "info@demo.test";
  page.data.target = "demo@demo.test";
  page.OnAdd();
  page.data.selection = -1;
  page.data.name = "info@demo.test";
  page.data.target = "2nd@demo.test";
  page.OnAdd();
  // Quotes are kept apart from the shown text.
  page.data.name = "q\"x@demo.test";
  // The target holds the same quote-arrow-quote text that separates the two halves of a shown
  // item. Splitting the shown text again would give the wrong halves, so the stored pair must come
  // from the page's own entries.
  page.data.target = "a\" -> \"b@demo.test";
  page.OnAdd();
  EXPECT_TRUE(page.modified());
  page.OnApply();
  // Keys 1, 5, 9 and "zz" become 1, 2, 3 and 4 in their old order, and the three appended entries
  // follow as 5, 6 and 7.
  EXPECT_EQ(StoredAliases(), (std::vector<std::pair<std::string, std::string>>{
                                 {"00000001", "one@demo.test -> x@demo.test"},
                                 {"00000002", "five@demo.test -> demo@demo.test"},
                                 {"00000003", "nine@demo.test -> x@demo.test"},
                                 {"00000004", "other@demo.test -> x@demo.test"},
                                 {"00000005", "info@demo.test -> demo@demo.test"},
                                 {"00000006", "info@demo.test -> 2nd@demo.test"},
                                 {"00000007", "q\"x@demo.test -> a\" -> \"b@demo.test"}}));
  EXPECT_TRUE(ui_.seen.empty());

  // The delivery agent resolves the new alias.
  std::string target;
  ASSERT_EQ(delivery::GetAddressAlias("info@demo.test", target), 1);
  EXPECT_EQ(target, "demo@demo.test");
}

TEST_F(ListPagesTest, DeleteTakesTheSelectedEntryAndAsksThatEntrysDomain) {
  // Each domain gets its own password, so the answer that is accepted shows which domain the page
  // checked.
  OperationPassword("demo.test", "demo-pw");
  OperationPassword("other.test", "other-pw");
  const common::AliasStore store(settings_);
  ASSERT_EQ(store.AddAlias("abc@demo.test", "x@demo.test"), common::StoreStatus::kOk);
  ASSERT_EQ(store.AddAlias("a@demo.test", "y@demo.test"), common::StoreStatus::kOk);
  AliasesPage page(context_, ui_);
  page.OnSetActive();
  page.data.selection = 1;            // "a@demo.test"
  page.data.name = "abc@other.test";  // the fields do not choose
  ui_.passwords = {std::string("other-pw")};
  page.OnDelete();
  EXPECT_EQ(page.entries().size(), 2u) << "another domain's password opens nothing";
  // The refused attempt left the selection alone, so the same entry is asked for again without
  // selecting it anew.
  ui_.passwords = {std::string("demo-pw")};
  page.OnDelete();
  page.OnApply();
  EXPECT_EQ(StoredAliases(),
            (std::vector<std::pair<std::string, std::string>>{{"00000001", "abc@demo.test -> x@demo.test"}}));
  // The accepted password brings no further message, and OnApply does not ask a second time.
  EXPECT_EQ(ui_.seen, (std::vector<std::string>{"password: Confirming of Operation Password -> other-pw",
                                                "message: Illegal password.",
                                                "password: Confirming of Operation Password -> demo-pw"}));
}

TEST_F(ListPagesTest, ControlCharactersAreRefusedAtAddAndNothingElseIsLost) {
  ASSERT_EQ(common::AliasStore(settings_).AddAlias("keep@demo.test", "x@demo.test"),
            common::StoreStatus::kOk);
  AliasesPage page(context_, ui_);
  page.OnSetActive();
  // The tab is the control character. OnAdd refuses the pair before it joins the entries, so the
  // OnApply that follows writes back just the alias that was there and adds no second message.
  page.data.name = "bad\tname@demo.test";
  page.data.target = "x@demo.test";
  page.OnAdd();
  page.OnApply();
  EXPECT_EQ(
      ui_.seen,
      (std::vector<std::string>{"message: An alias and its address must not hold control characters."}));
  EXPECT_EQ(StoredAliases().size(), 1u);
}

// Lists ------------------------------------------------------------------

TEST_F(ListPagesTest, AddCreatesTheListWithItsValuesAndRefusesTheSameNameInAnyCase) {
  ListsPage page(context_, ui_);
  page.OnSetActive();
  page.data.new_name = "ml@demo.test";
  // The scripted detail dialog answers cancel, yet the list exists afterwards with its values: the
  // page stores the list before it opens the dialog, and cancelling does not take it back.
  page.OnAdd();
  const common::ListStore store(settings_);
  ASSERT_TRUE(store.ListExists("ml@demo.test"));
  EXPECT_TRUE(settings_.KeyExists("SOFTWARE\\TRALM\\ZEB\\Lists\\ml@demo.test\\Members"));
  const std::string key = "SOFTWARE\\TRALM\\ZEB\\Lists\\ml@demo.test";
  // The fallback 99 is not a value the list is given, so a missing value cannot pass for a stored
  // one.
  EXPECT_EQ(settings_.GetRegDword(key, "WhoCanSend", 99), 2u);
  EXPECT_EQ(settings_.GetRegDword(key, "ReplyTo", 99), 1u);
  page.data.new_name = "ML@Demo.Test";
  page.OnAdd();
  // A backslash separates the levels of a settings key, so a list of this name would become a key
  // nested inside another.
  page.data.new_name = "bad\\name";
  page.OnAdd();
  EXPECT_EQ(page.data.lists, std::vector<std::string>{"ml@demo.test"});
  // Only the first add gets as far as the dialog; the duplicate and the bad name each end in a
  // message.
  EXPECT_EQ(ui_.seen,
            (std::vector<std::string>{"dialog: ListDetail -> cancel", "message: already existing name.",
                                      "message: " + std::string(texts_(kMsgBadListName))}));
}

TEST_F(ListPagesTest, DeleteTakesTheSelectedListWholeNeverAPrefix) {
  const common::ListStore store(settings_);
  ASSERT_EQ(store.CreateList("abc@demo.test"), common::StoreStatus::kOk);
  ASSERT_EQ(store.CreateList("a@demo.test"), common::StoreStatus::kOk);
  // The member gives the list something below its key, so the delete has to remove more than an
  // empty list.
  ASSERT_EQ(store.AddListMember("a@demo.test", "m@x.com"), common::StoreStatus::kOk);
  ListsPage page(context_, ui_);
  page.OnSetActive();
  ASSERT_EQ(page.data.lists, (std::vector<std::string>{"a@demo.test", "abc@demo.test"}));
  page.data.new_name = "a@demo.test";
  // The typed name matches an existing list exactly and still does not count as a selection; the
  // page answers "name was not found."
  page.OnDelete();  // nothing selected: nothing goes
  page.data.selection = 0;
  page.OnDelete();
  EXPECT_EQ(store.ListNames(), std::vector<std::string>{"abc@demo.test"});
  EXPECT_EQ(page.data.lists, std::vector<std::string>{"abc@demo.test"});
  EXPECT_EQ(ui_.seen, std::vector<std::string>{"message: name was not found."});
}

TEST_F(ListPagesTest, ChoicesNoButtonShowsKeepTheirStoredValuesAndTheDeliveryRuleIsWritten) {
  const common::ListStore store(settings_);
  ASSERT_EQ(store.CreateList("ml@demo.test"), common::StoreStatus::kOk);
  const std::string key = "SOFTWARE\\TRALM\\ZEB\\Lists\\ml@demo.test";
  // 5 and 7 stand for choices the dialog has no button for. They must survive Load, OnOK and Write
  // unchanged, in both rounds of the loop.
  settings_.SetRegDword(key, "WhoCanSend", 5);
  settings_.SetRegDword(key, "BounceAction", 7);
  settings_.SetRegString(key, "Moderator", "mod@demo.test");
  struct Case {
    std::uint32_t rule;
    int number;
    std::uint32_t max_divide, domain_divide;
  };
  // One number in the dialog becomes two stored values. Equal division with 4 writes MaxDivide 4
  // and DomainDivide 4; the domain rule with 3 writes MaxDivide 0 and DomainDivide 3, so the 4
  // left by the first round must be overwritten.
  for (const Case& c : {Case{admin::kEqualDivisionRule, 4, 4, 4}, Case{admin::kDomainUnitRule, 3, 0, 3}}) {
    admin::ListDetailDialog dialog(Detail(), "ml@demo.test", false);
    dialog.Load(store.ReadListSettings("ml@demo.test"));
    EXPECT_EQ(dialog.data.who_can_post, 5u);
    dialog.data.delivery_rule = c.rule;
    dialog.data.division = c.number;
    dialog.data.moderator.clear();  // an emptied moderator keeps the stored one
    // OnOK checks the fields and Write stores them, so OnOK has to accept the data before Write is
    // called.
    ASSERT_TRUE(Ok(dialog.OnOK()));
    ASSERT_EQ(dialog.Write(), common::StoreStatus::kOk);
    EXPECT_EQ(settings_.GetRegDword(key, "MaxDivide", 99), c.max_divide);
    EXPECT_EQ(settings_.GetRegDword(key, "DomainDivide", 99), c.domain_divide);
  }
  EXPECT_EQ(settings_.GetRegDword(key, "WhoCanSend", 99), 5u);
  EXPECT_EQ(settings_.GetRegDword(key, "BounceAction", 99), 7u);
  EXPECT_EQ(settings_.GetRegString(key, "Moderator", ""), "mod@demo.test");

  admin::ListDetailDialog dialog(Detail(), "ml@demo.test", false);
  dialog.Load(store.ReadListSettings("ml@demo.test"));
  // A choice that does have a button replaces the stored 5, which shows that the value was kept
  // above and not merely locked.
  dialog.data.who_can_post = 1;
  // A negative number is refused, and the error names the control at fault. The same dialog
  // accepts 2 afterwards, so a refusal leaves it usable.
  dialog.data.division = -1;
  EXPECT_EQ(dialog.OnOK()->control, "division");
  dialog.data.division = 2;
  ASSERT_TRUE(Ok(dialog.OnOK()));
  ASSERT_EQ(dialog.Write(), common::StoreStatus::kOk);
  EXPECT_EQ(settings_.GetRegDword(key, "WhoCanSend", 99), 1u);
}

TEST_F(ListPagesTest, ModuleIsABaseNameOfTheProgramFolderAndTheArchiveLiesBelowTheSpool) {
  const common::ListStore store(settings_);
  ASSERT_EQ(store.CreateList("ml@demo.test"), common::StoreStatus::kOk);
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // before the dialog looks for it.
  std::ofstream(program_folder_ + "sluice.so") << "x";
  fs::create_directories(scratch_.path() / "elsewhere");
  std::ofstream(scratch_.path() / "elsewhere" / "evil.so") << "x";
  admin::ListDetailDialog dialog(Detail(), "ml@demo.test", false);
  dialog.Load(store.ReadListSettings("ml@demo.test"));
  // The answers are used in order. The file outside the program folder leaves auto_module empty;
  // the one inside it is stored as a bare name, without its folder.
  ui_.files = {(scratch_.path() / "elsewhere" / "evil.so").string(), program_folder_ + "sluice.so"};
  dialog.OnSelectModule();
  EXPECT_EQ(dialog.data.auto_module, "");
  dialog.OnSelectModule();
  EXPECT_EQ(dialog.data.auto_module, "sluice.so");

  struct Case {
    std::string module, folder, refused;
  };
  const std::string outside = (scratch_.path() / "archive").string() + "/";
  // The first two fail on the module: an absolute path, then a quoted name. In the others the
  // module passes, with or without an argument, and the folder fails: one outside the spool, one
  // that starts with the spool's path but climbs out through "..", and the spool itself, as the
  // archive must lie below it.
  for (const Case& c : {Case{"/tmp/evil.so", "", "auto_module"}, Case{"\"sluice.so\"", "", "auto_module"},
                        Case{"sluice.so opt", outside, "list_save_folder"},
                        Case{"sluice.so", spool_ + "../archive/", "list_save_folder"},
                        Case{"sluice.so", spool_, "list_save_folder"}}) {
    dialog.data.auto_module = c.module;
    dialog.data.list_save_folder = c.folder;
    const std::optional<gui::FieldError> refused = dialog.OnOK();
    ASSERT_TRUE(refused) << c.module << " " << c.folder;
    EXPECT_EQ(refused->control, c.refused);
  }
  // Both outside cases resolve to this one folder. A refusal must come before the folder is
  // created.
  EXPECT_FALSE(fs::exists(scratch_.path() / "archive"));
  dialog.data.auto_module = "sluice.so opt";
  dialog.data.list_save_folder = spool_ + "archive/ml/";
  // OnOK itself creates the folder, missing parents included, before Write has stored anything.
  ASSERT_TRUE(Ok(dialog.OnOK()));
  EXPECT_TRUE(fs::is_directory(spool_ + "archive/ml"));
  ASSERT_EQ(dialog.Write(), common::StoreStatus::kOk);
  EXPECT_EQ(store.ReadListSettings("ml@demo.test").auto_module, "sluice.so opt");
}

// Members, in the store and in the mirror: what the dialog stores is what
// the delivery agent finds.
TEST_P(ListMembersTest, MembersReachTheDeliveryAgentAndImportSkipsOnlyWholeDuplicates) {
  // The fixture's settings_ has clustering off, so the test builds its own instance on the same
  // spool with the parameter as the clustering value.
  const common::AdminSettings settings(common::AdminSettingsOptions{.lock_mirrored_reads = false}, GetParam(),
                                       spool_);
  admin::ListDetailDialog::Context context{settings, texts_, ui_, program_folder_};
  ASSERT_EQ(common::ListStore(settings).CreateList("team@demo.test"), common::StoreStatus::kOk);
  admin::ListDetailDialog dialog(context, "team@demo.test", false);
  dialog.OnShown();
  // The trailing blanks of the first address are cut off before it is stored. The last one equals
  // it apart from case and is refused as a duplicate.
  for (const char* member : {"bob@x.com.au  ", "carol@demo.test", "a/b@demo.test", "BOB@X.COM.AU"}) {
    dialog.data.new_member = member;
    dialog.OnAddMember();
  }
  const bool mirrored = GetParam() != 0;
  std::vector<std::string> expected = {"carol@demo.test", "bob@x.com.au"};
  // The slash decides the outcome: with clustering off the member is refused with a message, with
  // clustering on it is accepted.
  if (mirrored) expected.push_back("a/b@demo.test");
  std::vector<std::string> seen = {"message: already existing name."};
  if (!mirrored) seen.insert(seen.begin(), "message: The member could not be stored: a/b@demo.test");
  EXPECT_EQ(ui_.seen, seen);
  // A name that cannot be a folder is a line of ext.dat in the mirror.
  if (mirrored) {
    EXPECT_EQ(ReadFile(spool_ + "reg/SOFTWARE/TRALM/ZEB/Lists/team@demo.test/Members/ext.dat"),
              "a/b@demo.test\r\n");
  }
  for (const std::string& m : expected) EXPECT_EQ(delivery::IsListMember(m, "team@demo.test"), 1) << m;
  EXPECT_EQ(delivery::IsListMember("bob@x.com", "team@demo.test"), 0);

  // Import: "bob@x.com" beside "bob@x.com.au" is added; the exact
  // duplicate in other case, empty and "#" lines are not.
  const std::string file = (scratch_.path() / "members.txt").string();
  std::ofstream(file) << "bob@x.com\r\n# note\n\nBOB@x.com.au\ndave@demo.test\n";
  ui_.seen.clear();
  ui_.files = {file};
  dialog.OnImportMembers();
  // The skipped duplicate brings no message here, unlike the same case in OnAddMember.
  EXPECT_EQ(ui_.seen, std::vector<std::string>{"file: import -> " + file});
  EXPECT_EQ(delivery::IsListMember("bob@x.com", "team@demo.test"), 1);
  EXPECT_EQ(delivery::IsListMember("dave@demo.test", "team@demo.test"), 1);
  EXPECT_EQ(common::ListStore(settings).ListMembers("team@demo.test").size(), expected.size() + 2);

  // Delete takes the selected member whole: "bob@x.com" goes, the ".au"
  // address stays.
  const auto at = std::find(dialog.data.members.begin(), dialog.data.members.end(), "bob@x.com");
  // The position is looked up because the number of members differs between the two runs.
  dialog.data.member_selection = static_cast<int>(at - dialog.data.members.begin());
  dialog.data.new_member = "carol@demo.test";
  dialog.OnDeleteMember();
  EXPECT_EQ(delivery::IsListMember("bob@x.com", "team@demo.test"), 0);
  EXPECT_EQ(delivery::IsListMember("bob@x.com.au", "team@demo.test"), 1);
  EXPECT_EQ(delivery::IsListMember("carol@demo.test", "team@demo.test"), 1);
  if (mirrored) {
    const auto odd = std::find(dialog.data.members.begin(), dialog.data.members.end(), "a/b@demo.test");
    dialog.data.member_selection = static_cast<int>(odd - dialog.data.members.begin());
    // Removes a member kept as a line of ext.dat through the same call as the others. After this
    // both runs hold the same three members, so one expected export serves for both.
    dialog.OnDeleteMember();
    EXPECT_EQ(delivery::IsListMember("a/b@demo.test", "team@demo.test"), 0);
  }

  // Export: a path without a dot gets ".txt"; one member a line.
  const std::string out = (scratch_.path() / "exported").string();
  ui_.files = {out};
  dialog.OnExportMembers();
  EXPECT_EQ(ReadFile(out + ".txt"), "bob@x.com.au\ncarol@demo.test\ndave@demo.test\n");
}

// 0 runs the member test without the mirror and 1 with it; the value reaches AdminSettings through
// GetParam().
INSTANTIATE_TEST_SUITE_P(Clustering, ListMembersTest, ::testing::Values(0u, 1u));

}  // namespace
}  // namespace orvel::control
