/*
 * Carries out the mailing dialog's actions on the files of the program folder. LoadSenderEntry
 * fills the form and ValidateSenderEntry checks it; the two actions do not repeat these checks, so
 * validation has to come before them. SaveSenderEntry and SendTest both write the settings and
 * then the script before they start a program that depends on them. Programs are started through
 * the given ProgramRunner, and the scheduler's answer comes back through its result file rather
 * than through the run result.
 */
#include "logreport/sender_entry.h"

#include <cstdio>

#include "logreport/mail_script.h"
#include "logreport/program_files.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/root/root.h"
#include "platform/text/decimal_text.h"

namespace orvel::logreport {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kEveryDay = "/every:Monday,Tuesday,Wednesday,Thursday,Friday,Saturday,Sunday";

std::string FolderText(const fs::path& folder) {
  std::string text = folder.string();
  // Callers append a file name directly, so "/opt/x" has to become "/opt/x/".
  if (!text.ends_with('/')) text += '/';
  return text;
}

bool WriteScript(const fs::path& folder, const SenderEntryForm& form, Language language, bool single_mail) {
  const std::string text =
      MailScriptText(FolderText(folder), form.settings, language, single_mail, platform::RootPath().string());
  // Mode 0700 lets only the owner read, change or run the script.
  return platform::PublishFile(folder / kMailScriptFile, text, true, 0700);
}

std::string SchedulerPath(const fs::path& folder) {
  return FolderText(folder) + std::string(kSchedulerProgram);
}
std::string ResultPath(const fs::path& folder) {
  return FolderText(folder) + std::string(kScheduleResultFile);
}

// The settings file holds one setting per line, so a line break inside a value would begin another
// line that could be read as a setting of its own.
bool HasControl(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

platform::RunResult DirectRunner::Run(const std::vector<std::string>& argv, const fs::path& working_folder) {
  platform::SpawnOptions options;
  options.argv = argv;
  options.working_dir = working_folder;
  return platform::RunProcess(options);
}

SenderEntryForm LoadSenderEntry(const fs::path& program_folder) {
  SenderEntryForm form;
  // The result can be ignored: when the file cannot be read, the form keeps its defaults, and
  // scheduleno 0 leaves "Enable" unticked.
  ReadMailerSettings(program_folder / kMailerSettingsFile, form.settings);
  form.enable = form.settings.scheduleno != 0;
  return form;
}

// Ranges are checked before texts, and the first failure ends the check. `error` is set only when
// the result is false.
bool ValidateSenderEntry(const SenderEntryForm& form, Language language, FormError& error) {
  const MailerSettings& s = form.settings;
  const bool ja = language == Language::kJapanese;
  struct Range {
    int control, value, low, high;
  } ranges[] = {{kControlStartTime, s.starttime, 0, 23}, {kControlUsagePercent, s.log9percent, 0, 100}};
  for (const Range& r : ranges) {
    if (r.value < r.low || r.value > r.high) {
      error = FormError{r.control, RangeMessage(r.low, r.high, language)};
      return false;
    }
  }
  struct Text {
    int control;
    std::string_view key;
    const std::string& value;
  } texts[] = {
      {kControlSmtpServer, "smtpserver", s.smtpserver},
      {kControlFrom, "from", s.from},
      {kControlName, "name", s.name},
      {kControlTo, "to", s.to},
      {kControlAuthId, "authid", s.authid},
      {kControlAuthPass, "authpass", s.authpass},
  };
  for (const Text& t : texts) {
    if (HasControl(t.value)) {
      error = FormError{t.control, ja ? "この欄には改行や制御文字を入れられません。"
                                      : "This field cannot hold line breaks or control characters."};
      return false;
    }
    // Counts the key, the "=" and the value as they will stand in the file. "smtpserver" takes 10
    // characters and the "=" one more, which leaves 238 of the 249 for the value.
    if (t.key.size() + 1 + t.value.size() > kSettingsLineLimit) {
      error =
          FormError{t.control, ja ? "この欄の文字列が長すぎます。" : "The text of this field is too long."};
      return false;
    }
  }
  return true;
}

int ScheduleNumberOf(std::string_view line) {
  const std::size_t equal = line.find('=');
  if (equal == std::string_view::npos) return 0;
  return platform::LeadingInt(line.substr(equal + 1));
}

// The order matters: the old job is deleted while its number is still known, and the settings are
// then written without a number. If no job is registered afterwards, the file does not name the
// deleted one.
int SaveSenderEntry(const fs::path& program_folder, const SenderEntryForm& form, Language language,
                    ProgramRunner& runner) {
  const fs::path ini = program_folder / kMailerSettingsFile;
  if (form.settings.scheduleno != 0) {
    runner.Run({SchedulerPath(program_folder), ResultPath(program_folder),
                std::to_string(form.settings.scheduleno), "/delete"},
               program_folder);
  }
  const std::string charset = language == Language::kJapanese ? "iso-2022-jp" : "ascii";
  MailerSettings settings = form.settings;
  settings.scheduleno = 0;
  WriteMailerSettings(ini, settings, charset, false);
  WriteScript(program_folder, form, language, false);
  if (!form.enable) return 0;

  // A result left from an earlier run must not be taken for this one's.
  std::error_code ec;
  fs::remove(ResultPath(program_folder), ec);
  char hour[16];
  // The scheduler gets a two-digit hour: 7 becomes "07:00".
  std::snprintf(hour, sizeof hour, "%02d:00", settings.starttime);
  runner.Run({SchedulerPath(program_folder), ResultPath(program_folder), hour, std::string(kEveryDay),
              FolderText(program_folder) + std::string(kMailScriptFile)},
             program_folder);
  std::vector<std::string> lines;
  // Without a readable result the settings file stays as written above, with no job number.
  if (!platform::ReadTextLines(ResultPath(program_folder), lines)) return 0;
  settings.scheduleno = ScheduleNumberOf(lines.empty() ? std::string() : lines.front());
  WriteMailerSettings(ini, settings, charset, true);
  return settings.scheduleno;
}

platform::RunResult SendTest(const fs::path& program_folder, const SenderEntryForm& form, Language language,
                             ProgramRunner& runner) {
  // The stored job stays registered, so its number stays with it.
  WriteMailerSettings(program_folder / kMailerSettingsFile, form.settings, "iso-2022-jp",
                      form.settings.scheduleno != 0);
  WriteScript(program_folder, form, language, true);
  // The shell gets the script's path as a separate argument, so blanks in the folder name need no
  // quoting here.
  return runner.Run({"/bin/sh", FolderText(program_folder) + std::string(kMailScriptFile)}, program_folder);
}

}  // namespace orvel::logreport
