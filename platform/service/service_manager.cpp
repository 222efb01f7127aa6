/*
 * Keeps services as registry records and starts, queries, controls and deletes them without a
 * manager process of its own. The functions that work on an existing service go through
 * FindService first, which turns the caller's name into the stored one; the lock and status files
 * are named after that. A service's state is not kept in memory: CurrentStatus works it out on
 * each call from the pid lock, the start lock and the last status record. StartService and
 * ControlService act on the process and then poll those same files until the service has answered
 * or 30 seconds have passed.
 */
#include "platform/service/service_manager.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/files/safe_name.h"
#include "platform/lock/file_lock.h"
#include "platform/paths/expand.h"
#include "platform/process/detached.h"
#include "platform/registry/registry.h"
#include "platform/root/root.h"
#include "platform/service/dispatcher.h"
#include "platform/service/status_file.h"

namespace orvel::platform {
namespace {

using Clock = std::chrono::steady_clock;
// The start and control waits poll at this pace; WaitForServiceState and WaitForServiceProcessEnd
// use five times it, 50 ms. Deadlines are taken from the steady clock, so setting the system time
// neither shortens nor stretches a wait.
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// Stored as ObjectName when the caller gives an empty account.
constexpr const char* kLocalSystem = "LocalSystem";

// Returns false in every case, so a caller can set the error and leave in one statement. A null
// error pointer is allowed.
bool Fail(DWORD* error, DWORD code) {
  if (error != nullptr) *error = code;
  return false;
}

// Has to pass before a name is joined into a registry path or the path of a run file.
bool ValidServiceName(std::string_view name) { return IsSafeName(name, SafeNameRules{.max_length = 256}); }

// Does not check the name: "Foo" becomes "SYSTEM\CurrentControlSet\Services\Foo", and a backslash
// in it would reach another key.
std::string ServiceKeyPath(std::string_view name) {
  return std::string(kServicesKey) + "\\" + std::string(name);
}

// Opens the service's key. false with the error when it is not a service.
bool FindService(std::string_view name, RegKey* key, std::string* stored, DWORD* error) {
  // Rejected here, a bad name never reaches the registry and gets an error different from that of
  // a missing service.
  if (!ValidServiceName(name)) return Fail(error, ERROR_INVALID_NAME);
  RegKey k;
  if (RegOpenKey(RegRoot::kLocalMachine, ServiceKeyPath(name), k) != ERROR_SUCCESS) {
    return Fail(error, ERROR_SERVICE_DOES_NOT_EXIST);
  }
  // Asks for type and size without a data buffer, since the presence of a REG_DWORD "Type" is what
  // makes the key a service.
  DWORD type = 0, size = 0;
  if (RegQueryValue(k, "Type", &type, nullptr, &size) != ERROR_SUCCESS || type != REG_DWORD) {
    return Fail(error, ERROR_SERVICE_DOES_NOT_EXIST);
  }
  // The last part of the opened key's path is the name as stored. Callers build lock and status
  // paths from it, so "foo" and "Foo" lead to the same run files.
  if (stored != nullptr) {
    const std::string& path = k.path();
    std::size_t slash = path.rfind('\\');
    *stored = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  // The outputs are set after all checks have passed; on failure they keep what the caller had in
  // them.
  if (key != nullptr) *key = k;
  return true;
}

// A missing value, another type or a size other than that of a DWORD all give the fallback, so a
// damaged record still yields a usable number.
DWORD ReadDword(const RegKey& key, std::string_view value, DWORD fallback) {
  DWORD type = 0, data = 0, size = sizeof data;
  if (RegQueryValue(key, value, &type, &data, &size) != ERROR_SUCCESS || type != REG_DWORD ||
      size != sizeof data) {
    return fallback;
  }
  return data;
}

// A string value (REG_EXPAND_SZ expanded when asked).
std::string ReadString(const RegKey& key, std::string_view value, bool expand) {
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  // A missing value and one of another type both read as an empty string; callers cannot tell them
  // from a stored empty text.
  if (RegQueryValue(key, value, type, data) != ERROR_SUCCESS) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  std::string text(data.begin(), data.end());
  // The stored bytes include the terminator that WriteConfigValues adds, so the text is cut at the
  // first null. Without a null, find gives npos and the whole text stays.
  text = text.substr(0, text.find('\0'));
  if (expand && type == REG_EXPAND_SZ) text = ExpandLeadingVars(text);
  return text;
}

// The program of an ImagePath: quotes around it are dropped.
std::string ProgramOf(std::string image_path) {
  std::size_t start = image_path.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  image_path = image_path.substr(start);
  // With quotes, whatever follows the closing one is dropped: "/opt/svc" -x has its closing quote
  // at index 9, so 8 characters from index 1 are taken, /opt/svc. If the closing quote is missing,
  // the rest of the text is the program.
  if (image_path[0] == '"') {
    std::size_t close = image_path.find('"', 1);
    return image_path.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  // Without quotes just the blanks at the end go. Blanks inside stay part of the path, so "/opt/my
  // svc " gives "/opt/my svc" and nothing is split off as an argument.
  while (!image_path.empty() && (image_path.back() == ' ' || image_path.back() == '\t')) {
    image_path.pop_back();
  }
  return image_path;
}

// Maps the errno of a failed spawn to the errors StartService promises; causes without a match of
// their own are reported as a request timeout.
DWORD ErrorOfErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return static_cast<DWORD>(ERROR_FILE_NOT_FOUND);
    case EACCES:
    case EPERM:
      return static_cast<DWORD>(ERROR_ACCESS_DENIED);
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    default:
      return ERROR_SERVICE_REQUEST_TIMEOUT;
  }
}

// The status as the run files tell it; `record` gets the status file as
// read (for the control count).
ServiceStatus CurrentStatus(const std::string& name, DWORD service_type, StatusRecord* record) {
  ServiceStatus status;
  status.dwServiceType = service_type;
  StatusRecord rec;
  bool have_record = ReadStatusRecord(name, &rec);
  // Without a readable record the caller gets a default one, never leftovers from an earlier call.
  if (record != nullptr) *record = have_record ? rec : StatusRecord{};
  // The order of the tests matters: a held pid lock means an instance exists, a held start lock
  // alone means one is being started, and with neither the service is stopped.
  if (IsFileLocked(ServicePidPath(name))) {
    pid_t pid = ReadServicePid(name);
    // The record must be the live instance's, not one left by an instance
    // that died (its pid is gone).
    if (have_record && rec.status.dwProcessId == pid && IsProcessAlive(pid)) {
      status = rec.status;
      status.dwServiceType = service_type;
      // A service may report stopped while its process still holds the pid lock; queries promise a
      // process id of 0 for a stopped service.
      if (status.dwCurrentState == SERVICE_STOPPED) status.dwProcessId = 0;
      return status;
    }
    // Its dispatcher has not written its first report yet.
    status.dwCurrentState = SERVICE_START_PENDING;
    status.dwProcessId = pid;
    return status;
  }
  // StartService holds this lock until it returns, which covers the time before the new program
  // has taken its pid lock. No process id is known yet, so it stays 0.
  if (IsFileLocked(ServiceStartLockPath(name))) {
    status.dwCurrentState = SERVICE_START_PENDING;
    return status;
  }
  status.dwCurrentState = SERVICE_STOPPED;
  // No instance is left, so the last record tells how it ended: a final stopped report passes on
  // its exit codes, any other state means the process went away unreported. A service without a
  // record is stopped with exit code 0.
  if (have_record) {
    if (rec.status.dwCurrentState == SERVICE_STOPPED) {
      status.dwWin32ExitCode = rec.status.dwWin32ExitCode;
      status.dwServiceSpecificExitCode = rec.status.dwServiceSpecificExitCode;
    } else {
      status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;  // it died without a word
    }
  }
  return status;
}

// Writes the parts that are set and stops at the first failure, whose code is returned; values
// written before it stay. A failed CreateService thus leaves a key without "Type", which does not
// count as a service and can be created again.
LONG WriteConfigValues(const RegKey& key, const ServiceConfigChange& c) {
  LONG rc = ERROR_SUCCESS;
  auto set_dword = [&](const char* value, DWORD data) {
    if (rc == ERROR_SUCCESS) rc = RegSetValue(key, value, REG_DWORD, &data, sizeof data);
  };
  auto set_string = [&](const char* value, const std::string& text, DWORD type) {
    if (rc == ERROR_SUCCESS) {
      // The size includes the terminating null: "abc" is stored as 4 bytes.
      rc = RegSetValue(key, value, type, text.c_str(), static_cast<DWORD>(text.size() + 1));
    }
  };
  if (c.start_type) set_dword("Start", *c.start_type);
  if (c.error_control) set_dword("ErrorControl", *c.error_control);
  if (c.image_path) set_string("ImagePath", *c.image_path, REG_EXPAND_SZ);
  if (c.display_name) set_string("DisplayName", *c.display_name, REG_SZ);
  if (c.account) set_string("ObjectName", c.account->empty() ? kLocalSystem : *c.account, REG_SZ);
  if (c.dependencies && rc == ERROR_SUCCESS) {
    // An empty list removes the value instead of storing an empty one; QueryServiceConfig reads
    // its absence as no dependencies.
    if (c.dependencies->empty()) {
      RegDeleteValue(key, "DependOnService");
    } else {
      std::vector<std::uint8_t> data = VectorToMultiString(*c.dependencies);
      rc = RegSetValue(key, "DependOnService", REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size()));
    }
  }
  // Type last: a record becomes a service only once it is complete.
  if (c.service_type) set_dword("Type", *c.service_type);
  return rc;
}

// Start types run without gaps from 0 to 4, so one comparison is enough. SERVICE_NO_CHANGE fails
// it; in a ServiceConfigChange an unset optional means "leave as it is".
bool ValidStartType(DWORD start) { return start <= SERVICE_DISABLED; }
bool ValidErrorControl(DWORD control) { return control <= SERVICE_ERROR_CRITICAL; }

}  // namespace

