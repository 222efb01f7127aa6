/*
 * Drives the service manager end to end with real processes: records are created in a registry
 * under a temporary root, a helper program is started as the service, and its state is read back
 * through queries, the status file and the pid file. The fixture exports the root before a test
 * body runs and kills leftover services before it deletes that root. A recurring theme is which
 * evidence counts as a running instance: the lock on the pid file, not the number written in it.
 * The last test needs no process and covers only the text form of the status record.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process/child_process.h"
#include "platform/process/detached.h"
#include "platform/registry/registry.h"
#include "platform/service/dispatcher.h"
#include "platform/service/service_manager.h"
#include "platform/service/status_file.h"
#include "tests/platform/lock_holder_process.h"

using namespace orvel::platform;
namespace fs = std::filesystem;

namespace {

// Limit in milliseconds, 20 seconds, handed to state waits and child runs, so a hang becomes a
// test failure.
constexpr int kWaitMs = 20000;

// Resolves the running test binary through /proc/self/exe, so the helper must lie in the same
// folder as that binary, whatever the working directory is.
fs::path HelperPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "svc_test_service"; }

// The root travels through the process environment, which is shared by all threads, so two of
// these tests cannot run side by side in one process.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place. It needs this writable buffer, which afterwards
    // holds the real folder name.
    std::string templ = "/tmp/ops-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    setenv("ORVEL_ROOT", root_.c_str(), 1);
    // A value left over from outside would make a helper that is run directly look as if it were
    // serving under the manager.
    unsetenv(kServiceEnvironmentVariable);
    // A fatal failure in SetUp skips the test body, so a missing helper shows up here and not as a
    // puzzling start error later.
    ASSERT_TRUE(fs::exists(HelperPath())) << HelperPath();
  }
  // Runs even when an ASSERT has ended the test body early. The kill comes before the removal
  // because the pid file is needed to find the process.
  void TearDown() override {
    // No service process may outlive its test.
    for (const char* name : {"SVCTEST", "SVCOTHER"}) {
      // The lock decides, not the file's existence: a stale file may name an unrelated live
      // process, and one test even writes its own pid there.
      if (IsFileLocked(ServicePidPath(name))) {
        pid_t pid = ReadServicePid(name);
        // kill with pid 0 or a negative pid would signal whole process groups, this test's own
        // among them.
        if (pid > 0) ::kill(pid, SIGKILL);
        // SIGKILL takes effect asynchronously, so the lock is polled for up to 500 x 10 ms = 5
        // seconds before the files are removed.
        for (int i = 0; i < 500 && IsFileLocked(ServicePidPath(name)); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
    }
    // With an error code the removal reports failure without throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // An empty image selects the helper. A failing ASSERT in here leaves only this function; the
  // calling test goes on.
  void Install(const std::string& name, const std::string& image = {}) {
    ServiceConfig c;
    c.name = name;
    c.display_name = "ORVEL Test Service";
    c.image_path = image.empty() ? HelperPath().string() : image;
    DWORD error = 0;
    ASSERT_TRUE(CreateService(c, &error)) << error;
  }
  // Also works before the service exists, in which case the write creates the key without making
  // it a service. The helper's behaviour is steered by such values, so they are set before the
  // start.
  void SetParameter(const std::string& name, const char* value, DWORD data) {
    ASSERT_EQ(RegWriteDword(std::string(kServicesKey) + "\\" + name + "\\Parameters", value, data),
              ERROR_SUCCESS);
  }
  // Returns the raw text, so that tests see what is on disk and not what a query makes of it. A
  // file that cannot be opened gives an empty string.
  std::string StatusFileText(const std::string& name) {
    std::ifstream in(ServiceStatusPath(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path root_;
};

// Walks one service through stopped, running, stopped and running again. The name is passed in
// differing case on purpose: lookups must not depend on it.
TEST_F(ServiceTest, StartRunStopThroughTheManager) {
  Install("SVCTEST");
  // Comes back as dwWin32ExitCode after the stop, which proves that the service's own exit code
  // reaches the caller.
  SetParameter("SVCTEST", "ExitCode", 42);
  ServiceStatus st;
  DWORD error = 0;
  ASSERT_TRUE(QueryServiceStatus("svctest", &st, &error));
  EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);

  ASSERT_TRUE(StartService("SvcTest", &error)) << error;
  ASSERT_TRUE(WaitForServiceState("SVCTEST", SERVICE_RUNNING, kWaitMs, &st));
  EXPECT_EQ(st.dwControlsAccepted, SERVICE_ACCEPT_STOP);
  EXPECT_EQ(st.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
  // Kept aside because later calls overwrite st; it is needed to see the old process end and the
  // restart get another one.
  pid_t pid = st.dwProcessId;
  EXPECT_GT(pid, 0);
  EXPECT_EQ(ReadServicePid("SVCTEST"), pid);
  EXPECT_TRUE(fs::exists(root_ / "SVCTEST.ready"));
  EXPECT_NE(StatusFileText("SVCTEST").find("state=4 running\n"), std::string::npos);

  // One instance per service.
  EXPECT_FALSE(StartService("SVCTEST", &error));
  EXPECT_EQ(error, ERROR_SERVICE_ALREADY_RUNNING);

  ASSERT_TRUE(ControlService("SVCTEST", SERVICE_CONTROL_INTERROGATE, &st, &error)) << error;
  EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);

  // The stop control returns once the handler ran: stop-pending or later.
  ASSERT_TRUE(ControlService("SVCTEST", SERVICE_CONTROL_STOP, &st, &error)) << error;
  // The service may finish between its handler's return and the reading of the status, so both
  // states are correct here.
  EXPECT_TRUE(st.dwCurrentState == SERVICE_STOP_PENDING || st.dwCurrentState == SERVICE_STOPPED)
      << st.dwCurrentState;
  ASSERT_TRUE(WaitForServiceState("SVCTEST", SERVICE_STOPPED, kWaitMs, &st));
  EXPECT_EQ(st.dwWin32ExitCode, 42u);
  EXPECT_EQ(st.dwProcessId, 0);
  EXPECT_NE(StatusFileText("SVCTEST").find("state=1 stopped\n"), std::string::npos);
  // The stopped state alone does not prove that the process has exited, so its end is polled for
  // up to 5 seconds.
  EXPECT_TRUE([&] {
    for (int i = 0; i < 500; ++i) {
      if (!IsProcessAlive(pid)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }());

  EXPECT_FALSE(ControlService("SVCTEST", SERVICE_CONTROL_STOP, &st, &error));
  EXPECT_EQ(error, ERROR_SERVICE_NOT_ACTIVE);

  // And it can be started again.
  ASSERT_TRUE(StartService("SVCTEST", &error)) << error;
  ASSERT_TRUE(WaitForServiceState("SVCTEST", SERVICE_RUNNING, kWaitMs, &st));
  EXPECT_NE(st.dwProcessId, pid);
  ASSERT_TRUE(ControlService("SVCTEST", SERVICE_CONTROL_STOP, &st, &error)) << error;
  EXPECT_TRUE(WaitForServiceState("SVCTEST", SERVICE_STOPPED, kWaitMs));
}

// A process killed a moment ago can hold its pid lock a little longer while
// its last threads let go of their files (here a lock holder stands in for
// them, the pid file naming a process that has ended): a start waits for the
// lock and starts the service. A lock held by a live process is a running
// service.
TEST_F(ServiceTest, StartRightAfterAKillWaitsForTheEndedInstance) {
  Install("SVCTEST");
  // The pid file is written by hand before any start, and ofstream does not create missing
  // folders.
  fs::create_directories(ServicePidPath("SVCTEST").parent_path());
  // Yields a pid that was real but names no process any more. The waitpid matters, since an
  // unreaped child would still occupy its pid; _exit keeps the child from running the test
  // program's exit handlers.
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);

  {
    orvel::test::Holder holder(ServicePidPath("SVCTEST"));
    // This line is the signal that the other process has the lock. Starting before it arrived
    // would race with the holder.
    ASSERT_EQ(holder.ReadLine(), "locked");
    // Opening the stream truncates the existing file and does not replace it, so the holder's lock
    // stays on it. The temporary closes at the end of the statement, so the pid is on disk before
    // StartService looks.
    std::ofstream(ServicePidPath("SVCTEST")) << holder.pid() << "\n";
    DWORD error = 0;
    EXPECT_FALSE(StartService("SVCTEST", &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

    std::ofstream(ServicePidPath("SVCTEST")) << ended << "\n";
    // Runs on its own thread because the call is expected to block until the lock is released,
    // which this thread brings about below.
    auto start = std::async(std::launch::async, [] {
      DWORD e = 0;
      return std::make_pair(StartService("SVCTEST", &e), e);
    });
    // Still waiting after 200 ms means the start neither gave up nor went ahead while the lock was
    // held.
    EXPECT_EQ(start.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    holder.Kill();
    auto [started, start_error] = start.get();
    EXPECT_TRUE(started) << start_error;
  }
  ServiceStatus st;
  ASSERT_TRUE(WaitForServiceState("SVCTEST", SERVICE_RUNNING, kWaitMs, &st));
  ASSERT_TRUE(ControlService("SVCTEST", SERVICE_CONTROL_STOP, &st));
  EXPECT_TRUE(WaitForServiceState("SVCTEST", SERVICE_STOPPED, kWaitMs));
}

// After kill -9 the pid file stays. Without its lock it is no instance,
// whatever it names: a process that is gone, a live process of another
// program (the pid taken again), or nothing readable.
TEST_F(ServiceTest, AStalePidFileNeverBlocksAStart) {
  Install("SVCTEST");
  fs::create_directories(ServicePidPath("SVCTEST").parent_path());
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  // The parent and the test itself are live processes, so a start that only asked whether the pid
  // is alive would be refused in those two cases.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a process that is gone", std::to_string(ended) + "\n"},
      {"another program", std::to_string(::getppid()) + "\n"},
      {"this test itself", std::to_string(::getpid()) + "\n"},
      {"no number", "garbage\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The instance stopped before has let go of its pid file: what the file
    // names is all that is left of it, as after a kill -9.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (IsFileLocked(ServicePidPath("SVCTEST")) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ofstream(ServicePidPath("SVCTEST")) << c.text;
    DWORD error = 0;
    // Fatal, because the next case relies on this one having been started and stopped completely.
    ASSERT_TRUE(StartService("SVCTEST", &error)) << error;
    ServiceStatus st;
    ASSERT_TRUE(WaitForServiceState("SVCTEST", SERVICE_RUNNING, kWaitMs, &st));
    ASSERT_TRUE(ControlService("SVCTEST", SERVICE_CONTROL_STOP, &st));
    ASSERT_TRUE(WaitForServiceState("SVCTEST", SERVICE_STOPPED, kWaitMs));
  }
}

TEST_F(ServiceTest, ConcurrentStartsStartOneInstance) {
  Install("SVCTEST");
  DWORD e1 = 0, e2 = 0;
  auto a = std::async(std::launch::async, [&] { return StartService("SVCTEST", &e1); });
  auto b = std::async(std::launch::async, [&] { return StartService("SVCTEST", &e2); });
  // Both results are fetched before e1 and e2 are read: the threads write them by reference, and
  // get() is what makes those writes visible here.
  bool ra = a.get(), rb = b.get();
  EXPECT_NE(ra, rb);
  // Picks the loser's error: if a won, e2 is checked, otherwise e1.
  EXPECT_EQ(ra ? e2 : e1, ERROR_SERVICE_ALREADY_RUNNING);
  ServiceStatus st;
  ASSERT_TRUE(WaitForServiceState("SVCTEST", SERVICE_RUNNING, kWaitMs, &st));
  ASSERT_TRUE(ControlService("SVCTEST", SERVICE_CONTROL_STOP, &st));
  EXPECT_TRUE(WaitForServiceState("SVCTEST", SERVICE_STOPPED, kWaitMs));
}

TEST_F(ServiceTest, StopIsRefusedWhileStartPending) {
  Install("SVCTEST");
  // Holds the service in start-pending for 1.5 seconds, long enough for the query and both refused
  // controls below.
  SetParameter("SVCTEST", "StartDelayMs", 1500);
  DWORD error = 0;
  ASSERT_TRUE(StartService("SVCTEST", &error)) << error;
  ServiceStatus st;
  ASSERT_TRUE(QueryServiceStatus("SVCTEST", &st));
  ASSERT_EQ(st.dwCurrentState, SERVICE_START_PENDING);
  EXPECT_FALSE(ControlService("SVCTEST", SERVICE_CONTROL_STOP, &st, &error));
  EXPECT_EQ(error, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  // Pause gets a different error than stop in the same pending state, so the kind of control takes
  // precedence over the state.
  EXPECT_FALSE(ControlService("SVCTEST", SERVICE_CONTROL_PAUSE, &st, &error));
  EXPECT_EQ(error, ERROR_INVALID_SERVICE_CONTROL);
  ASSERT_TRUE(WaitForServiceState("SVCTEST", SERVICE_RUNNING, kWaitMs));
  ASSERT_TRUE(ControlService("SVCTEST", SERVICE_CONTROL_STOP, &st, &error)) << error;
  EXPECT_TRUE(WaitForServiceState("SVCTEST", SERVICE_STOPPED, kWaitMs));
}

TEST_F(ServiceTest, ServiceThatDiesIsStoppedWithProcessAborted) {
  Install("SVCTEST");
  // The helper dies only after it has reported running, so the start itself succeeds and the
  // failure appears later as a state.
  SetParameter("SVCTEST", "AbortRunning", 1);
  DWORD error = 0;
  ASSERT_TRUE(StartService("SVCTEST", &error)) << error;
  ServiceStatus st;
  ASSERT_TRUE(WaitForServiceState("SVCTEST", SERVICE_STOPPED, kWaitMs, &st));
  EXPECT_EQ(st.dwWin32ExitCode, ERROR_PROCESS_ABORTED);
  // The status file still says running: the dead pid decides.
  EXPECT_NE(StatusFileText("SVCTEST").find("state=4"), std::string::npos);
  EXPECT_FALSE(ControlService("SVCTEST", SERVICE_CONTROL_INTERROGATE, &st, &error));
  EXPECT_EQ(error, ERROR_SERVICE_NOT_ACTIVE);
}

TEST_F(ServiceTest, ProgramsThatCannotServeAreReported) {
  struct Case {
    std::string image;
    DWORD error;
  } cases[] = {
      {(root_ / "missing-program").string(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)},
      {"/bin/true", ERROR_SERVICE_REQUEST_TIMEOUT},  // never enters the dispatcher
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    DWORD error = 0;
    // The result is ignored: the first pass has nothing to delete, while the second must clear the
    // earlier record, or CreateService would answer that the service exists.
    DeleteService("SVCTEST");
    Install("SVCTEST", c.image);
    EXPECT_FALSE(StartService("SVCTEST", &error));
    EXPECT_EQ(error, c.error);
    ServiceStatus st;
    // A failed start must fall back to stopped and not leave the service in start-pending.
    ASSERT_TRUE(QueryServiceStatus("SVCTEST", &st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
  }

  ServiceConfigChange disable;
  disable.start_type = SERVICE_DISABLED;
  // The record still points at /bin/true from the last case. With a working program in place, the
  // disabled start type is the only reason left to refuse.
  disable.image_path = HelperPath().string();
  ASSERT_TRUE(ChangeServiceConfig("SVCTEST", disable));
  DWORD error = 0;
  EXPECT_FALSE(StartService("SVCTEST", &error));
  EXPECT_EQ(error, ERROR_SERVICE_DISABLED);
}

TEST_F(ServiceTest, RecordsAreCreatedQueriedChangedAndDeleted) {
  DWORD error = 0;
  EXPECT_FALSE(OpenService("SVCTEST", nullptr, &error));
  EXPECT_EQ(error, ERROR_SERVICE_DOES_NOT_EXIST);
  // The unary plus turns each lambda into a plain function pointer; the braced list needs one
  // common type for its elements.
  for (auto* call : {+[](DWORD* e) { return StartService("SVCTEST", e); },
                     +[](DWORD* e) { return DeleteService("SVCTEST", e); },
                     +[](DWORD* e) { return QueryServiceStatus("SVCTEST", nullptr, e); }}) {
    // Cleared so that a code left by the previous call cannot pass for this one's.
    error = 0;
    EXPECT_FALSE(call(&error));
    EXPECT_EQ(error, ERROR_SERVICE_DOES_NOT_EXIST);
  }

  // Settings imported into the service's key do not make it a service.
  SetParameter("SvcTest", "PortNo", 2525);
  EXPECT_FALSE(OpenService("SVCTEST"));

  ServiceConfig c;
  c.name = "SVCTEST";
  // The blank in the path must survive storing and reading unchanged. Nothing is started here, so
  // the program need not exist.
  c.image_path = "/opt/orvel/bin/svc test";
  c.start_type = SERVICE_AUTO_START;
  c.dependencies = {"tcpip"};
  c.account = ".\\Administrator";
  ASSERT_TRUE(CreateService(c, &error)) << error;
  std::string stored;
  ASSERT_TRUE(OpenService("svctest", &stored));
  EXPECT_EQ(stored, "SvcTest");  // the key keeps the case it was made with
  // Creating the service adopts the existing key and keeps the settings imported into it.
  EXPECT_EQ(RegReadDword(std::string(kServicesKey) + "\\SVCTEST\\Parameters", "PortNo", 0), 2525u);

  EXPECT_FALSE(CreateService(c, &error));
  EXPECT_EQ(error, ERROR_SERVICE_EXISTS);

  ServiceConfig read;
  ASSERT_TRUE(QueryServiceConfig("SVCTEST", &read));
  EXPECT_EQ(read.name, "SvcTest");
  EXPECT_EQ(read.display_name, "SVCTEST");  // none given: the service name
  EXPECT_EQ(read.image_path, c.image_path);
  EXPECT_EQ(read.start_type, SERVICE_AUTO_START);
  EXPECT_EQ(read.error_control, SERVICE_ERROR_NORMAL);
  EXPECT_EQ(read.service_type, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(read.dependencies, std::vector<std::string>{"tcpip"});
  EXPECT_EQ(read.account, ".\\Administrator");
  EXPECT_EQ(RegReadString(std::string(kServicesKey) + "\\SVCTEST", "ImagePath"), c.image_path);

  // Only fields that are set are changed. An empty dependency list or account is therefore a real
  // change that clears the old value, unlike a field left unset, such as image_path here.
  ServiceConfigChange change;
  change.start_type = SERVICE_DEMAND_START;
  change.error_control = SERVICE_ERROR_IGNORE;
  change.service_type = SERVICE_WIN32_SHARE_PROCESS;
  change.dependencies = std::vector<std::string>{};
  change.account = "";
  ASSERT_TRUE(ChangeServiceConfig("svctest", change));
  ASSERT_TRUE(QueryServiceConfig("SVCTEST", &read));
  EXPECT_EQ(read.start_type, SERVICE_DEMAND_START);
  EXPECT_EQ(read.error_control, SERVICE_ERROR_IGNORE);
  EXPECT_EQ(read.service_type, SERVICE_WIN32_SHARE_PROCESS);
  EXPECT_TRUE(read.dependencies.empty());
  EXPECT_EQ(read.account, "LocalSystem");
  EXPECT_EQ(read.image_path, c.image_path);  // untouched

  ServiceConfigChange bad;
  bad.start_type = 9;
  EXPECT_FALSE(ChangeServiceConfig("SVCTEST", bad, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  ASSERT_TRUE(DeleteService("SVCTEST", &error)) << error;
  EXPECT_FALSE(OpenService("SVCTEST"));
  // Beyond no longer opening as a service, the registry key itself must be gone.
  RegKey gone;
  EXPECT_NE(RegOpenKey(RegRoot::kLocalMachine, std::string(kServicesKey) + "\\SVCTEST", gone), ERROR_SUCCESS);
}

TEST_F(ServiceTest, NamesThatCannotBeServiceNamesAreRefused) {
  // A name becomes part of registry key paths, where a separator would address a different key.
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "x\ny"}) {
    SCOPED_TRACE(name);
    ServiceConfig c;
    c.name = name;
    c.image_path = HelperPath().string();
    DWORD error = 0;
    EXPECT_FALSE(CreateService(c, &error));
    EXPECT_EQ(error, ERROR_INVALID_NAME);
    // The answer is an invalid name, not a missing service, so the name is judged before the
    // record is looked up.
    EXPECT_FALSE(StartService(name, &error));
    EXPECT_EQ(error, ERROR_INVALID_NAME);
  }
  // The name is valid here, leaving the missing image path as the sole reason for refusal.
  ServiceConfig no_image;
  no_image.name = "SVCTEST";
  DWORD error = 0;
  EXPECT_FALSE(CreateService(no_image, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Runs the helper directly, first without the service variable and then with an unknown name in
// it; the two causes must yield distinct error codes.
TEST_F(ServiceTest, DispatcherOutsideTheManagerFails) {
  SpawnOptions o;
  o.argv = {HelperPath().string()};
  o.pipe_stdout = true;
  RunResult r = RunProcess(o, {}, kWaitMs);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "dispatcher failed 1063\n");

  // A name that is not in the program's table.
  o.env = {std::string(kServiceEnvironmentVariable) + "=NOTINTABLE"};
  r = RunProcess(o, {}, kWaitMs);
  EXPECT_EQ(r.output, "dispatcher failed 1060\n");
  EXPECT_FALSE(fs::exists(ServiceStatusPath("NOTINTABLE")));
}

TEST_F(ServiceTest, CtrlCStopsTheServiceInConsoleMode) {
  ChildProcess child;
  SpawnOptions o;
  o.argv = {HelperPath().string(), "-debug", "SVCTEST"};
  o.pipe_stdout = true;
  ASSERT_TRUE(child.Start(o));
  fs::path ready = root_ / "SVCTEST.ready";
  // The ready file shows that the service is up, polled for up to 2000 x 10 ms = 20 seconds. A
  // SIGINT sent before the program handles it would simply kill it.
  for (int i = 0; i < 2000 && !fs::exists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(ready));
  ASSERT_TRUE(child.Signal(SIGINT));
  RunResult r = child.Communicate({}, kWaitMs);
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.exited);
  // A normal exit with 0 shows that the signal was turned into a stop request and did not end the
  // process.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "running\nstop requested\nstopped\n");
  // Nothing is reported in console mode.
  EXPECT_FALSE(fs::exists(ServiceStatusPath("SVCTEST")));
  EXPECT_FALSE(fs::exists(ServicePidPath("SVCTEST")));
}

TEST(ServiceStatusFile, FormatsAndParsesTheRecord) {
  StatusRecord r;
  r.status.dwCurrentState = SERVICE_STOP_PENDING;
  r.status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  r.status.dwWin32ExitCode = 5;
  r.status.dwServiceSpecificExitCode = 7;
  r.status.dwCheckPoint = 3;
  r.status.dwWaitHint = 20000;
  r.status.dwProcessId = 1234;
  r.controls_handled = 9;
  std::string text = FormatStatusRecord(r);
  EXPECT_EQ(text,
            "state=3 stop-pending\ncontrols_accepted=1\nwin32_exit_code=5\nservice_exit_code=7\n"
            "check_point=3\nwait_hint=20000\npid=1234\ncontrols_handled=9\n");
  StatusRecord back;
  ASSERT_TRUE(ParseStatusRecord(text, &back));
  EXPECT_EQ(back.status.dwCurrentState, SERVICE_STOP_PENDING);
  EXPECT_EQ(back.status.dwWaitHint, 20000u);
  EXPECT_EQ(back.status.dwProcessId, 1234);
  EXPECT_EQ(back.controls_handled, 9u);

  // States 1 to 7 are valid, so 0 and 8 sit just outside. A record without a state line is refused
  // even if other keys are present.
  for (const char* bad : {"", "pid=1\n", "state=0\n", "state=8\n", "state=x\n", "state=\n"}) {
    EXPECT_FALSE(ParseStatusRecord(bad, nullptr)) << bad;
  }
  // Carriage returns, unknown keys and absent keys are tolerated, so long as the state is
  // readable. back held state 3 before, so the 4 must come from this text.
  EXPECT_TRUE(ParseStatusRecord("state=4\r\nfuture_key=1\r\n", &back));
  EXPECT_EQ(back.status.dwCurrentState, SERVICE_RUNNING);
}

}  // namespace
