// The window-free parts of the frame: the language choice, text
// substitution, number fields, the property sheet's Apply, the editor
// command and the single-instance lock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gui/language.h"
#include "gui/launch.h"
#include "gui/number_field.h"
#include "gui/property_sheet.h"
#include "gui/single_instance.h"
#include "gui/string_table.h"
#include "tests/platform/scratch_root.h"

namespace orvel::gui {
namespace {

// Sets or clears environment variables for one scope.
class Env {
 public:
  // Saves the present value before changing it, as an owned string, because setenv or unsetenv may
  // invalidate the pointer getenv returned. A null value removes the variable, while "" leaves it
  // set but empty.
  void Set(const char* name, const char* value) {
    if (const char* old = std::getenv(name))
      saved_.emplace_back(name, std::string(old));
    else
      saved_.emplace_back(name, std::nullopt);
    if (value == nullptr)
      ::unsetenv(name);
    else
      ::setenv(name, value, 1);
  }
  // Restores newest first, so that when one name was set twice, the value saved by the first Set
  // is written last and wins.
  ~Env() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  // nullopt marks a variable that did not exist, so the destructor removes it instead of leaving
  // it empty.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(UserLanguage, FirstSetVariableDecides) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    Language expected;
  } const cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", Language::kJapanese},
      {nullptr, nullptr, "en_US.UTF-8", Language::kEnglish},
      {nullptr, nullptr, nullptr, Language::kEnglish},
      {"C", nullptr, "ja_JP.UTF-8", Language::kEnglish},  // LC_ALL overrides LANG
      {"", "ja_JP", "en_US", Language::kJapanese},        // an empty one is not set
      {nullptr, "de_DE", "ja_JP", Language::kEnglish},
  };
  for (const Case& c : cases) {
    // Constructed inside the loop so that each case's variables are put back before the next case
    // saves its own.
    Env env;
    env.Set("LC_ALL", c.lc_all);
    env.Set("LC_MESSAGES", c.lc_messages);
    env.Set("LANG", c.lang);
    // With LC_ALL unset and LC_MESSAGES "de_DE", the answer is English although LANG is Japanese:
    // a set but unsupported language ends the search.
    EXPECT_EQ(UserLanguage(), c.expected)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(Texts, LanguageFallbackAndSubstitution) {
  constexpr StringEntry table[] = {
      {1, "Service was inserted.(%s)", ""}, {2, "Stop", "停止"}, {3, "%d%% of %s", ""}};
  const Texts english(table, Language::kEnglish);
  const Texts japanese(table, Language::kJapanese);
  EXPECT_EQ(english(2), "Stop");
  EXPECT_EQ(japanese(2), "停止");
  EXPECT_EQ(japanese(1), "Service was inserted.(%s)");  // no Japanese text: the English one
  // An unknown id yields an empty text in place of an error.
  EXPECT_EQ(english(99), "");
  EXPECT_EQ(english.Format(1, {"/opt/orvel/orvlrs"}), "Service was inserted.(/opt/orvel/orvlrs)");
  // "%%" becomes one percent sign and uses up no argument, so "80" fills %d and "the disk" fills
  // %s. Arguments are text even for %d.
  EXPECT_EQ(english.Format(3, {"80", "the disk"}), "80% of the disk");
  // Missing arguments leave their place holders; extra ones are ignored.
  EXPECT_EQ(FormatText("%s and %s", {"a"}), "a and %s");
  EXPECT_EQ(FormatText("%s", {"a", "b"}), "a");
  // An argument is never read as a pattern.
  EXPECT_EQ(FormatText("<%s>", {"%s%d"}), "<%s%d>");
  // Zero reports that no id occurs twice; the ids here are 1, 2 and 3.
  EXPECT_EQ(DuplicateStringId(table), 0);
}

// Blanks around the digits are accepted, but not between them, and signs are refused. 4294967295
// is the largest 32-bit value; one more gives no value instead of wrapping to 0.
TEST(NumberField, OnlyDigitsWithin32Bits) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  } const cases[] = {
      {"0", 0u},          {"25", 25u}, {" 143 ", 143u}, {"4294967295", 4294967295u},
      {"4294967296", {}}, {"", {}},    {"  ", {}},      {"-1", {}},
      {"+1", {}},         {"12a", {}}, {"0x10", {}},    {"1 2", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseUnsignedField(c.text), c.value) << c.text;
}

// Counts the sheet's calls to its two hooks, so the test can tell which pages were activated and
// which were applied.
class CountingPage : public PageModel {
 public:
  explicit CountingPage(std::string name) : name_(std::move(name)) {}
  std::string_view WindowName() const override { return name_; }
  std::string Caption() const override { return name_; }
  void OnSetActive() override { ++activations; }
  void OnApply() override { ++applies; }
  int activations = 0;
  int applies = 0;

