/*
 * Runs a child process in its own process group, with optional pipes to its standard input and
 * output, and collects its exit status. Start fills in pid_ and the parent's pipe ends; Wait,
 * Communicate and Kill end in Reap, which clears pid_. A pid_ above 0 thus means a child not yet
 * waited for, and the destructor and move assignment kill such a child. RunProcess joins Start and
 * Communicate for a single run.
 */
#include "platform/process/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>

extern char** environ;

namespace orvel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The -1 makes a second call do nothing; otherwise it could close an unrelated descriptor that has
// since been given the same number.
void CloseFd(int* fd) {
  if (*fd >= 0) {
    ::close(*fd);
    *fd = -1;
  }
}

// A pidfd becomes readable when the process ends, so poll can wait for that together with the
// pipes. On -1 the callers look every 10 ms instead.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

// Communicate serves both pipes in one thread: a read or write that blocked would stop the other
// pipe and the time limit.
void SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writes to a pipe whose reader may be gone without letting SIGPIPE end the
// whole process: the signal is blocked for this thread during the write and
// a SIGPIPE raised by it is taken back.
ssize_t WriteWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_set, old_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigemptyset(&pending);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  // A SIGPIPE that was already pending belongs to someone else and must stay pending, so it is
  // noted before the write.
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n = ::write(fd, data, size);
  // The calls below can change errno, and FeedInput decides by the write's own value.
  int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    struct timespec zero = {0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = saved;
  return n;
}

// The caller's environment with the given "NAME=value" entries added or
// replaced.
std::vector<std::string> BuildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    // Whole names are compared: "PATH=/bin" is replaced by an extra "PATH=/usr/bin", but not by
    // "PATHS=x". Without "=", the whole entry counts as the name.
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extra) {
      if (std::string_view(x).substr(0, x.find('=')) == name) {
        replaced = true;
        break;
      }
    }
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& x : extra) env.push_back(x);
  return env;
}

// The pointers lead into the given strings, which must stay alive and unchanged while the result
// is in use. The null at the end is the end mark that exec expects.
std::vector<char*> PointerVector(std::vector<std::string>& strings) {
  std::vector<char*> v;
  v.reserve(strings.size() + 1);
  for (auto& s : strings) v.push_back(s.data());
  v.push_back(nullptr);
  return v;
}

// -1 stands for no limit, as poll understands it, and 0 for time used up. Less than a whole
// millisecond left also gives 0.
int RemainingMs(Clock::time_point deadline, bool limited) {
  if (!limited) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Kill();
  CloseFds();
}

// The source is left with -1 everywhere, so its destructor neither kills the child nor closes
// descriptors that now belong here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) Kill();
    CloseFds();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
  }
  return *this;
}

void ChildProcess::CloseFds() {
  CloseFd(&pidfd_);
  CloseFd(&stdin_fd_);
  CloseFd(&stdout_fd_);
}

