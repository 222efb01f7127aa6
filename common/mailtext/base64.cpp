/*
 * Converts between bytes and Base64 text, three bytes to four characters. Base64CharValue
 * classifies characters for both the decoder and IsBase64Text, so the characters the decoder skips
 * are the ones the check refuses. The file-name forms swap two characters and leave the rest to
 * the standard functions.
 */
#include "common/mailtext/base64.h"

namespace orvel::common {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

int Base64CharValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return -1;
  return -2;
}

int Base64Decode(std::string_view text, std::string& out, std::size_t outSize) {
  // text must not view into out, which is emptied before text is read.
  out.clear();
  if (outSize == 0) return 0;
  if (text.size() >= outSize) text = text.substr(0, outSize - 1);
  int group[4];
  int filled = 0;
  for (char c : text) {
    int v = Base64CharValue(c);
    if (v == -2) continue;
    // Skipped characters take no place in the group, so a line break between two characters does
    // not shift the decoding.
    group[filled++] = v;
    if (filled < 4) continue;
    filled = 0;
    int a = group[0] == -1 ? 63 : group[0];
    int b = group[1] == -1 ? 63 : group[1];
    // "TWFu" has the values 19, 22, 5 and 46, which give 19*4+1=77, 6*16+1=97 and 1*64+46=110, the
    // bytes of "Man".
    out.push_back(static_cast<char>((a * 4 + b / 16) & 0xFF));
    if (group[2] == -1) break;
    int c3 = group[2];
    out.push_back(static_cast<char>(((b % 16) * 16 + c3 / 4) & 0xFF));
    if (group[3] == -1) break;
    out.push_back(static_cast<char>(((c3 % 4) * 64 + group[3]) & 0xFF));
  }
  return static_cast<int>(out.size());
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned char matter: a negative char would be sign-extended and overwrite the
    // bits of its neighbours.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  // One byte left over gives two characters and two "=": "M" (77) gives 19 and 16, so "TQ==".
  if (bytes.size() - i == 1) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

std::string Base64FileNameEncode(std::string_view bytes) {
  std::string text = Base64Encode(bytes);
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

// "+" and "/" are left as they are, so standard Base64 text decodes here too.
int Base64FileNameDecode(std::string_view text, std::string& out, std::size_t outSize) {
  std::string standard(text);
  for (char& c : standard) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  return Base64Decode(standard, out, outSize);
}

int IsBase64Text(std::string_view text) {
  if (text.empty()) return 0;
  if (text.size() % 4 != 0 && text.size() < 40) return 0;
  // "=" has the value -1, so it passes at any position, not just at the end.
  for (char c : text)
    if (Base64CharValue(c) == -2) return 0;
  return 1;
}

}  // namespace orvel::common
