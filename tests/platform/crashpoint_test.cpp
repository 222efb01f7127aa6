/*
 * Checks which values of ORVEL_CRASH_POINT make CrashPoint kill the process. Each probe runs in a
 * forked child, because a crash point that fires takes its whole process down, and the parent
 * reads the result from the wait status. One helper only asks whether a single call kills; the
 * other has the child report its passes through a pipe. The variable is set after the fork, so no
 * case changes the test process itself.
 */
#include "platform/crashpoint/crashpoint.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>

namespace {
using orvel::platform::CrashPoint;

// Runs CrashPoint(name) `passes` times in a child with ORVEL_CRASH_POINT
// set to `env` (unset when null); the pass the child was killed at by
// SIGKILL, 0 when it was not.
int KilledAtPass(const char* env, const char* name, int passes) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (env != nullptr) {
      ::setenv("ORVEL_CRASH_POINT", env, 1);
    } else {
      ::unsetenv("ORVEL_CRASH_POINT");
    }
    // The number is written before the call, so the last byte read is the fatal pass: deliver@3
    // leaves 1, 2, 3 in the pipe. It travels as one char, so passes must stay below 127.
    for (char pass = 1; pass <= passes; ++pass) {
      if (::write(pipe_fds[1], &pass, 1) != 1) _exit(1);
      CrashPoint(name);
    }
    _exit(0);
  }
  ::close(pipe_fds[1]);
  char last = 0;
  char byte = 0;
  while (::read(pipe_fds[0], &byte, 1) == 1) last = byte;
  ::close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Death by any other signal gives -1, which no case expects.
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL ? last : -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return 0;
}

bool KilledAt(const char* env, const char* name) {
  const pid_t child = fork();
  if (child == 0) {
    if (env != nullptr) {
      ::setenv("ORVEL_CRASH_POINT", env, 1);
    } else {
      ::unsetenv("ORVEL_CRASH_POINT");
    }
    CrashPoint(name);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return false;
}

// Entries are split at commas, a blank before one is ignored, and the whole name must match:
// "handoff" does not fire "handoff-after-message".
TEST(CrashPoint, KillsOnlyAtTheNamedPoints) {
  struct Case {
    const char* env;
    const char* name;
    bool killed;
  } cases[] = {
      {"handoff-after-message", "handoff-after-message", true},
      {"a,handoff-after-message,b", "handoff-after-message", true},
      {"a, b", "b", true},
      {"a,b", "c", false},
      {"handoff", "handoff-after-message", false},
      {"handoff-after-message-x", "handoff-after-message", false},
      {"", "x", false},
      {nullptr, "x", false},
      {",,", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KilledAt(c.env, c.name), c.killed) << (c.env ? c.env : "(unset)") << " / " << c.name;
  }
}

TEST(CrashPoint, ACountedEntryKillsAtThatPassOnly) {
  struct Case {
    const char* env;
    int killed_at;
  } cases[] = {
      {"deliver@3", 3},  {"deliver@1", 1},  {"x,deliver@5", 5},
      {"deliver@9", 0},  // never reached in 6 passes
      {"deliver@0", 0},  // no pass zero
      {"deliver@", 0},   // malformed counts never fire
      {"deliver@2x", 0}, {"deliver@-1", 0}, {"deliver", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KilledAtPass(c.env, "deliver", 6), c.killed_at) << c.env;
  }
}

}  // namespace