bool ChildProcess::Start(const SpawnOptions& options, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
  };
  if (pid_ > 0) return fail("a child is already running");
  // Reap closes only the pidfd, so pipe ends of a child that ended in Wait can still be open here.
  CloseFds();
  if (options.argv.empty() || options.argv[0].empty()) return fail("no program given");

  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other programs started meanwhile. The dup2 copies on 0
  // and 1 do not carry the flag and so stay open in this child.
  if (options.pipe_stdin && ::pipe2(in_pipe, O_CLOEXEC) != 0) {
    return fail(std::string("pipe: ") + strerror(errno));
  }
  if (options.pipe_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    int saved = errno;
    CloseFd(&in_pipe[0]);
    CloseFd(&in_pipe[1]);
    return fail(std::string("pipe: ") + strerror(saved));
  }

  // The child carries out these actions in the order they are added. Standard output must be set
  // before it is copied to 2, and closing from 3 up must follow the dup2 calls, whose sources it
  // may close.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.pipe_stdin) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (options.pipe_stdout) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // When neither branch applies, the child shares the caller's standard error.
  if (options.stderr_to_stdout && options.pipe_stdout) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else if (options.stderr_to_null) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Descriptors the caller forgot to mark close-on-exec (sockets, spool
  // files) must not leak into the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!options.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Blocked and ignored signals would pass through exec to the child, so it starts with an empty
  // mask and default handling. Process group 0 means a new group numbered like the child's pid,
  // which KillAndReap relies on to reach descendants as well.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // args and env_strings own the text that argv and envp point into, so they have to live until
  // the spawn call returns.
  std::vector<std::string> args = options.argv;
  std::vector<char*> argv = PointerVector(args);
  std::vector<std::string> env_strings = BuildEnvironment(options.env);
  std::vector<char*> envp = PointerVector(env_strings);

  pid_t pid = -1;
  int rc = options.search_path ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data())
                               : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child's ends must be closed here. While the parent held a write end itself, reading the
  // output would never come to its end; with a read end open, writing to a dead child would not
  // fail.
  CloseFd(&in_pipe[0]);
  CloseFd(&out_pipe[1]);
  if (rc != 0) {
    CloseFd(&in_pipe[1]);
    CloseFd(&out_pipe[0]);
    return fail(options.argv[0] + ": " + strerror(rc));
  }
  pid_ = pid;
  pidfd_ = OpenPidFd(pid);
  stdin_fd_ = in_pipe[1];
  stdout_fd_ = out_pipe[0];
  if (stdin_fd_ >= 0) SetNonBlocking(stdin_fd_);
  if (stdout_fd_ >= 0) SetNonBlocking(stdout_fd_);
  return true;
}

// Call only once waitpid has given up the child: from then on its pid can be reused, so it is
// forgotten first. The pipe ends stay open for output that is still unread.
void ChildProcess::Reap(int status, RunResult* result) {
  pid_ = -1;
  CloseFd(&pidfd_);
  if (result == nullptr) return;
  result->started = true;
  if (WIFEXITED(status)) {
    result->exited = true;
    result->exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result->signal = WTERMSIG(status);
  }
}

// Does not read the child's output: a child that writes more than the pipe holds stays blocked,
// and Communicate is the method for it. A timeout of 0 checks once; on false the child runs on and
// can be waited for again. With no child the result is left untouched.
bool ChildProcess::Wait(int timeout_ms, RunResult* result) {
  if (pid_ <= 0) return true;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      Reap(status, result);
      return true;
    }
    if (r < 0 && errno != EINTR) {
      // Somebody else reaped it (SIGCHLD ignored): its status is lost.
      Reap(0, nullptr);
      if (result != nullptr) {
        result->started = true;
        result->error = "child status lost";
      }
      return true;
    }
    int left = RemainingMs(deadline, timeout_ms >= 0);
    if (left == 0) return false;
    if (pidfd_ >= 0) {
      pollfd p = {pidfd_, POLLIN, 0};
      ::poll(&p, 1, left);
    } else {
      // The sleep is 10 ms at most, so the child's end is noticed soon: 4 ms left sleeps 4, no
      // limit (-1) sleeps 10.
      int slice = (left < 0 || left > 10) ? 10 : left;
      ::usleep(static_cast<useconds_t>(slice) * 1000);
    }
  }
}

// Reaches the child alone, not its group as Kill does.
bool ChildProcess::Signal(int signo) {
  if (pid_ <= 0) return false;
  return ::kill(pid_, signo) == 0;
}

void ChildProcess::Kill() { KillAndReap(nullptr); }

void ChildProcess::KillAndReap(RunResult* result) {
  if (pid_ <= 0) return;
  // The child is not reaped yet, so its pid (and group id) cannot have
  // been reused.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  Reap(status, result);
}

void ChildProcess::TakeOutput(RunResult& result, std::size_t output_limit, bool until_empty) {
  char buf[8192];
  // After the child's end only what is already in the pipe is wanted; a
  // descendant that keeps writing must not hold the caller here.
  std::size_t budget = std::size_t{1024} * 1024;
  for (;;) {
    ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
    if (n > 0) {
      budget = budget > static_cast<std::size_t>(n) ? budget - static_cast<std::size_t>(n) : 0;
      // Output past the limit is read and dropped, so the child does not block on a full pipe.
      // With a limit of 10000 and 8192 bytes held, a read of 4096 keeps 1808 and marks the output
      // as truncated.
      std::size_t room = output_limit > result.output.size() ? output_limit - result.output.size() : 0;
      std::size_t keep = static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room;
      result.output.append(buf, keep);
      if (keep < static_cast<std::size_t>(n)) result.output_truncated = true;
      // While the child runs, one read per call is enough: Communicate must get back to the input
      // and the time limit.
      if (!until_empty || budget == 0) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) CloseFd(&stdout_fd_);  // end of output
    return;                            // EAGAIN or error: nothing more now
  }
}

