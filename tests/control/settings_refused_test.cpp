// A settings store that refuses a write: every page and dialog of the
// control panel that writes settings tells the user which value was not
// saved, instead of going on as if it had been.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "admin/admin_strings.h"
#include "common/settings/admin_settings.h"
#include "control/about_page.h"
#include "control/control_startup.h"
#include "control/control_strings.h"
#include "control/delivery_details.h"
#include "control/domain_page.h"
#include "control/filter_page.h"
#include "control/listen_details.h"
#include "control/logging_page.h"
#include "control/relay_page.h"
#include "control/services_page.h"
#include "control/ssl_page.h"
#include "tests/gui/scripted_ui.h"
#include "tests/platform/scratch_root.h"

namespace orvel::control {
namespace {

namespace fs = std::filesystem;
using test::ScriptedUi;

// Full key paths: the same strings create keys in the constructor, delete them before a write and
// form the start of the value name expected in the message.
constexpr const char* kRs = "SYSTEM\\CurrentControlSet\\Services\\ORVLRS";
constexpr const char* kDs = "SYSTEM\\CurrentControlSet\\Services\\ORVLDS";
constexpr const char* kPop3 = "SYSTEM\\CurrentControlSet\\Services\\ORVLPOP3S";

// Each test gets its own store under a scratch folder, with the keys the pages write to already
// present, so a write is refused only once a test deletes a key.
class SettingsRefusedTest : public ::testing::Test {
 protected:
  SettingsRefusedTest()
      : settings_(common::AdminSettingsOptions{.lock_mirrored_reads = false}, 0,
                  (scratch_.path() / "spool/").string()),
        texts_(ControlStrings(), gui::Language::kEnglish),
        shared_(admin::AdminStrings(), gui::Language::kEnglish),
        state_(StateFromArguments({}, (scratch_.path() / "prog").string() + "/")),
        context_{settings_, texts_, state_} {
    fs::create_directories(scratch_.path() / "prog");
    for (const char* key : {kRs, kDs, kPop3}) settings_.CreateRegKey(key);
    settings_.CreateRegKey(kZebKey);
  }

  // The expected text comes from the admin string table, not from the control panel's own texts_,
  // and is in English like the texts the pages are given.
  std::string NotSaved(const std::string& value) const {
    return shared_.Format(admin::kMsgSettingsNotSaved, {value});
  }

