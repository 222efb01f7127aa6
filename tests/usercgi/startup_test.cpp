/*
 * These tests drive the start-up pieces of the user CGI: field limits, the UserManager setting,
 * the manager ini file, the mode table and the user log. Most of them put a table of inputs beside
 * the expected results and loop over it, with the input streamed into the failure message so that
 * a failing row can be told apart. Where a test needs settings or files, it works below a scratch
 * root of its own, so the tests share no state and can run in any order.
 */
#include "usercgi/startup.h"

#include <gtest/gtest.h>

#include "tests/usercgi/cgi_test_support.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "common/settings/admin_settings.h"
#include "tests/platform/scratch_root.h"
#include "usercgi/form_field.h"
#include "usercgi/manager_ini.h"
#include "usercgi/mode_table.h"
#include "usercgi/user_log.h"

namespace orvel::usercgi {
namespace {

TEST(FieldLimitsTest, LimitsOfEachAccountSource) {
  // In rows two and three the four limits add up to 154: 64+14+30+46 and 40+40+28+46. In the third
  // the full name gives up two characters, from 30 to 28, so that home still gets 46. Home does
  // not exceed 50 even when the other fields are short, as in the first row.
  struct Case {
    AccountBackend backend;
    std::uint32_t account, password, fullname;
    FieldLimits expected;
  } const cases[] = {
      {AccountBackend::kAccountDb, 20, 14, 30, {20, 14, 30, 50}},
      {AccountBackend::kAccountDb, 100, 14, 30, {64, 14, 30, 46}},
      {AccountBackend::kAccountDb, 40, 40, 30, {40, 40, 28, 46}},
      {AccountBackend::kAccountDb, 64, 64, 30, {64, 64, 30, 1}},  // a negative room never wins
      {AccountBackend::kAccountDb, 64, 100, 500, {64, 64, 500, 1}},
      {AccountBackend::kLdap, 30, 20, 10, {30, 20, 10, 50}},
      {AccountBackend::kSystem, 64, 64, 100, {20, 64, 30, 50}},  // machine accounts: fixed sizes
  };
  for (const Case& c : cases) {
    const FieldLimits l = admin::ComputeFieldLimits(c.backend, c.account, c.password, c.fullname);
    EXPECT_EQ(l.account, c.expected.account) << c.account << "/" << c.password;
    EXPECT_EQ(l.password, c.expected.password) << c.account << "/" << c.password;
    EXPECT_EQ(l.full_name, c.expected.full_name) << c.account << "/" << c.password;
    EXPECT_EQ(l.home, c.expected.home) << c.account << "/" << c.password;
  }
}

// The settings page's UserManager: a stored 0 only for the own account
// database, as the services read it; while none is stored, the web
// manager's own default, the own account database.
TEST(UserManagerTest, OnlyZeroMeansTheOwnDatabase) {
  test::ScratchContext s;
  // The key is created without the value, so the first check covers the case in which nothing is
  // stored yet.
  s.layer.CreateRegKey("SOFTWARE\\TRALM\\ZEB");
  EXPECT_EQ(UserManagerValue(s.layer), 0u);
  for (const auto& [stored, shown] :
       {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {1, 1}, {2, 1}, {3, 1}}) {
    // Each round overwrites the same value, so the rows run on one context without clearing
    // anything.
    s.layer.SetRegDword("SOFTWARE\\TRALM\\ZEB", "UserManager", stored);
    EXPECT_EQ(UserManagerValue(s.layer), shown) << stored;
  }
}

TEST(ManagerIniTest, SettingsCommentsAndAdministrators) {
  // Names match in any letter case, and ":" separates as well as "=". Admin lines add up instead
  // of replacing each other, with the blanks around the value dropped, while "administrator" is a
  // different name and adds nobody.
  const ManagerIni ini = ParseManagerIni(
      "'comment\r\n;folder=/wrong\r\n folder=/wrong\r\nFOLDER=/srv/tpl\r\n"
      "urlpath:/cgi/orvlusercgi\r\nadmin=boss\r\nAdmin= root \r\nadministrator=x\r\n"
      "domadmin=dom dom.example\r\ndomadmin=dom  other.example \r\ndomadmin=lonely\r\n"
      "folder=" +
      std::string(300, 'f') + "\r\n");
  EXPECT_EQ(ini.folder, "/srv/tpl");  // an over-long value is not taken
  EXPECT_EQ(ini.url_path, "/cgi/orvlusercgi");
  EXPECT_EQ(ini.admins, (std::vector<std::string>{"boss", "root"}));
  // Three domadmin lines leave two entries, because "lonely" has no second word to serve as the
  // domain. The check must stop the test on failure, since the next line reads index 1.
  ASSERT_EQ(ini.domain_admins.size(), 2u);
  EXPECT_EQ(ini.domain_admins[1], (std::pair<std::string, std::string>{"dom", "other.example"}));

  orvel::test::ScratchRoot root;
  const auto file = root.path() / "orvl-manager.ini";
  // Writing and reading back must give equal lists, so the writer may only produce lines that the
  // parser takes. A file that does not exist reads as empty settings rather than as an error.
  ASSERT_TRUE(WriteManagerIni(file, ini));
  const ManagerIni back = ReadManagerIni(file);
  EXPECT_EQ(back.folder, ini.folder);
  EXPECT_EQ(back.admins, ini.admins);
  EXPECT_EQ(back.domain_admins, ini.domain_admins);
  EXPECT_TRUE(ReadManagerIni(root.path() / "none.ini").folder.empty());
}

TEST(ModeTableTest, LookUp) {
  struct Case {
    const char* mode;
    const char* entry;  // null: no entry
  } const cases[] = {
      {"UFIMPRT", "UFIMPRT"},
      {"UFEXPRT", "UFEXPRT"},
      {"UFIMPRTX", "U"},
      {"UF", "U"},
      {"US0", "US"},
      {"U5", "U"},
      {"AV", "AV"},
      {"A", "A"},
      {"AX", "A"},
      {"QL", "QL"},
      {"SA", "SA"},
      {"SZ", nullptr},
      {"Z", nullptr},
      {"", nullptr},
      {"O", "O"},
      {"OS", "O"},
      {"LS", "LS"},
      {"L", nullptr},
      {"o", nullptr},
  };
  for (const Case& c : cases) {
    // The results fit a search for the whole word, then its first two letters, then its first
    // letter. "UFIMPRTX" is no entry and neither is "UF", so it ends at "U", whereas "SZ" finds
    // nothing because "S" alone is no entry. Letter case counts, as "o" shows.
    const ModeEntry* e = FindMode(c.mode);
    if (c.entry == nullptr) {
      EXPECT_EQ(e, nullptr) << c.mode;
    } else {
      ASSERT_NE(e, nullptr) << c.mode;
      EXPECT_EQ(e->mode, c.entry) << c.mode;
    }
  }
  Request r;
  SetFormFields(r, "next=PS");
  // For NS the answer depends on the "next" field of the form: PS counts as a change and S does
  // not. B counts as one even with next=S.
  EXPECT_TRUE(ModeChanges(*FindMode("NS"), r));
  SetFormFields(r, "next=S");
  EXPECT_FALSE(ModeChanges(*FindMode("NS"), r));
  EXPECT_TRUE(ModeChanges(*FindMode("B"), r));
}

TEST(UserLogTest, OneLinePerOperationBesideTheSetsTemplates) {
  orvel::test::ScratchRoot root;
  const common::AdminSettings layer(common::AdminSettingsOptions{}, 0, root.path().string() + "/");
  std::stringstream s;
  PageOutput out(s, false);
  CgiContext ctx(out, layer);
  ctx.values.template_folder = (root.path() / "tpl").string();
  // The folder has to exist before the first write, because the log is skipped for a set without a
  // folder.
  std::filesystem::create_directories(root.path() / "tpl" / "admman");
  ctx.request.env.path_info = "/admman/";
  ctx.request.SetText(Field::id, "alice");
  WriteUserLog(ctx, kUserLogAdd);
  WriteUserLog(ctx, kUserLogAdd);
  ctx.request.env.path_info = "/domman/";  // no folder: skipped
  WriteUserLog(ctx, kUserLogAdd);
  ctx.request.env.path_info = "/../";
  // A set named ".." yields an empty path, so there is no file name that could lie outside the
  // template folder.
  EXPECT_EQ(UserLogPath(ctx, kUserLogAdd), "");

  std::ifstream log(root.path() / "tpl" / "admman" / "useradd.log");
  std::string line;
  int lines = 0;
  while (std::getline(log, line)) {
    ++lines;
    // "[Thu, 17 Dec 2026 08:00:00 +0900], alice"
    static const std::regex kLine(
        R"(\[[A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} (GMT|[+-]\d{4})\], alice)");
    EXPECT_TRUE(std::regex_match(line, kLine)) << line;
  }
  // Three writes were asked for, but the one for /domman/ had no folder, so two lines remain. The
  // second was appended to the first, not written over it.
  EXPECT_EQ(lines, 2);
}

}  // namespace
}  // namespace orvel::usercgi
