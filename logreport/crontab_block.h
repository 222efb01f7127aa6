// The daily mailing job in the user's crontab: one marked block, which the
// scheduler (tallycron) adds, replaces and removes, leaving every other
// line of the crontab as it was.
//
//   # orvel tallyra job <n>: kept by tallycron, do not edit
//   <minute> <hour> * * <days> /bin/sh '<script>' >/dev/null
//   # orvel tallyra job end
//
// The scheduler is called as the front end calls its scheduling program:
//   tallycron <result file> <hh:mm> /every:<day>,<day>,... <script>
//   tallycron <result file> <n> /delete
// and writes one line into the result file: "Added a new job with job ID =
// <n>", "Deleted the job with job ID = <n>", or "ERROR: <reason>" (no "=",
// so the front end reads the job number 0).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel::logreport {

struct ScheduleRequest {
  bool remove = false;
  int job = 0;  // /delete: the job to remove
  int hour = 0;
  int minute = 0;
  std::string days;    // the crontab's day-of-week field
  std::string script;  // absolute path
};

// The request of the arguments after the result file; false with `error`
// for anything else.
bool ParseScheduleRequest(const std::vector<std::string>& args, ScheduleRequest& request, std::string& error);

// The crontab command that runs the script: its path shell-quoted, "%"
// escaped for cron.
std::string CronCommand(std::string_view script);

// The job number of the crontab's marked block; 0 when there is none.
int MarkedJob(std::string_view crontab);

// The crontab with the marked block (wherever it stood, if any) replaced by
// one for `job` running `line`, at the end.
std::string WithJobBlock(std::string_view crontab, int job, std::string_view line);

// The crontab without the marked block of `job`; `removed` tells whether
// there was one.
std::string WithoutJobBlock(std::string_view crontab, int job, bool& removed);

}  // namespace orvel::logreport
