// A lock_holder child process (tests/platform/helpers) that holds a lock file
// for a test, with pipes on its standard input and output.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

extern char** environ;

namespace orvel::test {

// The constructor starts the child, ReadLine waits for its answer, and Kill or the destructor ends
// it.
class Holder {
 public:
  explicit Holder(const std::filesystem::path& lock_file) {
    const std::filesystem::path helper =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lock_holder";
    int out[2], in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Without this the child would itself hold the write end of its standard input, and its read
    // loop could never see end of file.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string h = helper.string(), l = lock_file.string();
    char* argv[] = {h.data(), l.data(), nullptr};
    // A failed spawn may leave pid_ unspecified, so -1 is set for Kill to skip it.
    if (posix_spawn(&pid_, h.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Holder() {
    Kill();
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
  }
  // End of file or a read error also ends the line, so a child that died silently gives "".
  std::string ReadLine() {
    std::string line;
    char c;
    while (::read(stdout_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  // Returns the raw wait status for WIFSIGNALED and the like. A second call finds pid_ at -1 and
  // returns 0 without signalling a number that may be reused.
  int Kill() {
    int status = 0;
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    return status;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

}  // namespace orvel::test
