// The service frame: status reports and events in-process, and a small
// service program built on the frame, driven through its command line and
// the service manager.
#include "common/service/service_frame.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/service/service_state.h"
#include "platform/files/text_file.h"
#include "platform/pipe/pipe_client.h"
#include "platform/pipe/pipe_name.h"
#include "platform/process/child_process.h"
#include "platform/service/service_manager.h"
#include "platform/service/status_file.h"

namespace orvel::common {
namespace {
namespace fs = std::filesystem;

constexpr const char* kName = "ORVLTESTSVC";
constexpr const char* kDisplay = "ORVEL Test Service";
// The full pipe name for WakePipe. The socket test further down passes the same name without its
// prefix to PipeSocketPath.
constexpr const char* kPipe = "\\\\.\\pipe\\ORVEL TESTSVC";

class ScratchRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/svfXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Set before any service call, so that files go below the scratch root. Programs started by a
    // test inherit it and use the same root.
    setenv("ORVEL_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Reads the file afresh at each call, so a test sees the events written up to that moment, by
  // itself or by a child process.
  std::string EventLog() const {
    std::string text;
    platform::ReadFile(root_ / "log" / "eventlog", text);
    return text;
  }
  fs::path root_;
};

// In-process: status reports and event texts.
class FrameReportsTest : public ScratchRoot {
 protected:
  void SetUp() override {
    ScratchRoot::SetUp();
    SetCurrentService(ServiceDefinition{
        .service_name = "ORVLRS", .display_name = "ORVEL ESMTP Receiver", .version_label = "(4.AG)"});
  }
  // Debug mode and both error codes are shared by the whole process; left as they are, they would
  // change what the next test reports.
  void TearDown() override {
    SetDebugMode(false);
    SetSavedErrorCode(0);
    SetLastErrorCode(0);
    ScratchRoot::TearDown();
  }
};

TEST_F(FrameReportsTest, DebugModeReportsNothingAndSucceeds) {
  SetDebugMode(true);
  for (DWORD state : {platform::SERVICE_START_PENDING, platform::SERVICE_RUNNING,
                      platform::SERVICE_STOP_PENDING, platform::SERVICE_STOPPED}) {
    EXPECT_EQ(ReportServiceStatus(state, 0, 3000), 1);
  }
  // Success alone would not show that debug mode kept quiet; the missing run folder shows that no
  // status was written.
  EXPECT_FALSE(fs::exists(root_ / "run"));
  // Outside debug mode and outside the dispatcher there is nobody to report to.
  SetDebugMode(false);
  EXPECT_EQ(ReportServiceStatus(platform::SERVICE_RUNNING, 0, 0), 0);
}

TEST_F(FrameReportsTest, EventsCarryTheFormattedTextAndTheMessage) {
  // An error event takes the last error over as the saved one and puts it into the text: 1060
  // here. The log line is then service, level, event number, formatted text and message.
  SetLastErrorCode(platform::ERROR_SERVICE_DOES_NOT_EXIST);
  ReportEventLog("StartServiceCtrlDispatcher failed.", kEventDispatcherFailed, "%s error: %d",
                 platform::EventType::kError);
  EXPECT_EQ(SavedErrorCode(), platform::ERROR_SERVICE_DOES_NOT_EXIST);
  // A warning keeps the saved error; the service name alone as format.
  SetLastErrorCode(5);
  // The format has no placeholders, so the text is just the name. The last error is 5 by now, yet
  // the saved code must stay 1060, because only the error event replaces it.
  ReportEventLog("receivelog write fail.", kEventReceiveLogFailed, "ORVLRS", platform::EventType::kWarning);
  EXPECT_EQ(SavedErrorCode(), platform::ERROR_SERVICE_DOES_NOT_EXIST);

  // With event_message_first the message stands before the formatted text, the reverse of the
  // first event.
  SetCurrentService(ServiceDefinition{.service_name = "KERBO", .event_message_first = true});
  ReportEventLog("SetServiceStatus", 5, "%s error: %d", platform::EventType::kError);

  const std::string events = EventLog();
  EXPECT_NE(events.find("ORVLRS error 200 ORVLRS error: 1060 StartServiceCtrlDispatcher failed.\n"),
            std::string::npos)
      << events;
  EXPECT_NE(events.find("ORVLRS warning 115 ORVLRS receivelog write fail.\n"), std::string::npos) << events;
  // The two fives have different sources: the first is the event number passed in, the second the
  // last error set before the warning.
  EXPECT_NE(events.find("KERBO error 5 SetServiceStatus KERBO error: 5\n"), std::string::npos) << events;
}

TEST_F(FrameReportsTest, LastErrorText) {
  SetLastErrorCode(platform::ERROR_SERVICE_EXISTS);
  const std::string text = FormatLastError();
  // 0x431 is 1073, the code set above. The suffix is 8 characters long, so the size check below
  // demands some message text in front of it.
  EXPECT_TRUE(text.ends_with(" (0x431)")) << text;
  EXPECT_GT(text.size(), 8u);
}

// The test service, driven from outside.
class TestServiceProgram : public ScratchRoot {
 protected:
  void SetUp() override {
    ScratchRoot::SetUp();
    fs::create_directories(root_ / "bin");
    program_ = root_ / "bin" / "orvltestsvc";
    // Each test runs its own copy under the scratch root, so the installed image path and the
    // program name in the usage text are known.
    fs::copy_file(ORVEL_TEST_SERVICE_PROGRAM, program_);
    setenv("ORVEL_TESTSVC_PHASE_MS", "300", 1);
  }
  void TearDown() override {
    platform::ServiceStatus status;
    // Catches a service left running when an ASSERT ended the test early. The process number must
    // be above 0, since kill with 0 would signal the test's own process group. This comes before
    // the root is removed, because the service runs from there.
    if (platform::QueryServiceStatus(kName, &status) && status.dwProcessId > 0) {
      ::kill(status.dwProcessId, SIGKILL);
    }
    unsetenv("ORVEL_TESTSVC_PHASE_MS");
    ScratchRoot::TearDown();
  }

