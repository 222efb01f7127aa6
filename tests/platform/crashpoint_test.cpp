#include "platform/crashpoint/crashpoint.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using orvel::platform::CrashPoint;

// Runs CrashPoint(name) in a child with ORVEL_CRASH_POINT set to `env`
// (unset when null); true when the child was killed by SIGKILL.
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

}  // namespace