 private:
  std::string name_;
};

TEST(PropertySheet, ApplyReachesOnlyPagesShown) {
  SheetModel sheet("Sheet", "title");
  std::vector<CountingPage*> pages;
  for (const char* name : {"A", "B", "C"}) {
    auto page = std::make_unique<CountingPage>(name);
    // The raw pointer is taken before the move empties the unique_ptr. It is used only while the
    // sheet, which now owns the page, is alive.
    pages.push_back(page.get());
    sheet.AddPage(std::move(page));
  }
  sheet.Apply();  // nothing shown yet
  EXPECT_EQ(pages[0]->applies + pages[1]->applies + pages[2]->applies, 0);

  // Page A is shown twice and B never, which gives A two activations but still a single apply
  // below.
  sheet.Activate(0);
  sheet.Activate(2);
  sheet.Activate(0);
  EXPECT_EQ(pages[0]->activations, 2);
  EXPECT_FALSE(sheet.AnyModified());
  pages[2]->SetModified();
  EXPECT_TRUE(sheet.AnyModified());
  // A is applied although only C was modified: having been shown is what counts. Apply also clears
  // the modified mark.
  sheet.Apply();
  EXPECT_EQ(pages[0]->applies, 1);
  EXPECT_EQ(pages[1]->applies, 0);
  EXPECT_EQ(pages[2]->applies, 1);
  EXPECT_FALSE(sheet.AnyModified());
  EXPECT_EQ(sheet.FindPage("B"), pages[1]);
}

TEST(Launch, EditorCommandTakesVisualThenEditorThenTheOpener) {
  test::ScratchRoot scratch;
  const std::filesystem::path bin = scratch.path() / "bin";
  std::filesystem::create_directories(bin);
  for (const char* program : {"myedit", "xdg-open"}) {
    // The temporary stream closes at the end of this statement, so the script is complete before
    // chmod makes it executable.
    std::ofstream(bin / program) << "#!/bin/sh\n";
    ::chmod((bin / program).c_str(), 0755);
  }
  const std::string edit = (bin / "myedit").string();
  const std::string open = (bin / "xdg-open").string();
  struct Case {
    const char* visual;
    const char* editor;
    // The expected command has its program resolved to a full path through PATH, then the
    // variable's further words, then the file.
    std::vector<std::string> argv;
  } const cases[] = {
      {"myedit -f", "other", {edit, "-f", "/x/header.dat"}},
      {nullptr, "myedit", {edit, "/x/header.dat"}},
      {"", "no-such-editor", {open, "/x/header.dat"}},  // not found: the opener
  };
  Env env;
  // PATH holds just the scratch folder, so editors installed on the machine cannot change the
  // result.
  env.Set("PATH", bin.c_str());
  for (const Case& c : cases) {
    // Restores VISUAL and EDITOR after each case, while the outer Env keeps PATH for the whole
    // test.
    Env inner;
    inner.Set("VISUAL", c.visual);
    inner.Set("EDITOR", c.editor);
    EXPECT_EQ(EditorCommand("/x/header.dat"), c.argv) << (c.visual ? c.visual : "-");
  }
  EXPECT_FALSE(LaunchDetached({"relative-program"}));
}

TEST(SingleInstance, OneHolderAtATime) {
  test::ScratchRoot scratch;
  platform::FileLock first = HoldSingleInstance("orvlcontrol");
  ASSERT_TRUE(first.held());
  // The refusal applies within one process too, since the first lock is still held here. Another
  // name, as on the next check, has its own lock.
  EXPECT_FALSE(HoldSingleInstance("orvlcontrol").held());
  EXPECT_TRUE(HoldSingleInstance("manager").held());
  first.Release();
  EXPECT_TRUE(HoldSingleInstance("orvlcontrol").held());
}

}  // namespace
}  // namespace orvel::gui
