/*
 * Reads and writes the mailer's settings as key=value lines. ReadMailerSettings splits each line
 * and hands it to Apply, which finds the field by key; MailerSettingsText produces the same form
 * for WriteMailerSettings to publish. Keys missing from the file leave their fields as the caller
 * set them.
 */
#include "logreport/mailer_settings.h"

#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"
#include "platform/text/decimal_text.h"

namespace orvel::logreport {
namespace {

// A number or switch may be followed by a comment after an apostrophe: "25'port" is read as "25".
// An apostrophe in first place cuts nothing.
std::string_view CutComment(std::string_view value) {
  const std::size_t quote = value.find('\'');
  return quote == std::string_view::npos || quote == 0 ? value : value.substr(0, quote);
}

// Anything that doesn't start with "0" is on, including an empty value, while "01" is off.
bool CheckOn(std::string_view value) { return !CutComment(value).starts_with('0'); }
int Number(std::string_view value) { return platform::LeadingInt(CutComment(value)); }

// Text values are stored whole, since an apostrophe can belong to a name or password; just numbers
// and switches have comments cut. Unknown keys are ignored, and when a key occurs twice the later
// line wins.
void Apply(MailerSettings& s, std::string_view key, std::string_view value) {
  using platform::EqualNoCase;
  struct Text {
    std::string_view key;
    std::string MailerSettings::*field;
  } texts[] = {
      {"from", &MailerSettings::from},       {"name", &MailerSettings::name},
      {"to", &MailerSettings::to},           {"smtpserver", &MailerSettings::smtpserver},
      {"authid", &MailerSettings::authid},   {"authpass", &MailerSettings::authpass},
      {"charset", &MailerSettings::charset}, {"cafile", &MailerSettings::cafile},
  };
  for (const Text& t : texts) {
    if (EqualNoCase(key, t.key)) {
      s.*t.field = std::string(value);
      return;
    }
  }
  struct Num {
    std::string_view key;
    int MailerSettings::*field;
  } numbers[] = {
      {"port", &MailerSettings::port},
      {"starttime", &MailerSettings::starttime},
      {"scheduleno", &MailerSettings::scheduleno},
      {"analyzekey", &MailerSettings::analyzekey},
      {"log9percent", &MailerSettings::log9percent},
  };
  for (const Num& n : numbers) {
    if (EqualNoCase(key, n.key)) {
      s.*n.field = Number(value);
      return;
    }
  }
  if (EqualNoCase(key, "esmtp")) s.esmtp = CheckOn(value);
  if (EqualNoCase(key, "ssl")) s.ssl = CheckOn(value);
  if (EqualNoCase(key, "log9send")) s.log9send = CheckOn(value);
  for (int i = 0; i < 9; ++i) {
    // The keys count from 1 and the array from 0, so "log1" sets log[0] and "log9" sets log[8].
    if (EqualNoCase(key, "log" + std::to_string(i + 1))) s.log[i] = CheckOn(value);
  }
}

}  // namespace

bool ReadMailerSettings(const std::filesystem::path& file, MailerSettings& settings) {
  std::vector<std::string> lines;
  // When reading fails the settings are left untouched.
  if (!platform::ReadTextLines(file, lines)) return false;
  for (std::string& line : lines) {
    if (line.size() > kSettingsLineLimit) line.resize(kSettingsLineLimit);
    // Splits at the first "=", so a value may hold more of them: "name=a=b" gives "a=b". Lines
    // without one are skipped.
    const std::size_t equal = line.find('=');
    if (equal == std::string::npos) continue;
    std::string_view value = std::string_view(line).substr(equal + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    Apply(settings, std::string_view(line).substr(0, equal), value);
  }
  return true;
}

// The charset comes from the argument, not from s.charset. The family and debug lines are fixed at
// 0, and Apply has no field for them, so reading the text back ignores both.
std::string MailerSettingsText(const MailerSettings& s, std::string_view charset, bool with_schedule) {
  std::string out;
  auto line = [&out](std::string_view key, const std::string& value) {
    out += key;
    out += '=';
    out += value;
    out += '\n';
  };
  auto num = [&line](std::string_view key, int value) { line(key, std::to_string(value)); };
  num("family", 0);
  line("from", s.from);
  line("name", s.name);
  line("charset", std::string(charset));
  line("smtpserver", s.smtpserver);
  num("port", s.port);
  num("esmtp", s.esmtp);
  line("authid", s.authid);
  line("authpass", s.authpass);
  num("ssl", s.ssl);
  if (!s.cafile.empty()) line("cafile", s.cafile);
  num("debug", 0);
  line("to", s.to);
  num("analyzekey", s.analyzekey);
  num("starttime", s.starttime);
  for (int i = 0; i < 9; ++i) num("log" + std::to_string(i + 1), s.log[i]);
  num("log9percent", s.log9percent);
  num("log9send", s.log9send);
  if (with_schedule) num("scheduleno", s.scheduleno);
  return out;
}

bool WriteMailerSettings(const std::filesystem::path& file, const MailerSettings& settings,
                         std::string_view charset, bool with_schedule) {
  // Mode 0600 limits access to the file's owner, because the text includes authpass.
  return platform::PublishFile(file, MailerSettingsText(settings, charset, with_schedule), true, 0600);
}

}  // namespace orvel::logreport
