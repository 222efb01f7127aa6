/*
 * Runs the steps a service takes while starting: finding and probing its spool, waiting for
 * folders, making the control pipe, printing the banner and starting a listener. Each test gets
 * its own temporary root, but the service definition, debug mode, stop flag and control pipe are
 * shared by the whole process, so the fixture sets them up and puts them back. The waiting tests
 * create the pipe first, start the wait on another thread and then signal the stop event.
 */
#include "common/service/startup_steps.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "common/service/service_frame.h"
#include "common/service/service_state.h"
#include "platform/files/text_file.h"
#include "platform/pipe/pipe_client.h"
#include "platform/pipe/pipe_name.h"
#include "platform/pipe/pipe_server.h"
#include "platform/registry/registry.h"

namespace orvel::common {
namespace {
namespace fs = std::filesystem;

constexpr const char* kPipe = "\\\\.\\pipe\\ORVEL TESTSTEPS";

class StartupStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/stpXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Set before the registry write below, because the registry is kept under this root; the probe
    // test counts it among the entries there.
    setenv("ORVEL_ROOT", root_.c_str(), 1);
    fs::create_directories(root_ / "bin");
    SetCurrentService(ServiceDefinition{
        .service_name = "ORVLRS", .display_name = "ORVEL ESMTP Receiver", .version_label = "(4.AG)"});
    platform::RegWriteString("SYSTEM\\CurrentControlSet\\Services\\ORVLRS", "ImagePath",
                             (root_ / "bin" / "orvlrs").string());
    SetDebugMode(true);  // status reports succeed without a service manager
    ServiceStopFlag() = false;
  }
  void TearDown() override {
    // Closed while the root still exists, and so that the next test can create a pipe of the same
    // name.
    CloseControlPipe();
    SetDebugMode(false);
    ServiceStopFlag() = false;
    unsetenv("SPOOLBASE");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST_F(StartupStepsTest, SpoolRootExpansion) {
  setenv("SPOOLBASE", (root_ / "data").c_str(), 1);
  const std::string program = (root_ / "bin").string() + "/";
  // An empty value and the %SystemRoot% form both give the spool folder under the root. Other
  // variables come from the environment, a relative path is placed under the program's folder, and
  // the result ends in exactly one slash, whether or not the value had one.
  const struct {
    std::string configured;
    std::string root;
  } cases[] = {
      {"", root_.string() + "/spool/"},
      {"%SystemRoot%\\SYSTEM32\\ORVEL\\MAIL", root_.string() + "/spool/"},
      {"%SPOOLBASE%/mail", root_.string() + "/data/mail/"},
      {"/var/spool/orvel/", "/var/spool/orvel/"},
      {"spool", program + "spool/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandSpoolRoot(c.configured, program), c.root) << c.configured;
  }
}

TEST_F(StartupStepsTest, SpoolProbeNeverTouchesExistingFiles) {
  // A file that happens to carry the service's name stays as it was.
  const fs::path same_name = root_ / "ORVLRS";
  std::ofstream(same_name) << "keep me";
  const std::string spool = (root_ / "spool" / "not" / "yet").string();
  EXPECT_EQ(IsSpoolReady(spool), 1);  // probed in the nearest existing folder
  std::string content;
  platform::ReadFile(same_name, content);
  EXPECT_EQ(content, "keep me");
  std::size_t entries = 0;
  // The log folder is left out because events are written there. A count of 3 also shows that the
  // probe did not create the missing "spool" folders.
  for (const auto& e : fs::directory_iterator(root_)) entries += e.path().filename() != "log";
  EXPECT_EQ(entries, 3u);  // bin, registry, ORVLRS: the probe left nothing

  // A place that cannot hold files is not ready.
  EXPECT_EQ(IsSpoolReady("/dev/null/spool"), 0);
  EXPECT_EQ(IsSpoolReady("/proc/self/spool"), 0);
}

TEST_F(StartupStepsTest, WaitForFolderGivesUpAndStops) {
  // A reachable folder returns at once; an unreachable one after its tries.
  WaitForFolder(root_.string(), 5, std::chrono::hours(1));
  // /dev/null is not a folder, so nothing below it can ever become reachable. Zero tries must
  // return too.
  WaitForFolder("/dev/null/mail", 0, std::chrono::milliseconds(1));
  WaitForFolder("/dev/null/mail", 3, std::chrono::milliseconds(1));
  // The stop ends a long wait.
  ASSERT_EQ(CreateControlPipe(kPipe), 1);
  auto waiting =
      std::async(std::launch::async, [] { WaitForFolder("/dev/null/mail", 5, std::chrono::hours(1)); });
  // Gives the other thread time to enter its wait. The limit of 30 seconds is far below the hour
  // between tries, so only the stop can explain a timely return.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  SignalStopEvent();
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(StartupStepsTest, ControlPipeWakesStopsAndIsNotOpenToEveryone) {
  ASSERT_EQ(CreateControlPipe(kPipe), 1);
  // Takes the bare pipe name, without the prefix that kPipe carries.
  const fs::path socket = platform::PipeSocketPath("ORVEL TESTSTEPS");
  struct stat st {};
  ASSERT_EQ(::stat(socket.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // On Linux, connecting to a Unix socket needs write permission on its file, so a clear bit keeps
  // other users out.
  EXPECT_EQ(st.st_mode & S_IWOTH, 0u);

  EXPECT_EQ(WaitControlPipe(0), ControlWait::kTimeout);
  // A client that connects and even writes only wakes the service.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copying one byte less than the array holds leaves the final zero of the cleared address in
  // place.
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  (void)!::send(fd, "QUIT\r\n", 6, MSG_NOSIGNAL);
  EXPECT_EQ(WaitControlPipe(5000), ControlWait::kWoken);
  ::close(fd);
  EXPECT_TRUE(platform::WakePipe(kPipe));
  EXPECT_EQ(WaitControlPipe(5000), ControlWait::kWoken);

  EXPECT_FALSE(StopEventSet());
  SignalStopEvent();
  EXPECT_TRUE(StopEventSet());
  // Both wake-ups were consumed by the waits above, so this result comes from the stop event
  // alone.
  EXPECT_EQ(WaitControlPipe(5000), ControlWait::kStopped);
  CloseControlPipe();
  EXPECT_FALSE(fs::exists(socket));
}

TEST_F(StartupStepsTest, PipeThatCannotBeMadeRaisesEvent202) {
  // Another server holds the name first, which makes the creation below fail and return 0.
  platform::PipeServer other;
  ASSERT_TRUE(other.Create(kPipe));
  EXPECT_EQ(CreateControlPipe(kPipe), 0);
  std::string events;
  platform::ReadFile(root_ / "log" / "eventlog", events);
  EXPECT_NE(events.find("ORVLRS error 202 ORVLRS error: "), std::string::npos) << events;
  EXPECT_NE(events.find("The named pipe could not be made."), std::string::npos) << events;
}

TEST_F(StartupStepsTest, SpoolWaitEndsWithTheStopEvent) {
  ASSERT_EQ(CreateControlPipe(kPipe), 1);
  auto waiting = std::async(std::launch::async, [] { return WaitUntilSpoolReady("/dev/null/x"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  SignalStopEvent();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  // The stop event is still set here, yet a spool that is ready gives true: readiness counts
  // before the stop.
  EXPECT_TRUE(WaitUntilSpoolReady(root_.string()));
}

TEST_F(StartupStepsTest, BannerAndListenerStart) {
  testing::internal::CaptureStdout();
  PrintBanner();
  int ran = 0;
  // The result is the callback's own return value, so 1 and then 2 show that it ran once per call,
  // with the second argument 0 as well as 1.
  EXPECT_EQ(StartListener([&] { return ++ran; }, 0, 25), 1);
  EXPECT_EQ(StartListener([&] { return ++ran; }, 1, 143), 2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.starts_with("ORVEL ESMTP Receiver (4.AG) ")) << out;
  EXPECT_NE(out.find(" processor in the system.\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace orvel::common
