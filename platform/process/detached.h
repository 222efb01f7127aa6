// Programs started to run on their own, as the service manager starts a
// service: in a new session, with standard input, output and error on
// /dev/null, and not a child of the caller (the caller never has to reap
// it, and its end leaves no zombie behind the caller's back).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvel::platform {

struct DetachedOptions {
  std::vector<std::string> argv;  // argv[0]: the program's path
  // A bare argv[0] (no "/") is looked up in PATH (the caller's, or
  // "/usr/bin:/bin" when it has none) before the program is started.
  bool search_path = false;
  std::vector<std::string> env;  // "NAME=value" added or replaced
  std::filesystem::path working_dir = "/";
};

// Starts the program. Returns its pid, or -1 when it could not be started;
// then *error_number (when given) holds the errno of the failure (ENOENT:
// no such program, EACCES: not executable ...) and *error a text.
pid_t StartDetached(const DetachedOptions& options, int* error_number = nullptr,
                    std::string* error = nullptr);

// The first executable regular file named `name` in the folders of PATH;
// `name` itself when it holds a "/"; empty when none is found.
std::string FindProgramInPath(const std::string& name);

// true while a process with this pid exists and has not ended (a zombie
// counts as ended).
bool IsProcessAlive(pid_t pid);

}  // namespace orvel::platform
