/*
 * Starts real programs through RunProcess, ChildProcess and StartDetached and checks what comes
 * back to the caller: exit status, captured output, time limits and leftover processes. Tests on
 * the fixture get a scratch folder made before each one and removed after it, where some children
 * leave pids or results for the test to read. What another process does at no fixed moment is
 * awaited by polling with a deadline. SplitCommandLine is checked from a table, without starting
 * anything.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/process/command_line.h"
#include "platform/process/detached.h"

using namespace orvel::platform;
namespace fs = std::filesystem;

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the six X's in place, so the template must be a writable
    // string and dir_ can be set only afterwards.
    std::string templ = "/tmp/opr-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static SpawnOptions Shell(const std::string& script) {
    SpawnOptions o;
    o.argv = {"/bin/sh", "-c", script};
    return o;
  }
  // Returns the first line only, without its newline. A missing or empty file gives an empty
  // string, which atoi turns into 0, so callers check that a pid is above 0.
  std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
  }
  fs::path dir_;
};

// Uses the steady clock, which changes to the system time do not move. The condition is tried once
// more after the deadline, so a timeout of 0 still checks once and an overlong sleep does not hide
// a success.
bool WaitUntil(const std::function<bool()>& condition, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST_F(ProcessTest, ExitStatusAndSignalAreReported) {
  struct Case {
    std::string script;
    bool exited;
    // Compared only for rows that exited; the -1 of the signal row is a filler.
    int exit_code;
    // The last script sends SIGTERM to its own shell ($$), so it ends by a signal and has no exit
    // code.
    int signal;
  } cases[] = {
      {"exit 0", true, 0, 0},
      {"exit 3", true, 3, 0},
      {"exit 255", true, 255, 0},
      {"kill -TERM $$", false, -1, SIGTERM},
  };
  for (const auto& c : cases) {
    RunResult r = RunProcess(Shell(c.script));
    SCOPED_TRACE(c.script);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exited, c.exited);
    if (c.exited) {
      EXPECT_EQ(r.exit_code, c.exit_code);
    }
    EXPECT_EQ(r.signal, c.signal);
  }
}

TEST_F(ProcessTest, InputAndOutputRoundTripLargerThanAPipe) {
  std::string input;
  // cat stops reading once its output pipe is full (64 KiB by default on Linux), so a caller that
  // wrote all of this before reading anything would deadlock. The CR LF line ends also show that
  // the bytes pass unchanged.
  for (int i = 0; input.size() < 300000; ++i) input += "line " + std::to_string(i) + "\r\n";
  SpawnOptions o;
  o.argv = {"/bin/cat"};
  o.pipe_stdin = true;
  o.pipe_stdout = true;
  RunResult r = RunProcess(o, input, 20000);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(r.output_truncated);
  EXPECT_EQ(r.output, input);
}

TEST_F(ProcessTest, ChildThatOverrunsItsLimitIsKilledWithItsProcessGroup) {
  // The shell starts a grandchild that would outlive it; both must go.
  fs::path pid_file = dir_ / "grandchild.pid";
  // $! is the pid of the background sleep, and wait keeps the shell itself running past the 500 ms
  // limit. The sleep inherits the output pipe, so while it lives the pipe does not reach end of
  // file.
  SpawnOptions o = Shell("sleep 30 & echo $! > " + pid_file.string() + "; echo started; wait");
  o.pipe_stdout = true;
  RunResult r = RunProcess(o, {}, 500);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.output, "started\n");  // output before the kill is kept

  pid_t grandchild = std::atoi(ReadFile(pid_file).c_str());
  ASSERT_GT(grandchild, 0);
  // The grandchild was never a child of this process, so waitpid cannot report its end.
  EXPECT_TRUE(WaitUntil([&] { return !IsProcessAlive(grandchild); }, 5000));
}

TEST_F(ProcessTest, OutputBeyondTheLimitIsDroppedWithoutBlockingTheChild) {
  SpawnOptions o;
  // The child writes 500,000 bytes against a limit of 1,000. Exit code 0 shows that the rest was
  // still drained: otherwise head would block on the full pipe, or get SIGPIPE if it were closed.
  o.argv = {"/usr/bin/head", "-c", "500000", "/dev/zero"};
  o.pipe_stdout = true;
  RunResult r = RunProcess(o, {}, 20000, 1000);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.output_truncated);
  EXPECT_EQ(r.output.size(), 1000u);
}

TEST_F(ProcessTest, ChildThatIgnoresItsInputDoesNotHurtTheCaller) {
  // Writing into a pipe nobody reads would raise SIGPIPE in the caller.
  SpawnOptions o = Shell("exec 0<&-; echo done");
  o.pipe_stdin = true;
  o.pipe_stdout = true;
  // 2 MiB is more than a pipe holds by default, so the write cannot finish before the shell closes
  // its standard input.
  RunResult r = RunProcess(o, std::string(2 * 1024 * 1024, 'x'), 20000);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "done\n");
}

TEST_F(ProcessTest, EnvironmentFolderAndStandardError) {
  SpawnOptions o = Shell("echo \"$ORVEL_X\"; pwd; echo oops >&2");
  o.env = {"ORVEL_X=a value"};
  o.working_dir = dir_;
  o.pipe_stdout = true;
  // With both streams in one pipe, the lines arrive in the order they were written.
  o.stderr_to_stdout = true;
  RunResult r = RunProcess(o, {}, 10000);
  EXPECT_EQ(r.output, "a value\n" + fs::canonical(dir_).string() + "\noops\n");

  // Descriptors of the caller do not leak into the child.
  int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(leaked, 0);
  // The child looks for the same descriptor number among its own. exec alone would leave it open,
  // so the launcher has to close it.
  SpawnOptions check =
      Shell("test -e /proc/self/fd/" + std::to_string(leaked) + " && echo leaked || echo clean");
  check.pipe_stdout = true;
  EXPECT_EQ(RunProcess(check, {}, 10000).output, "clean\n");
  ::close(leaked);
}

TEST_F(ProcessTest, ProgramThatCannotStartIsReported) {
  SpawnOptions o;
  o.argv = {(dir_ / "no-such-program").string()};
  RunResult r = RunProcess(o);
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.error.find("no-such-program"), std::string::npos);

  // No argv means no program to run, which counts as a failed start.
  SpawnOptions empty;
  EXPECT_FALSE(RunProcess(empty).started);

  // Bare names are looked up in PATH only when asked.
  SpawnOptions bare;
  bare.argv = {"true"};
  EXPECT_FALSE(RunProcess(bare).started);
  bare.search_path = true;
  RunResult found = RunProcess(bare);
  EXPECT_TRUE(found.exited);
  EXPECT_EQ(found.exit_code, 0);
}

TEST_F(ProcessTest, AbandonedChildIsKilledAndReaped) {
  // Outlives the child object so that it can be checked afterwards. waitpid would give 0 for a
  // child still running and the pid for one not yet reaped.
  pid_t pid;
  {
    ChildProcess child;
    SpawnOptions o;
    o.argv = {"/bin/sleep", "30"};
    ASSERT_TRUE(child.Start(o));
    pid = child.pid();
    RunResult r;
    // Wait gives up with the sleep still running, so the kill is left to the destructor at the end
    // of this scope.
    EXPECT_FALSE(child.Wait(50, &r));
  }
  // Reaped: the pid is no longer our child.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_FALSE(IsProcessAlive(pid));
}

TEST(CommandLine, SplitsAsWindowsProgramsReadTheirCommandLine) {
  struct Case {
    // In the row with three backslashes before a quote, the first two become one backslash and the
    // third makes the quote literal: p a\\\"b gives the argument a\"b.
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"prog", {"prog"}},
      {"  prog  a   b  ", {"prog", "a", "b"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      // The program keeps its backslashes and ends at its closing quote.
      {"\"C:\\Program Files\\x.exe\" -d", {"C:\\Program Files\\x.exe", "-d"}},
      {"C:\\bin\\x.exe a\\b", {"C:\\bin\\x.exe", "a\\b"}},
      {"\"a\"b c", {"a", "b", "c"}},
      // Backslashes before a quote: halved; an odd one escapes the quote.
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},
      {"p a\\\"b", {"p", "a\"b"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p a\\\\b", {"p", "a\\\\b"}},
      {"p \"C:\\dir\\\\\" x", {"p", "C:\\dir\\", "x"}},
      // Empty quoted arguments count.
      {"p \"\" x", {"p", "", "x"}},
      {"p \"\"", {"p", ""}},
      // Two quotes inside a quoted part: a literal quote that ends it.
      {"p \"a\"\"b c\"", {"p", "a\"b", "c"}},
      {"p \"a\"\" b\"", {"p", "a\"", "b"}},
      // Three quotes outside: a literal quote.
      {"p \"\"\"a\"\"\"", {"p", "\"a\""}},
      // An unclosed quote runs to the end.
      {"p \"a b", {"p", "a b"}},
      {"p\ta\tb", {"p", "a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitCommandLine(c.line), c.args);
  }
}

TEST_F(ProcessTest, DetachedProgramRunsInItsOwnSessionAndIsNotOurChild) {
  fs::path out = dir_ / "detached.out";
  DetachedOptions o;
  // Field 6 of /proc/PID/stat is the session id. The line is written to a .tmp file and then
  // renamed, so once the final name exists its content is complete and the poll cannot read half
  // of it.
  o.argv = {"/bin/sh", "-c",
            "echo $$ $(cut -d' ' -f6 /proc/$$/stat) \"$ORVEL_Y\" $(pwd) > " + out.string() + ".tmp; mv " +
                out.string() + ".tmp " + out.string() + "; sleep 30"};
  o.env = {"ORVEL_Y=yes"};
  pid_t pid = StartDetached(o);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(out); }, 10000));
  std::istringstream line(ReadFile(out));
  pid_t reported_pid = 0, session = 0;
  std::string env_value, folder;
  line >> reported_pid >> session >> env_value >> folder;
  // Its pid is the one returned; it runs in a session of its own, with our
  // environment, in the folder "/".
  EXPECT_EQ(reported_pid, pid);
  EXPECT_GT(session, 0);
  // The session is not required to equal the pid, only to differ from the test's own.
  EXPECT_NE(session, getsid(0));
  EXPECT_EQ(env_value, "yes");
  EXPECT_EQ(folder, "/");
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // not our child
  EXPECT_TRUE(IsProcessAlive(pid));
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return !IsProcessAlive(pid); }, 5000));

  DetachedOptions missing;
  missing.argv = {(dir_ / "missing").string()};
  int err = 0;
  // A failed start still reaches the caller at once, as -1 with the errno value in err.
  EXPECT_EQ(StartDetached(missing, &err), -1);
  EXPECT_EQ(err, ENOENT);
}

// A bare program name is found in PATH; a name PATH lacks fails as a
// missing program does, before anything is started.
TEST_F(ProcessTest, DetachedProgramFoundInPath) {
  fs::path out = dir_ / "from-path.out";
  DetachedOptions o;
  o.argv = {"sh", "-c", "echo found > " + out.string() + ".tmp; mv " + out.string() + ".tmp " + out.string()};
  o.search_path = true;
  ASSERT_GT(StartDetached(o), 0);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(out); }, 10000));
  EXPECT_EQ(ReadFile(out), "found");

  // A name with a slash comes back as given. Where a bare name is found depends on the machine, so
  // no exact path is expected for it.
  EXPECT_EQ(FindProgramInPath("/bin/sh"), "/bin/sh");
  EXPECT_NE(FindProgramInPath("sh"), "");
  DetachedOptions missing;
  missing.argv = {"no-such-program-orvel"};
  missing.search_path = true;
  int err = 0;
  EXPECT_EQ(StartDetached(missing, &err), -1);
  EXPECT_EQ(err, ENOENT);
}

}  // namespace
