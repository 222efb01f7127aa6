// Test driver of the mailing dialog's logic, as the dialog's buttons use it:
//   sender_entry_driver <program folder> save [--enable] [key=value ...]
//   sender_entry_driver <program folder> send-test [key=value ...]
// The form starts from sendmail.ini of the folder; each key=value changes
// one field as the user would (the keys of sendmail.ini). The language is
// the user's (LANG). Prints the stored job number (save) or the script's
// exit status (send-test), and exits with 0 when the step worked.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "logreport/front_strings.h"
#include "logreport/mailer_settings.h"
#include "logreport/sender_entry.h"
#include "platform/files/atomic_file.h"
#include "platform/root/root.h"

int main(int argc, char** argv) {
  using namespace orvel::logreport;
  orvel::platform::InitRoot();
  if (argc < 3) {
    std::cerr << "usage: sender_entry_driver <folder> save|send-test [--enable] [key=value ...]\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::string step = argv[2];
  SenderEntryForm form = LoadSenderEntry(folder);
  form.enable = false;
  std::string changes;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--enable") {
      form.enable = true;
    } else {
      changes += arg + "\n";
    }
  }
  const std::filesystem::path change_file =
      std::filesystem::temp_directory_path() / ("orvel-entry-" + std::to_string(::getpid()));
  orvel::platform::PublishFile(change_file, changes, true, 0600);
  ReadMailerSettings(change_file, form.settings);
  std::error_code ec;
  std::filesystem::remove(change_file, ec);

  const Language language = UserLanguage();
  FormError error;
  if (!ValidateSenderEntry(form, language, error)) {
    std::cerr << "field " << error.control << ": " << error.message << '\n';
    return 1;
  }
  DirectRunner runner;
  if (step == "save") {
    std::cout << SaveSenderEntry(folder, form, language, runner) << '\n';
    return 0;
  }
  if (step == "send-test") {
    const orvel::platform::RunResult r = SendTest(folder, form, language, runner);
    std::cout << (r.exited ? r.exit_code : -1) << '\n';
    return r.exited && r.exit_code == 0 ? 0 : 1;
  }
  std::cerr << "unknown step: " << step << '\n';
  return 2;
}
