// tallycron: keeps the daily mailing job of the log analyzer's front end in
// the user's crontab (one marked block) and writes the outcome into the
// result file named by its first argument:
//   tallycron <result file> <hh:mm> /every:Monday,...,Sunday <script>
//   tallycron <result file> <job> /delete
#include <iostream>
#include <string>
#include <vector>

#include "logreport/crontab_block.h"
#include "platform/files/atomic_file.h"
#include "platform/process/child_process.h"

namespace {

using namespace orvel::logreport;
namespace platform = orvel::platform;

constexpr int kCrontabTimeLimitMs = 60000;
constexpr int kLastJob = 9999;

int Finish(const std::string& result_file, const std::string& line, int status) {
  if (!platform::PublishFile(result_file, line + "\n")) {
    std::cerr << "tallycron: " << result_file << " cannot be written\n";
  }
  if (status != 0) std::cerr << "tallycron: " << line << '\n';
  return status;
}

// The user's crontab; false when it cannot be read (a user without one has
// the empty crontab).
bool ReadCrontab(std::string& text) {
  platform::SpawnOptions options;
  options.argv = {"crontab", "-l"};
  options.search_path = true;
  options.pipe_stdout = true;
  options.stderr_to_stdout = true;
  const platform::RunResult r = platform::RunProcess(options, {}, kCrontabTimeLimitMs);
  if (r.exited && r.exit_code == 0) {
    text = r.output;
    return true;
  }
  if (r.exited && r.output.starts_with("no crontab for ")) {
    text.clear();
    return true;
  }
  return false;
}

bool WriteCrontab(const std::string& text) {
  platform::SpawnOptions options;
  options.argv = {"crontab", "-"};
  options.search_path = true;
  options.pipe_stdin = true;
  options.pipe_stdout = true;
  options.stderr_to_stdout = true;
  const platform::RunResult r = platform::RunProcess(options, text, kCrontabTimeLimitMs);
  return r.exited && r.exit_code == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: tallycron <result file> <hh:mm> /every:<days> <script>\n"
                 "       tallycron <result file> <job> /delete\n";
    return 2;
  }
  const std::string result_file = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  ScheduleRequest request;
  std::string error;
  if (!ParseScheduleRequest(args, request, error)) return Finish(result_file, "ERROR: " + error, 1);

  std::string crontab;
  if (!ReadCrontab(crontab)) return Finish(result_file, "ERROR: the crontab cannot be read", 1);

  if (request.remove) {
    bool removed = false;
    const std::string changed = WithoutJobBlock(crontab, request.job, removed);
    if (!removed) return Finish(result_file, "ERROR: there is no job " + std::to_string(request.job), 1);
    if (!WriteCrontab(changed)) return Finish(result_file, "ERROR: the crontab cannot be written", 1);
    return Finish(result_file, "Deleted the job with job ID = " + std::to_string(request.job), 0);
  }

  const int old = MarkedJob(crontab);
  const int job = old >= kLastJob ? 1 : old + 1;
  const std::string line = std::to_string(request.minute) + " " + std::to_string(request.hour) + " * * " +
                           request.days + " " + CronCommand(request.script);
  if (!WriteCrontab(WithJobBlock(crontab, job, line))) {
    return Finish(result_file, "ERROR: the crontab cannot be written", 1);
  }
  return Finish(result_file, "Added a new job with job ID = " + std::to_string(job), 0);
}
