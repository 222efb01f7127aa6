/*
 * Chooses the text language from the environment and maps it to a number.
 */
#include "gui/language.h"

#include <cstdlib>
#include <string_view>

namespace orvel::gui {

Language UserLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset: LC_ALL="" with LANG=ja_JP.UTF-8 gives Japanese.
    if (value == nullptr || *value == '\0') continue;
    return std::string_view(value).starts_with("ja") ? Language::kJapanese : Language::kEnglish;
  }
  return Language::kEnglish;
}

int LanguageNumber(Language language) { return language == Language::kJapanese ? 1041 : 1033; }

}  // namespace orvel::gui
