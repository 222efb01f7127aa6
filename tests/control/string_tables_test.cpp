// The string tables of the windowed programs (the frame's own texts, the
// control panel, the account manager, the setup wizard and the log
// analyzer's front end): every text a window may ask for
// exists in English and in Japanese, each number once, and a Japanese
// text takes the same arguments, in the same order, as the English one,
// so a Format call fills the same places in either language.
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_strings.h"
#include "gui/frame_strings.h"
#include "gui/string_table.h"
#include "logreport/front_strings.h"
#include "manager/manager_strings.h"
#include "wizard/wizard_strings.h"

namespace orvel {
namespace {

// The place holders of a pattern in order ("%s", "%d"; "%%" is none).
std::vector<std::string> PlaceHolders(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (text[i + 1] == 's' || text[i + 1] == 'd') out.emplace_back(text.substr(i, 2));
    ++i;
  }
  return out;
}

TEST(StringTables, EveryTextExistsInBothLanguagesWithTheSameArguments) {
  struct Table {
    const char* name;
    std::span<const gui::StringEntry> entries;
  };
  for (const Table& table :
       {Table{"frame", gui::FrameStrings()}, Table{"control", control::ControlStrings()},
        Table{"manager", manager::ManagerStrings()}, Table{"wizard", wizard::WizardStrings()},
        Table{"logreport", logreport::FrontStrings()}}) {
    SCOPED_TRACE(table.name);
    EXPECT_EQ(gui::DuplicateStringId(table.entries), 0);
    for (const gui::StringEntry& e : table.entries) {
      EXPECT_FALSE(e.english.empty()) << e.id;
      EXPECT_FALSE(e.japanese.empty()) << e.id << " " << e.english;
      EXPECT_EQ(PlaceHolders(e.japanese), PlaceHolders(e.english)) << e.id << " " << e.english;
    }
  }
}

}  // namespace
}  // namespace orvel
