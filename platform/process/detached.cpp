#include "platform/process/detached.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

extern char** environ;

namespace orvel::platform {
namespace {

// Messages from the intermediate process and the program to the caller.
struct Report {
  int kind;   // kPid, kExecFailed, kForkFailed
  int value;  // pid or errno
};
constexpr int kPid = 1;
constexpr int kExecFailed = 2;
constexpr int kForkFailed = 3;

void SendReport(int fd, int kind, int value) {
  Report r{kind, value};
  ssize_t ignored = ::write(fd, &r, sizeof r);
  (void)ignored;
}

// Runs in the forked program before exec: only async-signal-safe calls.
[[noreturn]] void ExecProgram(int report_fd, const char* path, char* const* argv, char* const* envp,
                              const char* dir) {
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    if (null_fd > 2) ::close(null_fd);
  }
#if defined(SYS_close_range)
  // Whatever the caller holds open (its sockets, its lock files) must not
  // stay open for the lifetime of the started program.
  ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
#endif
  if (dir != nullptr && *dir != '\0' && ::chdir(dir) != 0) {
    SendReport(report_fd, kExecFailed, errno);
    ::_exit(127);
  }
  ::execve(path, argv, envp);
  SendReport(report_fd, kExecFailed, errno);
  ::_exit(127);
}

std::vector<char*> PointerVector(std::vector<std::string>& strings) {
  std::vector<char*> v;
  v.reserve(strings.size() + 1);
  for (auto& s : strings) v.push_back(s.data());
  v.push_back(nullptr);
  return v;
}

}  // namespace

pid_t StartDetached(const DetachedOptions& options, int* error_number, std::string* error) {
  auto fail = [&](int err, const std::string& text) -> pid_t {
    if (error_number != nullptr) *error_number = err;
    if (error != nullptr) *error = text;
    return -1;
  };
  if (options.argv.empty() || options.argv[0].empty()) return fail(EINVAL, "no program given");

  // Everything the forked processes need is prepared before the fork.
  std::vector<std::string> args = options.argv;
  std::string program_path = args[0];
  if (options.search_path) {
    program_path = FindProgramInPath(args[0]);
    if (program_path.empty()) return fail(ENOENT, options.argv[0] + ": " + strerror(ENOENT));
  }
  std::vector<char*> argv = PointerVector(args);
  std::vector<std::string> env_strings;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : options.env) {
      if (std::string_view(x).substr(0, x.find('=')) == name) replaced = true;
    }
    if (!replaced) env_strings.emplace_back(entry);
  }
  for (const auto& x : options.env) env_strings.push_back(x);
  std::vector<char*> envp = PointerVector(env_strings);
  std::string dir = options.working_dir.string();

  const char* path = program_path.c_str();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno, std::string("pipe: ") + strerror(errno));

  // No signal handler of the caller may run in the forked processes.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t middle = ::fork();
  if (middle == 0) {
    ::close(report[0]);
    ::setsid();
    pid_t program = ::fork();
    if (program == 0) ExecProgram(report[1], path, argv.data(), envp.data(), dir.c_str());
    if (program < 0) {
      SendReport(report[1], kForkFailed, errno);
    } else {
      SendReport(report[1], kPid, program);
    }
    ::_exit(0);
  }
  int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(report[1]);
  if (middle < 0) {
    ::close(report[0]);
    return fail(fork_errno, std::string("fork: ") + strerror(fork_errno));
  }

  // Read until every copy of the write end is closed: the program's copy
  // closes when exec succeeds.
  pid_t pid = -1;
  int exec_errno = 0;
  Report r;
  for (;;) {
    ssize_t n = ::read(report[0], &r, sizeof r);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof r)) break;
    if (r.kind == kPid) pid = r.value;
    if (r.kind == kExecFailed || r.kind == kForkFailed) exec_errno = r.value;
  }
  ::close(report[0]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (exec_errno != 0) return fail(exec_errno, options.argv[0] + ": " + strerror(exec_errno));
  if (pid <= 0) return fail(ECHILD, "the program could not be started");
  return pid;
}

std::string FindProgramInPath(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return name;
  const char* env_path = ::getenv("PATH");
  std::string_view folders = (env_path != nullptr && *env_path != '\0') ? env_path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    // An empty entry stands for the current folder, as the shells take it.
    if (folder.empty()) folder = ".";
    std::string candidate = std::move(folder);
    candidate += '/';
    candidate += name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return {};
}

bool IsProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // A process that has ended but was not reaped yet is no longer running.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;  // no /proc: trust kill()
  std::size_t close_paren = line.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= line.size()) return true;
  char state = line[close_paren + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace orvel::platform
