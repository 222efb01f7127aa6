// The front end's mailing dialog without its window: what it loads from
// sendmail.ini, its checks, and what OK and Send test do - rewrite
// sendmail.ini and maillog.bat, delete and register the daily job through
// the scheduler (tallycron), or run the script at once.
//
// The scheduler is called with the path of result.txt first, then either
// "<hour>:00 /every:Monday,...,Sunday <script>" or "<job> /delete"; the job
// number is read from the first line of result.txt (the number after its
// first "=").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "logreport/analysis_form.h"
#include "logreport/front_strings.h"
#include "logreport/mailer_settings.h"
#include "platform/process/child_process.h"

namespace orvel::logreport {

// Control numbers of the dialog's checked fields.
inline constexpr int kControlStartTime = 1033;
inline constexpr int kControlSmtpServer = 1016;
inline constexpr int kControlFrom = 1017;
inline constexpr int kControlName = 1018;
inline constexpr int kControlTo = 1031;
inline constexpr int kControlAuthId = 1021;
inline constexpr int kControlAuthPass = 1022;
inline constexpr int kControlUsagePercent = 1041;

// Runs a program of the installation and waits for its end.
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  virtual platform::RunResult Run(const std::vector<std::string>& argv,
                                  const std::filesystem::path& working_folder) = 0;
};

// Runs the program directly, as the user running the front end.
class DirectRunner : public ProgramRunner {
 public:
  platform::RunResult Run(const std::vector<std::string>& argv,
                          const std::filesystem::path& working_folder) override;
};

struct SenderEntryForm {
  MailerSettings settings;
  bool enable = false;  // ticked when a job number is stored
};

// The defaults, then sendmail.ini of the program folder when it exists.
SenderEntryForm LoadSenderEntry(const std::filesystem::path& program_folder);

// Hour 0 to 23, percentage 0 to 100; text fields without control
// characters and short enough for one settings line.
bool ValidateSenderEntry(const SenderEntryForm& form, Language language, FormError& error);

// OK: deletes the stored job, rewrites sendmail.ini and maillog.bat, and
// registers the daily job when "Enable" is ticked (its number is then
// stored as scheduleno). Returns the stored job number (0: none).
int SaveSenderEntry(const std::filesystem::path& program_folder, const SenderEntryForm& form,
                    Language language, ProgramRunner& runner);

// Send test: rewrites sendmail.ini (ISO-2022-JP, the stored job number
// kept) and maillog.bat (one mail line, for the last chosen log) and runs
// the script, waiting for its end.
platform::RunResult SendTest(const std::filesystem::path& program_folder, const SenderEntryForm& form,
                             Language language, ProgramRunner& runner);

// The job number of a result line: the number after its first "=" (blanks
// skipped); 0 when there is none.
int ScheduleNumberOf(std::string_view line);

}  // namespace orvel::logreport
