// Child programs started with an argument vector (never through a shell),
// with optional standard input and output pipes and a time limit.
//
// Every child runs in a process group of its own, so that a child that
// overruns its time limit is killed together with whatever it started.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

struct SpawnOptions {
  // argv[0] is the program: a path, or a bare name looked up in PATH when
  // search_path is set. Must not be empty.
  std::vector<std::string> argv;
  bool search_path = false;

  // Standard input: a pipe the caller writes to (Communicate's input), or
  // /dev/null.
  bool pipe_stdin = false;
  // Standard output: a pipe the caller reads from, or /dev/null.
  bool pipe_stdout = false;
  // Standard error: inherited from the caller unless one of these is set.
  bool stderr_to_stdout = false;  // only with pipe_stdout
  bool stderr_to_null = false;

  // Working folder of the child; empty keeps the caller's.
  std::filesystem::path working_dir;
  // Extra "NAME=value" entries added to (or replacing in) the caller's
  // environment.
  std::vector<std::string> env;
};

// Outcome of running a child to its end.
struct RunResult {
  bool started = false;    // false: error says why it could not start
  bool timed_out = false;  // killed (with its process group) at the limit
  bool exited = false;     // ended by exit(); exit_code is valid
  int exit_code = -1;
  int signal = 0;                 // the signal that ended it, when !exited
  std::string output;             // what it wrote to stdout (pipe_stdout)
  bool output_truncated = false;  // more than the output limit was written
  std::string error;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // A child still running when its object goes away is killed and reaped,
  // so no child outlives the code that started it unnoticed.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;

  // Starts the child. false when it could not be started (program missing,
  // not executable ...); *error (when given) then says why.
  bool Start(const SpawnOptions& options, std::string* error = nullptr);

  [[nodiscard]] bool running() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }

  // Writes input to the child's stdin (when piped) and closes it, collects
  // its stdout (when piped, up to output_limit bytes; the rest is read and
  // dropped so the child never blocks on a full pipe) and waits for its
  // end. time_limit_ms <= 0 waits without limit; at the limit the child's
  // process group is killed and the result says timed_out.
  RunResult Communicate(std::string_view input, int time_limit_ms,
                        std::size_t output_limit = kDefaultOutputLimit);

  // Waits up to timeout_ms (< 0: without limit) for the child to end,
  // without touching its pipes. true when it ended; *result gets how.
  bool Wait(int timeout_ms, RunResult* result);

  // Sends a signal to the child alone (not its group). false when it has
  // already been reaped.
  bool Signal(int signo);

  // Kills the child's process group with SIGKILL and reaps the child.
  void Kill();

  static constexpr std::size_t kDefaultOutputLimit = std::size_t{1024} * 1024;

 private:
  void CloseFds();
  void Reap(int status, RunResult* result);
  void KillAndReap(RunResult* result);
  // Communicate's steps: read what the output pipe holds into result (all
  // of it up to a budget when until_empty), and write the next piece of
  // input once the input pipe takes it.
  void TakeOutput(RunResult& result, std::size_t output_limit, bool until_empty);
  void FeedInput(std::string_view input, std::size_t& written, short revents);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
};

// Starts a child, feeds it input, collects its output and waits for its end
// within the time limit. options.pipe_stdin / pipe_stdout choose which
// pipes exist; input is ignored without pipe_stdin.
RunResult RunProcess(const SpawnOptions& options, std::string_view input = {}, int time_limit_ms = 0,
                     std::size_t output_limit = ChildProcess::kDefaultOutputLimit);

}  // namespace orvel::platform