// Returns string literals, which the caller must not free. A new case must not repeat a number
// already listed under its bare value (ERROR_PATH_NOT_FOUND is 3), or the switch does not compile.
const char* ServiceErrorText(DWORD error) {
  switch (error) {
    case 0:
      return "The operation completed successfully.";
    case 2:
      return "The system cannot find the file specified.";
    case 3:
      return "The system cannot find the path specified.";
    case 5:
      return "Access is denied.";
    case ERROR_INVALID_HANDLE:
      return "The handle is invalid.";
    case 13:
      return "The data is invalid.";
    case 87:
      return "The parameter is incorrect.";
    case ERROR_INVALID_NAME:
      return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_BAD_EXE_FORMAT:
      return "The program is not a valid application.";
    case ERROR_INVALID_SERVICE_CONTROL:
      return "The requested control is not valid for this service.";
    case ERROR_SERVICE_REQUEST_TIMEOUT:
      return "The service did not respond to the start or control request in a timely fashion.";
    case 1054:
      return "A thread could not be created for the service.";
    case ERROR_SERVICE_ALREADY_RUNNING:
      return "An instance of the service is already running.";
    case ERROR_SERVICE_DISABLED:
      return "The service cannot be started, either because it is disabled or because it has no enabled "
             "devices associated with it.";
    case ERROR_SERVICE_DOES_NOT_EXIST:
      return "The specified service does not exist as an installed service.";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL:
      return "The service cannot accept control messages at this time.";
    case ERROR_SERVICE_NOT_ACTIVE:
      return "The service has not been started.";
    case ERROR_FAILED_SERVICE_CONTROLLER_CONNECT:
      return "The service process could not connect to the service controller.";
    case ERROR_PROCESS_ABORTED:
      return "The process terminated unexpectedly.";
    case ERROR_SERVICE_EXISTS:
      return "The specified service already exists.";
    default:
      return "";
  }
}

