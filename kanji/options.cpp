/*
 * Turns the environment defaults and the argument words into fields of the conversion state, and
 * collects what is left as operands. Settings are applied in reading order, so a later letter
 * overrides an earlier one and the command line overrides QKC. A first argument "-nkf" switches to
 * a second set of letters and leaves QKC unread. In the normal mode a letter that is not known
 * records a failure in the state and ends the parsing with false; letters before it have already
 * taken effect.
 */
#include "kanji/options.h"

#include <unistd.h>
#include <cstdlib>
#include <new>

namespace orvel::kanji {

namespace {

// Selects JIS as the output code as well as its escapes, so an option that calls this needs no
// separate output letter.
void SetJisOutput(ConverterState& st, EscapeSequence in, EscapeSequence out) {
  st.output = OutputCode::kJis;
  st.kanji_in = in;
  st.kanji_out = out;
}

// Always returns false, so that a caller can record the failure and report it in one return
// statement.
bool InvalidLetter(ConverterState& st, char letter) {
  st.Fail(std::string("CodeConvertor: Invalid command line option: '") + letter + "'");
  return false;
}

// The letters of one option word, read one at a time after its "-".
struct LetterCursor {
  std::string_view word;
  std::size_t i = 1;

  // The zero returned at the end of the word matches no option letter, so callers need no separate
  // end test.
  [[nodiscard]] char Peek() const { return i < word.size() ? word[i] : '\0'; }
  // A flag letter may be followed by "-", which turns the flag off.
  bool Flag() {
    // The "-" is consumed only when present: "-l-z" turns `AlwaysLineEnd` off and `StripCtrlZ` on.
    if (Peek() == '-') {
      ++i;
      return false;
    }
    return true;
  }
};

// The letters of the normal mode that stand alone; false when `c` is none
// of them.
bool ApplyPlainLetter(ConverterState& st, char c) {
  switch (c) {
    case '7':
      st.SevenBitKana = true;
      return true;
    case '8':
      st.SevenBitKana = false;
      return true;
    case 'H':
      st.output = OutputCode::kCopyUpper;
      return true;
    case 'h':
      st.output = OutputCode::kCopyLower;
      return true;
    // Accepted without effect, so that a word containing it is not refused.
    case 'c':
      return true;
    case 'e':
      st.output = OutputCode::kEucJp;
      return true;
    case 's':
      st.output = OutputCode::kShiftJis;
      return true;
    case 'j':
      SetJisOutput(st, {'$', 'B'}, {'(', 'J'});
      return true;
    case 'u':
      st.wanted_line_end = LineEnd::kLf;
      return true;
    default:
      return false;
  }
}

// The input code letter after "i".
bool ApplyInputLetter(ConverterState& st, LetterCursor& at) {
  switch (at.Peek()) {
    case 'a':
      st.input = InputCode::kAuto;
      break;
    case 'e':
      st.input = InputCode::kEucJp;
      break;
    case 'j':
      st.input = InputCode::kJis;
      break;
    case 's':
      st.input = InputCode::kShiftJis;
      break;
    default:
      // The message names the "i", not the letter after it, which may be absent.
      return InvalidLetter(st, 'i');
  }
  ++at.i;
  return true;
}

// The letters of the normal mode that look at the letter after them (a
// flag's "-", a second letter). false (the failure set) for a letter the
// mode does not know.
bool ApplyLetterWithNext(ConverterState& st, char c, LetterCursor& at) {
  switch (c) {
    case 'I':
      st.FromStdin = at.Flag();
      return true;
    case 'O':
      st.ToStdout = at.Flag();
      return true;
    case 'l':
      st.AlwaysLineEnd = at.Flag();
      return true;
    case 'z':
      st.StripCtrlZ = at.Flag();
      return true;
    case 'q':
    case 't':
      // Has no setting to change, but a following "-" must be consumed or it would be refused as a
      // letter of its own.
      at.Flag();
      return true;
    case 'b':
      // "b" has no meaning alone: "-bj" is accepted, "-b" and "-bs" are failures.
      if (at.Peek() != 'j') return InvalidLetter(st, 'b');
      ++at.i;
      SetJisOutput(st, {'$', 'B'}, {'(', 'B'});
      return true;
    case 'o':
      if (at.Peek() != 'j') return InvalidLetter(st, 'o');
      ++at.i;
      SetJisOutput(st, {'$', '@'}, {'(', 'J'});
      return true;
    case 'n':
      // The "j" is taken only as part of "nj", which selects the one-byte escapes ESC K and ESC H.
      // In "-ns" the "s" stays unread and is applied next as Shift-JIS output.
      if (at.Peek() == 'j') {
        ++at.i;
        SetJisOutput(st, {'K', 0}, {'H', 0});
      } else {
        st.wanted_line_end = LineEnd::kKeep;
      }
      return true;
    case 'm':
      // "-ma" asks for CR, while "-m" or "-ms" asks for CR LF and leaves the next letter to be
      // read on its own.
      if (at.Peek() == 'a') {
        ++at.i;
        st.wanted_line_end = LineEnd::kCr;
      } else {
        st.wanted_line_end = LineEnd::kCrLf;
      }
      return true;
    case 'i':
      return ApplyInputLetter(st, at);
    default:
      return InvalidLetter(st, c);
  }
}

// Letters of the normal mode.
bool ApplyNormalWord(ConverterState& st, std::string_view word) {
  // A lone "-" has no letters for the loop below, so it is handled first.
  if (word == "-") {
    st.FromStdin = true;
    return true;
  }
  LetterCursor at{word};
  while (at.i < word.size()) {
    const char c = word[at.i++];
    if (!ApplyPlainLetter(st, c) && !ApplyLetterWithNext(st, c, at)) return false;
  }
  return true;
}

// Letters of the nkf mode; unknown letters are ignored.
void ApplyNkfWord(ConverterState& st, std::string_view word) {
  std::size_t i = 1;
  auto peek = [&]() -> char { return i < word.size() ? word[i] : '\0'; };
  while (i < word.size()) {
    const char c = word[i++];
    switch (c) {
      case 'B':
        // "B" changes the escapes only when "B" or "J" follows, and does not itself select JIS
        // output. Any other next letter is left to be read as an option.
        if (peek() == 'B') {
          ++i;
          st.kanji_in = {'$', 'B'};
          st.kanji_out = {'(', 'B'};
        } else if (peek() == 'J') {
          ++i;
          st.kanji_in = {'$', 'B'};
          st.kanji_out = {'(', 'J'};
        }
        break;
      case 'J':
        st.kanji_in = {'$', 'B'};
        st.kanji_out = {'(', 'J'};
        break;
      case 'a':
      case 'e':
        st.output = OutputCode::kEucJp;
        break;
      case 'j':
      case 'n':
        st.output = OutputCode::kJis;
        break;
      case 's':
      case 'x':
        st.output = OutputCode::kShiftJis;
        break;
      case 't':
        st.output = OutputCode::kNone;
        break;
      case 'r':
        st.Rot = true;
        break;
      case 'i':
        // Takes the next character whatever it is, so "-i@" makes the kanji-in sequence ESC $ @.
        // At the end of the word the sequence stays as it was.
        if (i < word.size()) st.kanji_in = {'$', static_cast<std::uint8_t>(word[i++])};
        break;
      case 'o':
        if (i < word.size()) st.kanji_out = {'(', static_cast<std::uint8_t>(word[i++])};
        break;
      default:
        break;
    }
  }
}

}  // namespace

bool IsConverterOption(std::string_view word, bool nkf_mode) {
  if (word.empty() || word[0] != '-') return false;
  // In the normal mode a word beginning "--" is an operand, which lets a name or text start with
  // "-"; OperandText() later removes the extra one. In nkf mode it is still an option word.
  return nkf_mode || word.size() < 2 || word[1] != '-';
}

bool ApplyOptionWord(ConverterState& st, std::string_view word) {
  if (st.nkf_mode) {
    ApplyNkfWord(st, word);
    return true;
  }
  return ApplyNormalWord(st, word);
}

bool ApplyQkc(ConverterState& st, std::string_view value) {
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < value.size() && value[j] != ' ' && value[j] != '\t') ++j;
    const std::string_view word = value.substr(i, j - i);
    // Words that are not options are skipped, including the empty word that trailing blanks
    // produce.
    if (IsConverterOption(word, false) && !ApplyNormalWord(st, word)) return false;
    i = j;
  }
  return true;
}

