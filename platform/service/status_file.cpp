/*
 * Keeps a service's run files readable and writable as text, and tells whether a process holds a
 * lock on one of them. A status record is formatted to key=value lines and published as a whole
 * file; reading takes the whole file back and parses it into a local record first. Names become
 * paths in one place, so writer and reader agree on them. Failures come back as false or 0.
 */
#include "platform/service/status_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/files/atomic_file.h"
#include "platform/root/root.h"

namespace orvel::platform {
namespace {

std::filesystem::path RunFile(std::string_view name, std::string_view extension) {
  std::string file(name);
  file += extension;
  return RunPath() / file;
}

// Reads the number up to the first blank, so "4 running" gives 4. The rest must be digits to the
// end: "4x" returns false, though from_chars has by then stored 4 in *out. Text without leading
// digits, or a number out of range, leaves *out as it was.
template <typename T>
bool ParseNumber(std::string_view text, T* out) {
  std::size_t end = text.find(' ');
  if (end != std::string_view::npos) text = text.substr(0, end);
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

std::filesystem::path ServicePidPath(std::string_view name) { return RunFile(name, ".pid"); }
std::filesystem::path ServiceStatusPath(std::string_view name) { return RunFile(name, ".status"); }
std::filesystem::path ServiceStartLockPath(std::string_view name) { return RunFile(name, ".start"); }

const char* ServiceStateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "stopped";
    case SERVICE_START_PENDING:
      return "start-pending";
    case SERVICE_STOP_PENDING:
      return "stop-pending";
    case SERVICE_RUNNING:
      return "running";
    case SERVICE_CONTINUE_PENDING:
      return "continue-pending";
    case SERVICE_PAUSE_PENDING:
      return "pause-pending";
    case SERVICE_PAUSED:
      return "paused";
    default:
      return "unknown";
  }
}

// The keys must match those ParseStatusRecord compares with. The state's name is for human
// readers; parsing drops it after the blank.
std::string FormatStatusRecord(const StatusRecord& r) {
  std::ostringstream out;
  const ServiceStatus& s = r.status;
  out << "state=" << s.dwCurrentState << ' ' << ServiceStateName(s.dwCurrentState) << '\n'
      << "controls_accepted=" << s.dwControlsAccepted << '\n'
      << "win32_exit_code=" << s.dwWin32ExitCode << '\n'
      << "service_exit_code=" << s.dwServiceSpecificExitCode << '\n'
      << "check_point=" << s.dwCheckPoint << '\n'
      << "wait_hint=" << s.dwWaitHint << '\n'
      << "pid=" << s.dwProcessId << '\n'
      << "controls_handled=" << r.controls_handled << '\n';
  return out.str();
}

// Works on a local record, so *record is untouched when the result is false; a null record just
// tests the text.
bool ParseStatusRecord(std::string_view text, StatusRecord* record) {
  StatusRecord r;
  bool have_state = false;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // A last line without LF is still parsed; the empty rest then ends the loop.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    std::string_view value = line.substr(eq + 1);
    ServiceStatus& s = r.status;
    if (key == "state") {
      // The assignment lets the last "state" line decide: an invalid one after a valid one makes
      // the whole text invalid. The other numbers are optional, and a missing one keeps its
      // default.
      have_state = ParseNumber(value, &s.dwCurrentState) && s.dwCurrentState >= SERVICE_STOPPED &&
                   s.dwCurrentState <= SERVICE_PAUSED;
    } else if (key == "controls_accepted") {
      ParseNumber(value, &s.dwControlsAccepted);
    } else if (key == "win32_exit_code") {
      ParseNumber(value, &s.dwWin32ExitCode);
    } else if (key == "service_exit_code") {
      ParseNumber(value, &s.dwServiceSpecificExitCode);
    } else if (key == "check_point") {
      ParseNumber(value, &s.dwCheckPoint);
    } else if (key == "wait_hint") {
      ParseNumber(value, &s.dwWaitHint);
    } else if (key == "pid") {
      ParseNumber(value, &s.dwProcessId);
    } else if (key == "controls_handled") {
      ParseNumber(value, &r.controls_handled);
    }
  }
  if (!have_state) return false;
  if (record != nullptr) *record = r;
  return true;
}

bool WriteStatusRecord(std::string_view name, const StatusRecord& record) {
  return PublishFile(ServiceStatusPath(name), FormatStatusRecord(record), true, 0644);
}

// An empty file opens but has no "state" line, so it gives false just as a missing one does.
bool ReadStatusRecord(std::string_view name, StatusRecord* record) {
  std::ifstream in(ServiceStatusPath(name), std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return ParseStatusRecord(text.str(), record);
}

pid_t ReadServicePid(std::string_view name) {
  std::ifstream in(ServicePidPath(name));
  std::string line;
  if (!std::getline(in, line)) return 0;
  pid_t pid = 0;
  // pid_t is signed, so "-5" parses and has to be refused separately; 0 stands for a missing,
  // empty or malformed file too.
  if (!ParseNumber(std::string_view(line), &pid) || pid < 0) return 0;
  return pid;
}

// A file that cannot be opened counts as not locked, and so does a failed query.
bool IsFileLocked(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The zeroed struct matters: F_OFD_GETLK requires l_pid to be 0.
  struct flock fl {};
  // Asking about a write lock finds shared holders as well as exclusive ones, since both conflict
  // with it. Start 0 with length 0 covers the whole file.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_GETLK, &fl);
  } while (rc != 0 && errno == EINTR);
  ::close(fd);
  // The kernel sets l_type to F_UNLCK when nothing conflicts; otherwise it describes the lock in
  // the way.
  return rc == 0 && fl.l_type != F_UNLCK;
}

}  // namespace orvel::platform