  // Runs the program to its end and returns its output, with stderr merged in so that failure
  // messages can be compared too. It cannot be used for a run that the test has to influence on
  // the way.
  platform::RunResult Run(std::vector<std::string> args) {
    platform::SpawnOptions options;
    options.argv = {program_.string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.pipe_stdout = true;
    options.stderr_to_stdout = true;
    platform::ChildProcess child;
    if (!child.Start(options)) return {};
    return child.Communicate("", 60000);
  }

  std::vector<std::string> ServiceLog() const {
    std::vector<std::string> lines;
    platform::ReadTextLines(root_ / "testsvc.log", lines);
    return lines;
  }

  bool WaitForLogLines(std::size_t count) const {
    // Up to 1000 looks 10 ms apart, so about ten seconds. The test goes on as soon as the lines
    // are there; more lines than asked for also count as success.
    for (int i = 0; i < 1000; ++i) {
      if (ServiceLog().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  fs::path program_;
};

TEST_F(TestServiceProgram, OptionsAndUsage) {
  // Options are accepted with either a hyphen or a slash, and in upper, lower or mixed case.
  for (const char* word : {"-version", "/VERSION", "-Version"}) {
    const auto result = Run({word});
    EXPECT_TRUE(result.exited && result.exit_code == 0) << word;
    EXPECT_EQ(result.output, "ORVEL Test Service (0.01)\n") << word;
  }
  // Anything else prints the usage and tries the dispatcher, which fails
  // outside the service manager.
  for (std::vector<std::string> args : {std::vector<std::string>{"install"},
                                        std::vector<std::string>{"-bogus"}, std::vector<std::string>{}}) {
    const auto result = Run(args);
    // The exit code reflects the failed dispatcher and not the usage text, so a caller can tell
    // that no service was run.
    EXPECT_TRUE(result.exited && result.exit_code != 0);
    EXPECT_NE(result.output.find("orvltestsvc -install          Inserts service.\n"
                                 "orvltestsvc -remove           Removes service.\n"
                                 "orvltestsvc -debug            Executes as the console application.\n"
                                 "orvltestsvc -version          Displays a version.\n"
                                 "\nSeveral seconds or the debug mode borrows to end.\n"
                                 "waiting...\n"),
              std::string::npos)
        << result.output;
  }
  // 1063 is the Windows code for a process that cannot connect to the service controller, which
  // fits a program started by hand.
  EXPECT_NE(EventLog().find("ORVLTESTSVC error 200 ORVLTESTSVC error: 1063 "
                            "StartServiceCtrlDispatcher failed."),
            std::string::npos)
      << EventLog();
  platform::ServiceConfig config;
  EXPECT_FALSE(platform::QueryServiceConfig(kName, &config));  // "install" installed nothing
}

TEST_F(TestServiceProgram, InstallStartWakeStopRemove) {
  // Each spelling installs; a second install fails with a non-zero status.
  auto result = Run({"/INSTALL"});
  EXPECT_TRUE(result.exited && result.exit_code == 0);
  EXPECT_EQ(result.output, "ORVEL Test Service installed.\n");
  result = Run({"-Install"});
  EXPECT_TRUE(result.exited && result.exit_code != 0);
  // The first installation must survive the failed second one; the configuration read below is
  // still complete.
  EXPECT_TRUE(result.output.starts_with("CreateService failed - ")) << result.output;
  platform::ServiceConfig config;
  ASSERT_TRUE(platform::QueryServiceConfig(kName, &config));
  EXPECT_EQ(config.image_path, program_.string());
  EXPECT_EQ(config.start_type, platform::SERVICE_DEMAND_START);
  EXPECT_EQ(config.display_name, kDisplay);

  // Watch the status file through the whole run.
  std::atomic<bool> watching{true};
  // Filled by the watcher thread alone and read only after the join, so it needs no lock. A state
  // is added when it differs from the last one, which turns many polls into a list of changes.
  std::vector<DWORD> states;
  std::thread watcher([&] {
    while (watching) {
      platform::StatusRecord record;
      if (platform::ReadStatusRecord(kName, &record) &&
          (states.empty() || states.back() != record.status.dwCurrentState)) {
        states.push_back(record.status.dwCurrentState);
      }
      // Short against the 300 ms phases set in SetUp, so the pending states are not missed between
      // two polls.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  DWORD error = 0;
  ASSERT_TRUE(platform::StartService(kName, &error)) << error;
  platform::ServiceStatus status;
  ASSERT_TRUE(platform::WaitForServiceState(kName, platform::SERVICE_RUNNING, 10000, &status));
  // The status report and the log line are written separately, so seeing SERVICE_RUNNING does not
  // yet mean that "running" is in the log.
  ASSERT_TRUE(WaitForLogLines(1));

  // A connection only wakes the service, whatever the client sends.
  EXPECT_TRUE(platform::WakePipe(kPipe));
  ASSERT_TRUE(WaitForLogLines(2));
  // A plain socket is used here because the test has to choose what is sent. The text looks like a
  // command, to show that the service does not act on it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr was zeroed, and copying one byte less than the field holds keeps the path terminated.
  std::strncpy(addr.sun_path, platform::PipeSocketPath("ORVEL TESTSVC").c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  (void)!::send(fd, "STOP\r\n", 6, MSG_NOSIGNAL);
  ::close(fd);
  ASSERT_TRUE(WaitForLogLines(3));
  ASSERT_TRUE(platform::QueryServiceStatus(kName, &status));
  // Asked after the third log line, so the connection has been handled by then and the service is
  // still running.
  EXPECT_EQ(status.dwCurrentState, platform::SERVICE_RUNNING);

  // SIGTERM stops it within its wait hint.
  ASSERT_GT(status.dwProcessId, 0);
  ::kill(status.dwProcessId, SIGTERM);
  EXPECT_TRUE(platform::WaitForServiceState(kName, platform::SERVICE_STOPPED, 5000, &status));
  // Gives the watcher time for a last poll; without it the list could end before SERVICE_STOPPED.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  watching = false;
  watcher.join();
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  // The exact list proves the order, and that no state was skipped or reported again after
  // another.
  EXPECT_EQ(states, (std::vector<DWORD>{platform::SERVICE_START_PENDING, platform::SERVICE_RUNNING,
                                        platform::SERVICE_STOP_PENDING, platform::SERVICE_STOPPED}));
  // One "woken" for each of the two connections, whether or not the client sent anything.
  EXPECT_EQ(ServiceLog(), (std::vector<std::string>{"running", "woken", "woken", "stopping"}));

  result = Run({"-remove"});
  EXPECT_TRUE(result.exited && result.exit_code == 0);
  EXPECT_EQ(result.output, "ORVEL Test Service removed.\n");
  // The output alone does not prove the removal; the service must also be gone from the manager,
  // which the second remove then confirms by failing to open it.
  EXPECT_FALSE(platform::OpenService(kName));
  result = Run({"/remove"});
  EXPECT_TRUE(result.exited && result.exit_code != 0);
  EXPECT_TRUE(result.output.starts_with("OpenService failed - ")) << result.output;
}

TEST_F(TestServiceProgram, StopIsRefusedWhileStartPending) {
  // Replaces the 300 ms of SetUp to keep the service pending long enough for the checks below. It
  // has to be set before StartService, as the service gets it through its environment.
  setenv("ORVEL_TESTSVC_PHASE_MS", "1500", 1);
  ASSERT_EQ(Run({"-install"}).exit_code, 0);
  ASSERT_TRUE(platform::StartService(kName));
  platform::ServiceStatus status;
  ASSERT_TRUE(platform::QueryServiceStatus(kName, &status));
  ASSERT_EQ(status.dwCurrentState, platform::SERVICE_START_PENDING);
  // While pending the service accepts no controls, so the manager refuses the stop itself. Once
  // running it accepts exactly the stop control.
  EXPECT_EQ(status.dwControlsAccepted, 0u);
  DWORD error = 0;
  EXPECT_FALSE(platform::ControlService(kName, platform::SERVICE_CONTROL_STOP, &status, &error));
  EXPECT_EQ(error, platform::ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  ASSERT_TRUE(platform::WaitForServiceState(kName, platform::SERVICE_RUNNING, 10000, &status));
  EXPECT_EQ(status.dwControlsAccepted, platform::SERVICE_ACCEPT_STOP);

  // Removing the running service stops it first.
  const auto result = Run({"-remove"});
  EXPECT_TRUE(result.exited && result.exit_code == 0);
  // The start and the end of the output are compared separately, so the progress text printed
  // while waiting for the stop may vary in length.
  EXPECT_TRUE(result.output.starts_with("Stopping ORVEL Test Service.")) << result.output;
  EXPECT_NE(result.output.find("\nORVEL Test Service stopped.\nORVEL Test Service removed.\n"),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(platform::OpenService(kName));
}

TEST_F(TestServiceProgram, DebugRunsInTheForegroundUntilCtrlC) {
  // Started directly and not through Run, which would wait for the end, while this test must wake
  // and interrupt the running program.
  platform::SpawnOptions options;
  options.argv = {program_.string(), "-debug"};
  options.pipe_stdout = true;
  platform::ChildProcess child;
  ASSERT_TRUE(child.Start(options));
  ASSERT_TRUE(WaitForLogLines(1));  // running
  // A peer gone while the service writes to it is no reason to end: the
  // service ignores SIGPIPE.
  std::string status;
  ASSERT_TRUE(platform::ReadFile("/proc/" + std::to_string(child.pid()) + "/status", status));
  const std::size_t ignored = status.find("\nSigIgn:\t");
  ASSERT_NE(ignored, std::string::npos);
  // Skips the 9 characters of the label and reads 16 hex digits. Signal n is bit n - 1 of the
  // mask, so SIGPIPE, number 13 on Linux, is bit 12 or 0x1000.
  const unsigned long long mask = std::stoull(status.substr(ignored + 9, 16), nullptr, 16);
  EXPECT_NE(mask & (1ULL << (SIGPIPE - 1)), 0u) << status;
  EXPECT_TRUE(platform::WakePipe(kPipe));
  ASSERT_TRUE(WaitForLogLines(2));
  // Sends the signal that Ctrl+C sends. The wait for the second log line comes first, so that
  // "woken" is sure to be logged before the stop.
  ASSERT_TRUE(child.Signal(SIGINT));
  const auto result = child.Communicate("", 30000);
  EXPECT_TRUE(result.exited && result.exit_code == 0);
  EXPECT_TRUE(result.output.starts_with("Debugging ORVEL Test Service.\n")) << result.output;
  // The interrupt takes the same route as a stop control, and the three messages must follow each
  // other without anything between them.
  EXPECT_NE(result.output.find("SERVICE_CONTROL_STOP in debug mode.\nStopping ORVEL Test Service.\n"
                               "Service Stoped.\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(ServiceLog(), (std::vector<std::string>{"running", "woken", "stopping"}));
  // Matches the in-process debug test: a foreground run leaves no status file, so the manager
  // never sees it as a running service.
  EXPECT_FALSE(fs::exists(platform::ServiceStatusPath(kName)));  // nothing reported
}

}  // namespace
}  // namespace orvel::common