bool ParseArguments(ConverterState& st, int argc, const char* const argv[], bool file_mode,
                    std::vector<std::string_view>& operands) {
  operands.clear();
  int first = 1;
  // Recognized only as the first argument. Elsewhere in the normal mode the word is read letter by
  // letter and fails at "k".
  if (argc > 1 && argv[1] != nullptr && std::string_view(argv[1]) == "-nkf") {
    st.nkf_mode = true;
    st.SevenBitKana = true;
    st.ToStdout = true;
    SetJisOutput(st, {'$', 'B'}, {'(', 'B'});
    first = 2;  // the "-nkf" word itself is passed over
  }
  if (!st.nkf_mode) {
    // A redirected output receives the converted text; the files stay as they are.
    if (file_mode && !isatty(STDOUT_FILENO)) st.ToStdout = true;
    // Applied before the argument words so that these can override it.
    if (const char* qkc = std::getenv("QKC"); qkc != nullptr) {
      std::string copy;
      try {
        // The words are views into this copy, which a later change of the environment cannot
        // alter.
        copy = qkc;
      } catch (const std::bad_alloc&) {
        st.Fail("CodeConvertor: Memory allocation error");
        return false;
      }
      if (!ApplyQkc(st, copy)) return false;
    }
  }
  int i = first;
  for (; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view word(argv[i]);
    // The first word that is not an option ends the options; from there on even "-s" is an
    // operand.
    if (!IsConverterOption(word, st.nkf_mode)) break;
    if (!ApplyOptionWord(st, word)) return false;
  }
  // The operands point into `argv`, which must outlive them.
  for (; i < argc && argv[i] != nullptr; ++i) operands.push_back(argv[i]);
  return true;
}

std::string_view OperandText(std::string_view operand) {
  // Removes one "-" only: "--a.txt" becomes "-a.txt", while a single leading "-" is kept.
  if (operand.size() >= 2 && operand[0] == '-' && operand[1] == '-') operand.remove_prefix(1);
  return operand;
}

}  // namespace orvel::kanji
