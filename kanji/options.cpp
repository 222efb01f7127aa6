#include "kanji/options.h"

#include <unistd.h>
#include <cstdlib>
#include <new>

namespace orvel::kanji {

namespace {

void SetJisOutput(ConverterState& st, EscapeSequence in, EscapeSequence out) {
  st.output = OutputCode::kJis;
  st.kanji_in = in;
  st.kanji_out = out;
}

bool InvalidLetter(ConverterState& st, char letter) {
  st.Fail(std::string("CodeConvertor: Invalid command line option: '") + letter + "'");
  return false;
}

// Letters of the normal mode.
bool ApplyNormalWord(ConverterState& st, std::string_view word) {
  if (word == "-") {
    st.FromStdin = true;
    return true;
  }
  std::size_t i = 1;
  auto peek = [&]() -> char { return i < word.size() ? word[i] : '\0'; };
  // A flag letter may be followed by "-", which turns the flag off.
  auto flag = [&]() {
    if (peek() == '-') {
      ++i;
      return false;
    }
    return true;
  };
  while (i < word.size()) {
    const char c = word[i++];
    switch (c) {
      case '7':
        st.SevenBitKana = true;
        break;
      case '8':
        st.SevenBitKana = false;
        break;
      case 'H':
        st.output = OutputCode::kCopyUpper;
        break;
      case 'h':
        st.output = OutputCode::kCopyLower;
        break;
      case 'I':
        st.FromStdin = flag();
        break;
      case 'O':
        st.ToStdout = flag();
        break;
      case 'l':
        st.AlwaysLineEnd = flag();
        break;
      case 'z':
        st.StripCtrlZ = flag();
        break;
      case 'q':
      case 't':
        flag();
        break;
      case 'c':
        break;
      case 'e':
        st.output = OutputCode::kEucJp;
        break;
      case 's':
        st.output = OutputCode::kShiftJis;
        break;
      case 'j':
        SetJisOutput(st, {'$', 'B'}, {'(', 'J'});
        break;
      case 'u':
        st.wanted_line_end = LineEnd::kLf;
        break;
      case 'b':
        if (peek() != 'j') return InvalidLetter(st, 'b');
        ++i;
        SetJisOutput(st, {'$', 'B'}, {'(', 'B'});
        break;
      case 'o':
        if (peek() != 'j') return InvalidLetter(st, 'o');
        ++i;
        SetJisOutput(st, {'$', '@'}, {'(', 'J'});
        break;
      case 'n':
        if (peek() == 'j') {
          ++i;
          SetJisOutput(st, {'K', 0}, {'H', 0});
        } else {
          st.wanted_line_end = LineEnd::kKeep;
        }
        break;
      case 'm':
        if (peek() == 'a') {
          ++i;
          st.wanted_line_end = LineEnd::kCr;
        } else {
          st.wanted_line_end = LineEnd::kCrLf;
        }
        break;
      case 'i': {
        const char k = peek();
        if (k == 'a') {
          st.input = InputCode::kAuto;
        } else if (k == 'e') {
          st.input = InputCode::kEucJp;
        } else if (k == 'j') {
          st.input = InputCode::kJis;
        } else if (k == 's') {
          st.input = InputCode::kShiftJis;
        } else {
          return InvalidLetter(st, 'i');
        }
        ++i;
        break;
      }
      default:
        return InvalidLetter(st, c);
    }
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
    if (IsConverterOption(word, false) && !ApplyNormalWord(st, word)) return false;
    i = j;
  }
  return true;
}

bool ParseArguments(ConverterState& st, int argc, const char* const argv[], bool file_mode,
                    std::vector<std::string_view>& operands) {
  operands.clear();
  int first = 1;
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
    if (const char* qkc = std::getenv("QKC"); qkc != nullptr) {
      std::string copy;
      try {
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
    if (!IsConverterOption(word, st.nkf_mode)) break;
    if (!ApplyOptionWord(st, word)) return false;
  }
  for (; i < argc && argv[i] != nullptr; ++i) operands.push_back(argv[i]);
  return true;
}

std::string_view OperandText(std::string_view operand) {
  if (operand.size() >= 2 && operand[0] == '-' && operand[1] == '-') operand.remove_prefix(1);
  return operand;
}

}  // namespace orvel::kanji
