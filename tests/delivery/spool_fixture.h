// A fresh spool for an in-process test of the queue engine: a temporary
// ORVEL_ROOT with the agent's folders, settings set directly, the fixture
// steps installed, and helpers that queue messages and look at the spool.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/spool/spool_envelope.h"
#include "delivery/agent_state.h"
#include "delivery/service_start.h"
#include "platform/files/text_file.h"
#include "tests/delivery/fixture_steps.h"

namespace orvel::delivery::test {

namespace fs = std::filesystem;

class SpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = "/tmp/orv-dl-XXXXXX";
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    ::setenv("ORVEL_ROOT", root_.c_str(), 1);
    ResetAgentForTest();
    AgentSettings& s = Agent().settings;
    s.spool_root = (root_ / "spool").string() + "/";
    s.queue_folder = s.spool_root + "incoming/";
    s.computer_name = "testhost";
    Agent().pass.queue_folder = s.queue_folder;
    CreateSpoolFolders();
    config_.boxes = root_ / "boxes";
    InstallSteps(fixture::MakeSteps(&config_, &recorder_));
  }

  void TearDown() override {
    SetClockForTest(nullptr);
    InstallSteps(DeliverySteps{});
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  AgentSettings& settings() { return Agent().settings; }
  std::string queue() const { return Settings().queue_folder; }
  std::string spool(const std::string& folder) const { return Settings().spool_root + folder + "/"; }

  // Queues "B%010lu": message first, then its envelope.
  std::string Queue(unsigned long number, const std::string& from,
                    const std::vector<std::string>& recipients) {
    char name[32];
    std::snprintf(name, sizeof name, "B%010lu", number);
    const std::string msg = queue() + name + ".MSG";
    EXPECT_TRUE(PublishData(msg, std::string("Subject: test ") + name + "\r\n\r\nbody\r\n.\r\n", true));
    EXPECT_TRUE(
        common::PublishEnvelope(queue() + name + ".RCP", std::string(name) + "@host.test", from, recipients));
    return name;
  }

  // The number of copies in a recipient's box.
  int Copies(const std::string& recipient) const {
    const fs::path box = config_.boxes / fixture::LowerText(recipient);
    int n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(box, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  }

  // Every file below the spool folder (relative names), sorted.
  std::vector<std::string> Files(const std::string& folder) const {
    std::vector<std::string> out;
    const fs::path base = Settings().spool_root + folder;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file()) out.push_back(fs::relative(it->path(), base).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  static void SetMtime(const std::string& path, std::int64_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  fs::path root_;
  fixture::Config config_;
  fixture::Recorder recorder_;
};

}  // namespace orvel::delivery::test