  // Members are initialised in this order: scratch_ has to precede settings_ and state_, whose
  // paths are built from it, and context_ has to follow the three members it is made from.
  test::ScratchRoot scratch_;
  common::AdminSettings settings_;
  gui::Texts texts_;
  gui::Texts shared_;
  ControlState state_;
  ControlContext context_;
};

// The cases share one store, so each one deletes its key, runs the writer, looks for the message
// and puts the keys back. For the services page kRs goes, and the message must name kRs followed
// by "\SMTPAUTHOnly".
TEST_F(SettingsRefusedTest, EachWriterNamesTheValueTheStoreRefused) {
  // What the user sees of one page's Apply or one dialog's OK.
  using Run = std::function<std::string(const ControlContext&, ScriptedUi&, const SheetValues&)>;
  // Turns a page factory into a Run. The factory is captured by copy because the returned lambda
  // outlives this call, and it is generic because the page constructors differ in type and
  // argument order.
  const auto apply = [](auto make) -> Run {
    return [make](const ControlContext& c, ScriptedUi& ui, const SheetValues& v) {
      auto page = make(c, ui, v);
      page->OnApply();
      std::string seen;
      for (const std::string& line : ui.seen) seen += line + "\n";
      return seen;
    };
  };
  struct Case {
    const char* what;
    std::string refusing_key;  // taken away before the write
    // A full value name rather than just the key, so a message that names the wrong value under
    // the right key still fails.
    std::string refused;       // "<key>\<name>" the message names
    Run run;
  } cases[] = {
      {"relay page", kZebKey.data(), std::string(kZebKey) + "\\MailInMaxSize",
       apply([](auto& c, auto& ui, auto& v) { return std::make_unique<RelayPage>(c, ui, v); })},
      {"domain page", kZebKey.data(), std::string(kZebKey) + "\\AddressFamily",
       apply([](auto& c, auto& ui, auto& v) { return std::make_unique<DomainPage>(c, ui, v); })},
      {"logging page", kZebKey.data(), std::string(kZebKey) + "\\VLog",
       apply([](auto& c, auto& ui, auto& v) { return std::make_unique<LoggingPage>(c, v, &ui); })},
      {"about page", kZebKey.data(), std::string(kZebKey) + "\\CompareVersion",
       apply([](auto& c, auto& ui, auto& v) { return std::make_unique<AboutPage>(c, ui, v); })},
      {"services page", kRs, std::string(kRs) + "\\SMTPAUTHOnly",
       apply([](auto& c, auto& ui, auto& v) { return std::make_unique<ServicesPage>(c, v, &ui); })},
      {"filter page", kRs, std::string(kRs) + "\\VirusCheck",
       apply([](auto& c, auto& ui, auto& v) { return std::make_unique<FilterPage>(c, ui, v); })},
      {"certificate page", kPop3, std::string(kPop3) + "\\Certificate",
       apply([](auto& c, auto& ui, auto& v) { return std::make_unique<SslPage>(c, ui, v); })},
      {"delivery details", std::string(kDs) + "\\Parameters", std::string(kDs) + "\\Parameters\\Timeout",
       [](const ControlContext& c, ScriptedUi& ui, const SheetValues&) {
         // A dialog hands its error back instead of showing it, so the result is turned into text
         // for the same search as the pages. An accepted OK gives an empty string, which cannot
         // contain the message.
         DeliveryDetailsDialog dialog(c);
         const auto error = dialog.OnOK(ui);
         return error ? error->control + ": " + error->message : std::string();
       }},
      {"POP3 listening details", kPop3, std::string(kPop3) + "\\AcceptLimit",
       [](const ControlContext& c, ScriptedUi&, const SheetValues&) {
         ListenDetailsDialog dialog(c, ListenService::kPop3);
         const auto error = dialog.OnOK();
         return error ? error->control + ": " + error->message : std::string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SheetValues values = LoadSheetValues(context_, "");
    // The store has the key as the page was shown; it is gone at Apply.
    ASSERT_EQ(settings_.DeleteRegTree(c.refusing_key), 0);
    // Fresh for each case, so a message shown by an earlier page cannot satisfy this search.
    ScriptedUi ui;
    const std::string seen = c.run(context_, ui, values);
    EXPECT_NE(seen.find(NotSaved(c.refused)), std::string::npos) << seen;
    // Deleting a key takes its whole subtree, so the next case needs the keys made again before it
    // loads its values.
    for (const char* key : {kRs, kDs, kPop3}) settings_.CreateRegKey(key);
    settings_.CreateRegKey(kZebKey);
  }
}

// The counterpart with the keys left in place: without it, a page that reported a refusal on every
// write would still pass the test above.
TEST_F(SettingsRefusedTest, AnAcceptedWriteSaysNothingOfIt) {
  const SheetValues values = LoadSheetValues(context_, "");
  EXPECT_TRUE(values.not_saved.empty());
  ScriptedUi ui;
  RelayPage relay(context_, ui, values);
  relay.OnApply();
  ServicesPage services(context_, values, &ui);
  services.OnApply();
  DeliveryDetailsDialog delivery(context_);
  EXPECT_FALSE(delivery.OnOK(ui).has_value());
  // One ui serves both pages and the dialog, so this check covers all three. The streamed front()
  // is evaluated only when the expectation fails, that is when seen has an entry.
  EXPECT_TRUE(ui.seen.empty()) << ui.seen.front();
}

}  // namespace
}  // namespace orvel::control