void ChildProcess::FeedInput(std::string_view input, std::size_t& written, short revents) {
  if ((revents & (POLLERR | POLLHUP)) != 0) {
    CloseFd(&stdin_fd_);  // the child closed its input
    return;
  }
  // The pipe may take only a part. If 65536 of 100000 bytes go in, the next call goes on with the
  // other 34464. A full pipe (EAGAIN) just waits for the next POLLOUT, and closing after the last
  // byte gives the child its end of input.
  ssize_t w = WriteWithoutSigpipe(stdin_fd_, input.data() + written, input.size() - written);
  if (w > 0) {
    written += static_cast<std::size_t>(w);
    if (written == input.size()) CloseFd(&stdin_fd_);
  } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
    CloseFd(&stdin_fd_);
  }
}

// Writes and reads in turn, since a child can stop reading until its own output is taken. Unlike
// in Wait, a limit of 0 means none.
RunResult ChildProcess::Communicate(std::string_view input, int time_limit_ms, std::size_t output_limit) {
  RunResult result;
  if (pid_ <= 0) {
    result.error = "no child running";
    return result;
  }
  result.started = true;
  bool limited = time_limit_ms > 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(limited ? time_limit_ms : 0);
  std::size_t written = 0;
  // With nothing to send, a child that reads its input must see the end at once or it would wait
  // for ever.
  if (stdin_fd_ >= 0 && input.empty()) CloseFd(&stdin_fd_);

  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      // Whatever it wrote before its end is already in the pipe.
      if (stdout_fd_ >= 0) TakeOutput(result, output_limit, true);
      if (r == pid_) {
        Reap(status, &result);
      } else {
        Reap(0, nullptr);
        result.error = "child status lost";
      }
      CloseFds();
      return result;
    }
    // Checked after waitpid, so a child already found to have ended is not reported as timed out.
    int left = RemainingMs(deadline, limited);
    if (left == 0) {
      if (stdout_fd_ >= 0) TakeOutput(result, output_limit, true);
      KillAndReap(&result);
      CloseFds();
      result.timed_out = true;
      return result;
    }

    pollfd fds[3];
    nfds_t n = 0;
    int in_index = -1, out_index = -1;
    if (stdin_fd_ >= 0) {
      in_index = static_cast<int>(n);
      fds[n++] = {stdin_fd_, POLLOUT, 0};
    }
    if (stdout_fd_ >= 0) {
      out_index = static_cast<int>(n);
      fds[n++] = {stdout_fd_, POLLIN, 0};
    }
    if (pidfd_ >= 0) fds[n++] = {pidfd_, POLLIN, 0};
    int wait_ms = left;
    // Without a pidfd the child's end may wake nothing, for instance while a descendant keeps the
    // output open, so poll returns every 10 ms to let waitpid look.
    if (pidfd_ < 0 && (wait_ms < 0 || wait_ms > 10)) wait_ms = 10;
    int ready = ::poll(fds, n, wait_ms);
    // A time-out or an interrupted poll decides nothing here; the top of the loop checks child and
    // deadline again. The pidfd's own event needs no handling for the same reason.
    if (ready <= 0) continue;

    if (in_index >= 0 && fds[in_index].revents != 0) FeedInput(input, written, fds[in_index].revents);
    if (out_index >= 0 && fds[out_index].revents != 0) TakeOutput(result, output_limit, false);
  }
}

RunResult RunProcess(const SpawnOptions& options, std::string_view input, int time_limit_ms,
                     std::size_t output_limit) {
  ChildProcess child;
  RunResult result;
  if (!child.Start(options, &result.error)) return result;
  return child.Communicate(options.pipe_stdin ? input : std::string_view(), time_limit_ms, output_limit);
}

}  // namespace orvel::platform