// Opens nothing and leaves no state behind; it is a probe whose answer holds for the moment of the
// call. A missing root folder is also reported as access denied.
bool OpenSCManager(DWORD* error) {
  std::error_code ec;
  std::filesystem::path root = RootPath();
  // Execute permission is asked for as well, because entries in a folder cannot be reached without
  // it.
  if (!std::filesystem::is_directory(root, ec) || ::access(root.c_str(), R_OK | W_OK | X_OK) != 0) {
    return Fail(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  return true;
}

bool CreateService(const ServiceConfig& config, DWORD* error) {
  if (!ValidServiceName(config.name)) return Fail(error, ERROR_INVALID_NAME);
  if (config.image_path.empty() || !ValidStartType(config.start_type) ||
      !ValidErrorControl(config.error_control)) {
    return Fail(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // A key that holds just imported settings has no "Type", so it passes here and becomes the
  // service's key.
  if (FindService(config.name, nullptr, nullptr, nullptr)) return Fail(error, ERROR_SERVICE_EXISTS);
  RegKey key;
  if (RegCreateKey(RegRoot::kLocalMachine, ServiceKeyPath(config.name), key) != ERROR_SUCCESS) {
    return Fail(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  // All parts are set, so the whole record is written.
  ServiceConfigChange all;
  all.service_type = config.service_type;
  all.start_type = config.start_type;
  all.error_control = config.error_control;
  all.image_path = config.image_path;
  all.display_name = config.display_name.empty() ? config.name : config.display_name;
  all.account = config.account;
  all.dependencies = config.dependencies;
  if (WriteConfigValues(key, all) != ERROR_SUCCESS) {
    return Fail(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  return true;
}

bool OpenService(std::string_view name, std::string* stored_name, DWORD* error) {
  return FindService(name, nullptr, stored_name, error);
}

bool DeleteService(std::string_view name, DWORD* error) {
  std::string stored;
  RegKey key;
  if (!FindService(name, &key, &stored, error)) return false;
  if (RegDeleteTree(RegRoot::kLocalMachine, ServiceKeyPath(stored)) != ERROR_SUCCESS) {
    return Fail(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  // A running instance still reports to its status file, so the file stays while the pid lock is
  // held. Otherwise it is removed, so that a service created later under this name does not show
  // the old exit code.
  if (!IsFileLocked(ServicePidPath(stored))) {
    std::error_code ec;
    std::filesystem::remove(ServiceStatusPath(stored), ec);
  }
  return true;
}

namespace {

// True once no instance holds the service's pid lock. A process killed a
// moment ago may hold it a little longer, while its last threads let go of
// their files; that is waited for, so a start right after a crash starts the
// service instead of calling it running. False while a live process holds it.
bool WaitForEndedInstance(const std::string& stored) {
  // The pid is read again in each round, and a live owner ends the wait at once; the full 30
  // seconds are spent only on a process that is gone but whose lock lingers.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kServiceRequestTimeoutMs);
  while (IsFileLocked(ServicePidPath(stored))) {
    if (IsProcessAlive(ReadServicePid(stored)) || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

}  // namespace

// Checks the record, takes the start lock, waits out a dead instance, spawns the program and waits
// for it to appear in the run files. Each of the three waits has its own 30 seconds, so a call can
// take about 90 in the worst case.
bool StartService(std::string_view name, DWORD* error) {
  std::string stored;
  RegKey key;
  if (!FindService(name, &key, &stored, error)) return false;
  if (ReadDword(key, "Start", SERVICE_DEMAND_START) == SERVICE_DISABLED) {
    return Fail(error, ERROR_SERVICE_DISABLED);
  }
  std::string program = ProgramOf(ReadString(key, "ImagePath", true));
  if (program.empty()) return Fail(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  std::error_code ec;
  std::filesystem::create_directories(RunPath(), ec);
  // One start at a time; a second caller finds the service running.
  FileLock start_lock;
  // The start lock stays in scope to the end of the function, and meanwhile CurrentStatus answers
  // SERVICE_START_PENDING.
  LockWait wait;
  wait.timeout = std::chrono::milliseconds(kServiceRequestTimeoutMs);
  wait.interval = kPollInterval;
  LockResult locked = LockFileWait(ServiceStartLockPath(stored), start_lock, wait);
  if (locked == LockResult::kError) return Fail(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  if (locked == LockResult::kBusy) return Fail(error, ERROR_SERVICE_REQUEST_TIMEOUT);
  // Done under the start lock, so no other StartService can spawn an instance between this check
  // and the spawn below.
  if (!WaitForEndedInstance(stored)) return Fail(error, ERROR_SERVICE_ALREADY_RUNNING);

  DetachedOptions options;
  options.argv = {program};
  // The variable makes the dispatcher accept the program as a started service, under its stored
  // name. The root goes along because both sides meet in the run files below it.
  options.env = {std::string(kServiceEnvironmentVariable) + "=" + stored,
                 "ORVEL_ROOT=" + RootPath().string()};
  int spawn_errno = 0;
  pid_t pid = StartDetached(options, &spawn_errno);
  if (pid < 0) return Fail(error, ErrorOfErrno(spawn_errno));

  // Wait until the program has entered the dispatcher (it holds the pid
  // lock and has written its pid), or has ended.
  auto deadline = Clock::now() + std::chrono::milliseconds(kServiceRequestTimeoutMs);
  for (;;) {
    // Both tests are needed: the pid file may still name an earlier instance, and the lock alone
    // does not tell whose it is.
    if (IsFileLocked(ServicePidPath(stored)) && ReadServicePid(stored) == pid) return true;
    if (!IsProcessAlive(pid)) {
      // It may have run through its whole life already.
      StatusRecord rec;
      // A short-lived service can take and release the pid lock between two polls. A status record
      // with its pid proves that it did enter the dispatcher, so the start counts as a success.
      if (ReadStatusRecord(stored, &rec) && rec.status.dwProcessId == pid) return true;
      return Fail(error, ERROR_SERVICE_REQUEST_TIMEOUT);
    }
    // The program is not killed on a timeout and may still enter the dispatcher later.
    if (Clock::now() >= deadline) return Fail(error, ERROR_SERVICE_REQUEST_TIMEOUT);
    std::this_thread::sleep_for(kPollInterval);
  }
}

// The service type comes from the registry and replaces the one the service reported.
bool QueryServiceStatus(std::string_view name, ServiceStatus* status, DWORD* error) {
  std::string stored;
  RegKey key;
  if (!FindService(name, &key, &stored, error)) return false;
  ServiceStatus current = CurrentStatus(stored, ReadDword(key, "Type", SERVICE_WIN32_OWN_PROCESS), nullptr);
  if (status != nullptr) *status = current;
  return true;
}

// Checks that the current state allows the control, sends it as a signal and waits for the count
// of handled controls to rise. *status is filled before the checks, so a refused control still
// tells the caller the current state.
bool ControlService(std::string_view name, DWORD control, ServiceStatus* status, DWORD* error) {
  std::string stored;
  RegKey key;
  if (!FindService(name, &key, &stored, error)) return false;
  DWORD type = ReadDword(key, "Type", SERVICE_WIN32_OWN_PROCESS);
  StatusRecord before;
  // The record must be read before the signal goes out: its count is the mark the wait below
  // compares against.
  ServiceStatus current = CurrentStatus(stored, type, &before);
  if (status != nullptr) *status = current;
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_INTERROGATE) {
    return Fail(error, ERROR_INVALID_SERVICE_CONTROL);
  }
  if (current.dwCurrentState == SERVICE_STOPPED) return Fail(error, ERROR_SERVICE_NOT_ACTIVE);
  if (current.dwCurrentState == SERVICE_START_PENDING || current.dwCurrentState == SERVICE_STOP_PENDING) {
    return Fail(error, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  }
  // With accepted controls 0x5 the stop bit 0x1 is set and the stop goes on; with 0x4 it is
  // refused.
  if (control == SERVICE_CONTROL_STOP && (current.dwControlsAccepted & SERVICE_ACCEPT_STOP) == 0) {
    return Fail(error, ERROR_INVALID_SERVICE_CONTROL);
  }
  int signo = control == SERVICE_CONTROL_STOP ? SIGTERM : SIGUSR1;
  // kill treats 0 and negative numbers as process groups, and 0 would signal the caller's own
  // group.
  if (current.dwProcessId <= 0) return Fail(error, ERROR_SERVICE_NOT_ACTIVE);
  if (::kill(current.dwProcessId, signo) != 0) {
    return Fail(error, errno == EPERM ? static_cast<DWORD>(ERROR_ACCESS_DENIED) : ERROR_SERVICE_NOT_ACTIVE);
  }
  // A control call returns once the service's handler has run.
  auto deadline = Clock::now() + std::chrono::milliseconds(kServiceRequestTimeoutMs);
  for (;;) {
    std::this_thread::sleep_for(kPollInterval);
    StatusRecord now;
    bool alive = IsFileLocked(ServicePidPath(stored));
    // A count of 2 before and 3 now means a handler has run. The pid must match too, since the
    // count of a newer instance cannot be compared with the old one.
    bool handled = ReadStatusRecord(stored, &now) && now.status.dwProcessId == current.dwProcessId &&
                   now.controls_handled > before.controls_handled;
    // After a stop the process may end before its new count is seen, so a released pid lock also
    // ends the wait with success.
    if (handled || !alive) {
      // Read afresh, this may still be SERVICE_STOP_PENDING: the handler has run, but the stop
      // need not be complete. WaitForServiceState waits for that.
      if (status != nullptr) *status = CurrentStatus(stored, type, nullptr);
      return true;
    }
    if (Clock::now() >= deadline) return Fail(error, ERROR_SERVICE_REQUEST_TIMEOUT);
  }
}

// The state is tested before the deadline, so a timeout of 0 or less still makes one query and can
// succeed. A failed query, as when the service is deleted meanwhile, ends the wait with false.
bool WaitForServiceState(std::string_view name, DWORD state, int timeout_ms, ServiceStatus* status) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    ServiceStatus current;
    if (!QueryServiceStatus(name, &current)) return false;
    if (status != nullptr) *status = current;
    if (current.dwCurrentState == state) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval * 5);
  }
}

bool WaitForServiceProcessEnd(std::string_view name, int timeout_ms) {
  std::string stored;
  // The stored name is looked up once, so deleting the record during the wait does not disturb it.
  // A name that cannot be a service name also gives true.
  if (!OpenService(name, &stored)) return true;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  while (IsFileLocked(ServicePidPath(stored))) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval * 5);
  }
  return true;
}

bool QueryServiceConfig(std::string_view name, ServiceConfig* config, DWORD* error) {
  std::string stored;
  RegKey key;
  if (!FindService(name, &key, &stored, error)) return false;
  // With a null config the call just tells whether the service exists.
  if (config == nullptr) return true;
  ServiceConfig c;
  c.name = stored;
  // Missing numbers get the same defaults as a new ServiceConfig: own process, demand start,
  // normal error control.
  c.service_type = ReadDword(key, "Type", SERVICE_WIN32_OWN_PROCESS);
  c.start_type = ReadDword(key, "Start", SERVICE_DEMAND_START);
  c.error_control = ReadDword(key, "ErrorControl", SERVICE_ERROR_NORMAL);
  // Left unexpanded, so that a caller who writes the path back keeps its variables; StartService
  // expands it when it runs the program.
  c.image_path = ReadString(key, "ImagePath", false);
  c.display_name = ReadString(key, "DisplayName", false);
  c.account = ReadString(key, "ObjectName", false);
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  if (RegQueryValue(key, "DependOnService", type, data) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
    c.dependencies = MultiStringToVector(data.data(), static_cast<DWORD>(data.size()));
  }
  *config = std::move(c);
  return true;
}

// The order is that of RegListKeys; nothing is sorted here. If the services key cannot be opened,
// the list is empty.
std::vector<std::string> EnumServices() {
  std::vector<std::string> names;
  RegKey services;
  if (RegOpenKey(RegRoot::kLocalMachine, kServicesKey, services) != ERROR_SUCCESS) return names;
  for (const std::string& name : RegListKeys(services)) {
    std::string stored;
    // The same test as for a single service, so a listed name is one that OpenService accepts at
    // that moment.
    if (FindService(name, nullptr, &stored, nullptr)) names.push_back(stored);
  }
  return names;
}

// Changes the record alone; a running instance is not told.
bool ChangeServiceConfig(std::string_view name, const ServiceConfigChange& change, DWORD* error) {
  RegKey key;
  if (!FindService(name, &key, nullptr, error)) return false;
  // All checks come before the first write, so a refused change leaves the record as it was. Unset
  // parts are not checked, and a change with no part set succeeds without writing.
  if ((change.start_type && !ValidStartType(*change.start_type)) ||
      (change.error_control && !ValidErrorControl(*change.error_control)) ||
      (change.image_path && change.image_path->empty())) {
    return Fail(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  if (WriteConfigValues(key, change) != ERROR_SUCCESS) {
    return Fail(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  return true;
}

}  // namespace orvel::platform
