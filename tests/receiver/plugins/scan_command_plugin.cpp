// A scanner plug-in for the tests: runs the command of its argument text
// (split at blanks) with the message file appended, and answers by the
// command's exit status: 0 accepts the message, any other status refuses
// it. The reply names the status ("status 1"). Behind it the tests run a
// real scanner (clamscan) or /bin/true and /bin/false.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

extern "C" __attribute__((visibility("default"))) int MessageProc(const char* folder, const char* message,
                                                                  char* buffer) {
  (void)folder;
  std::vector<std::string> words;
  const std::string text(buffer);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(' ', start);
    if (end != start) words.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (words.empty()) {
    snprintf(buffer, 256, "no command");
    return 0;
  }
  words.push_back(message);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    snprintf(buffer, 256, "cannot start %s", argv[0]);
    return 0;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  snprintf(buffer, 256, "status %d", code);
  return code == 0 ? 1 : 0;
}
