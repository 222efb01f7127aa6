/*
 * Fills a template line with values the way printf would, without handing the template's text to
 * printf. FormatTemplateLine copies literal text and passes each "%" to ParseConversion, which
 * reports what it recognised and where the conversion ends. A recognised conversion takes the next
 * argument and goes to FormatText or FormatNumber, which both finish in Pad; anything else is
 * copied through unchanged. Output is only appended, and no state outlives a call.
 */
#include "usercgi/template_format.h"

namespace orvel::usercgi {
namespace {

// A width or precision of -1 means it was not written. Precision 0 is a value of its own: with it
// the number 0 prints no digits.
struct Conversion {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = -1;
  int precision = -1;
  bool wide = false;  // ll, I64, q: the whole 64-bit value
  char type = '\0';
};

// Reads digits at `i`; -1 when there are none, kMaxFormatWidth + 1 when
// the number is larger than any width taken.
int ReadNumber(std::string_view f, std::size_t& i) {
  if (i >= f.size() || f[i] < '0' || f[i] > '9') return -1;
  long value = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    // Growth stops once the value passes 1024, so a long run of digits cannot overflow, yet the
    // digits are still consumed. "99999" reaches 9999, stops there and comes back as 1025, which
    // ParseConversion refuses.
    if (value <= kMaxFormatWidth) value = value * 10 + (f[i] - '0');
    ++i;
  }
  return value > kMaxFormatWidth ? kMaxFormatWidth + 1 : static_cast<int>(value);
}

// Parses the conversion that starts with the "%" at `start`; `end` is one
// past its last character. False when it is not one this formatter takes.
bool ParseConversion(std::string_view f, std::size_t start, std::size_t& end, Conversion& c) {
  std::size_t i = start + 1;
  for (; i < f.size(); ++i) {
    const char ch = f[i];
    if (ch == '-')
      c.left = true;
    else if (ch == '+')
      c.plus = true;
    else if (ch == ' ')
      c.space = true;
    else if (ch == '#')
      c.alt = true;
    else if (ch == '0')
      c.zero = true;
    else
      break;
  }
  c.width = ReadNumber(f, i);
  if (i < f.size() && f[i] == '.') {
    ++i;
    c.precision = ReadNumber(f, i);
    if (c.precision < 0) c.precision = 0;
  }
  // The longer names are tested first, or "ll" would be taken as one "l" followed by the type "l".
  if (f.substr(i, 3) == "I64") {
    c.wide = true;
    i += 3;
  } else if (f.substr(i, 3) == "I32") {
    i += 3;
  } else if (f.substr(i, 2) == "ll") {
    c.wide = true;
    i += 2;
  } else if (f.substr(i, 2) == "hh") {
    i += 2;
  } else if (i < f.size() && (f[i] == 'l' || f[i] == 'h')) {
    ++i;
  } else if (i < f.size() && f[i] == 'q') {
    c.wide = true;
    ++i;
  }
  // Whatever stands here decides; "%" followed by nothing is a plain "%",
  // and a "%" here starts a conversion of its own.
  end = i < f.size() && f[i] != '%' ? i + 1 : i;
  // The end is already set here, so the caller can print a refused conversion whole. In "%5%" it
  // lies before the second "%", which is then read as a new start.
  if (i >= f.size() || f[i] == '%') return false;
  c.type = f[i];
  if (c.width > kMaxFormatWidth || c.precision > kMaxFormatWidth) return false;
  switch (c.type) {
    case 's':
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return true;
    default:
      return false;
  }
}

void Pad(std::string& out, const std::string& body, const Conversion& c, bool zero_ok, std::size_t sign_len) {
  if (c.width < 0 || body.size() >= static_cast<std::size_t>(c.width)) {
    out += body;
    return;
  }
  const std::size_t fill = static_cast<std::size_t>(c.width) - body.size();
  if (c.left) {
    out += body;
    out.append(fill, ' ');
  } else if (c.zero && zero_ok) {
    // Zeros go between the sign and the digits: "-7" in width 5 gives "-0007". The left flag is
    // tested before this and wins over the zero flag.
    out += body.substr(0, sign_len);
    out.append(fill, '0');
    out += body.substr(sign_len);
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

void FormatText(std::string& out, std::string_view text, const Conversion& c) {
  if (c.precision >= 0 && text.size() > static_cast<std::size_t>(c.precision)) {
    text = text.substr(0, static_cast<std::size_t>(c.precision));
  }
  Pad(out, std::string(text), c, false, 0);
}

void FormatNumber(std::string& out, std::int64_t value, const Conversion& c) {
  const bool is_signed = c.type == 'd' || c.type == 'i';
  bool negative = false;
  std::uint64_t magnitude;
  if (is_signed) {
    // Without a length that asks for 64 bits, the low 32 bits are read as signed: 4294967295
    // prints as -1.
    const std::int64_t v = c.wide ? value : static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    negative = v < 0;
    // Negating as unsigned also covers the smallest 64-bit value, whose positive counterpart does
    // not fit in a signed one.
    magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  } else {
    magnitude = c.wide ? static_cast<std::uint64_t>(value)
                       : static_cast<std::uint64_t>(static_cast<std::uint32_t>(value));
  }
  const unsigned base = (c.type == 'x' || c.type == 'X') ? 16 : (c.type == 'o' ? 8 : 10);
  const char* digits = c.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string number;
  for (std::uint64_t m = magnitude; m != 0; m /= base) number.insert(number.begin(), digits[m % base]);
  if (c.precision < 0 && number.empty()) number = "0";
  if (c.precision >= 0 && number.size() < static_cast<std::size_t>(c.precision)) {
    number.insert(0, static_cast<std::size_t>(c.precision) - number.size(), '0');
  }
  std::string prefix;
  if (is_signed) {
    if (negative)
      prefix = "-";
    else if (c.plus)
      prefix = "+";
    else if (c.space)
      prefix = " ";
  } else if (c.alt && magnitude != 0) {
    if (base == 16)
      prefix = c.type == 'X' ? "0X" : "0x";
    else if (base == 8 && number.front() != '0')
      prefix = "0";
  }
  // A given precision turns zero padding off: "%05.3d" with 7 gives two spaces and "007".
  Pad(out, prefix + number, c, c.precision < 0, prefix.size());
}

}  // namespace

void FormatTemplateLine(std::string_view format, std::span<const FormatArg> args, std::string& out) {
  std::size_t next_arg = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const std::size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out += format.substr(i);
      return;
    }
    out += format.substr(i, percent - i);
    if (percent + 1 < format.size() && format[percent + 1] == '%') {
      out += '%';
      i = percent + 2;
      continue;
    }
    Conversion c;
    std::size_t end = percent + 1;
    const bool known = ParseConversion(format, percent, end, c);
    const std::string_view written = format.substr(percent, end - percent);
    i = end;
    if (!known || next_arg >= args.size()) {
      out += written;
      continue;
    }
    // The value is used up even when the pairing fails, so a text met by "%d" does not shift the
    // later values onto the wrong conversions.
    const FormatArg& arg = args[next_arg++];
    if (c.type == 's') {
      FormatText(out, arg.kind == FormatArg::Kind::kText ? arg.text : std::to_string(arg.number), c);
    } else if (arg.kind == FormatArg::Kind::kText) {
      out += written;
    } else {
      FormatNumber(out, arg.number, c);
    }
  }
}

}  // namespace orvel::usercgi
