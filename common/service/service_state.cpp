/*
 * Holds the flags and error codes the service's threads share, and prints to the console for them.
 * The debug flag, stop flag and saved error are atomics that any thread may read or set, while the
 * last error is kept per thread, so one thread's failure cannot replace the code another is about
 * to report. Both print functions end in Print.
 */
#include "common/service/service_state.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace orvel::common {

namespace {

std::atomic<bool> g_debug{false};
std::atomic<bool> g_stop{false};
std::atomic<DWORD> g_saved_error{0};
thread_local DWORD t_last_error = 0;

// Lines of several threads never mix on the console.
std::mutex& ConsoleMutex() {
  static std::mutex m;
  return m;
}

void Print(const char* format, va_list args) {
  // The flush happens under the same lock, so a line is out before another thread's line begins.
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  std::vfprintf(stdout, format, args);
  std::fflush(stdout);
}

}  // namespace

bool DebugMode() { return g_debug.load(); }
void SetDebugMode(bool on) { g_debug.store(on); }

std::atomic<bool>& ServiceStopFlag() { return g_stop; }
bool ServiceStopping() { return g_stop.load(); }

DWORD LastErrorCode() { return t_last_error; }
void SetLastErrorCode(DWORD code) { t_last_error = code; }

DWORD SavedErrorCode() { return g_saved_error.load(); }
void SetSavedErrorCode(DWORD code) { g_saved_error.store(code); }

void DebugPrint(const char* format, ...) {
  if (!DebugMode()) return;
  va_list args;
  va_start(args, format);
  Print(format, args);
  va_end(args);
}

void ConsolePrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Print(format, args);
  va_end(args);
}

}  // namespace orvel::common
