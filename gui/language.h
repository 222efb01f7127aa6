// The language of a windowed program's texts: Japanese when the user's
// locale asks for it, English otherwise (the two languages every string
// table carries).
#pragma once

namespace orvel::gui {

enum class Language { kEnglish, kJapanese };

// The first set one of LC_ALL, LC_MESSAGES and LANG decides: a value
// beginning with "ja" is Japanese; anything else, or none set, English.
Language UserLanguage();

// The language number a program stores or compares (1041 Japanese, 1033
// English), e.g. to choose the comment block of a new rule file.
int LanguageNumber(Language language);

}  // namespace orvel::gui
