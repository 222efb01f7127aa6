// Test-only delivery steps: recipients are "delivered" by writing a copy of
// the message into <boxes>/<recipient>/ (one new file per delivery, so
// duplicates can be counted); remote results can be chosen per domain; a
// report is queued as a small message to the sender. Used by the in-process
// tests and by the program orvlds_fixture that the crash tests kill.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_steps.h"
#include "delivery/file_helpers.h"
#include "delivery/marker_lists.h"
#include "delivery/retry.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/text_file.h"

namespace orvel::delivery::fixture {

struct Attempt {
  std::string to;
  std::string message;  // message file name
  int try_number = 0;   // the record's try count before the attempt
};

struct Config {
  std::filesystem::path boxes;
  // Result per domain (lower case); missing: delivered (1).
  std::map<std::string, int> remote_results;
  // Called inside every delivery (before the copy), e.g. to hold workers.
  std::function<void(const RcpInfo&)> on_deliver;
};

class Recorder {
 public:
  void Add(Attempt a) {
    std::lock_guard<std::mutex> g(m_);
    attempts_.push_back(std::move(a));
  }
  std::vector<Attempt> Attempts() {
    std::lock_guard<std::mutex> g(m_);
    return attempts_;
  }
  void AddReport(const std::string& about) {
    std::lock_guard<std::mutex> g(m_);
    reports_.push_back(about);
  }
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> g(m_);
    return reports_;
  }

 private:
  std::mutex m_;
  std::vector<Attempt> attempts_;
  std::vector<std::string> reports_;
};

inline std::string LowerText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One more copy of the message in the recipient's box.
inline bool CopyToBox(const Config& config, const RcpInfo& rcp) {
  std::string data;
  if (!platform::ReadFile(rcp.mMSG, data)) return false;
  const std::filesystem::path box = config.boxes / LowerText(rcp.mTo);
  std::error_code ec;
  std::filesystem::create_directories(box, ec);
  for (int n = 1; n < 100000; ++n) {
    const auto target = box / (common::SpoolBaseName(rcp.mMSG) + "." + std::to_string(n));
    if (PublishData(target, data, false)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

class Local final : public LocalDeliveryStep {
 public:
  Local(Config* c, Recorder* r) : config_(c), recorder_(r) {}
  int CheckToAddress(const std::string&, std::string&, std::string&, int& is_list, int& no_reply) override {
    is_list = no_reply = 0;
    return 1;
  }
  int IsMailingList(std::string_view) override { return 0; }
  int CheckUseTime(const std::string&, const std::string&, const std::string&) override { return 1; }
  LocalOutcome SendLocalMail(const std::string&, const std::string&, RcpInfo& rcp, const std::string&,
                             int) override {
    recorder_->Add({rcp.mTo, common::SpoolBaseName(rcp.mMSG), 0});
    if (config_->on_deliver) config_->on_deliver(rcp);
    if (!CopyToBox(*config_, rcp)) {
      rcp.mAnswer = "451 mailbox not writable\r\n";
      return LocalOutcome::kTemporary;
    }
    return LocalOutcome::kDone;
  }

 private:
  Config* config_;
  Recorder* recorder_;
};

class Remote final : public RemoteDeliveryStep {
 public:
  Remote(Config* c, Recorder* r) : config_(c), recorder_(r) {}
  RouteChoice GetSMTPServer(std::string&, const std::string& domain, RcpInfo& rcp) override {
    rcp.mServer = "mx." + domain;
    return RouteChoice{1, 1, 1};
  }
  // One recipient per transaction; the next line is read ahead and left
  // pending, as the SMTP client leaves a recipient of another domain.
  int SendGlbalMail(RcpInfo& rcp) override {
    // The engine counted this try already; the count before it is wanted.
    RetryRecord record;
    const bool have =
        ReadRetryRecord(RetryFolder(rcp.mDomain, common::SpoolBaseName(rcp.mMSG)) + "Domain.mri", record);
    recorder_->Add({rcp.mTo, common::SpoolBaseName(rcp.mMSG), have ? record.try_number - 1 : 0});
    if (config_->on_deliver) config_->on_deliver(rcp);
    int result = 1;
    if (auto it = config_->remote_results.find(LowerText(rcp.mDomain)); it != config_->remote_results.end()) {
      result = it->second;
    }
    if (result == 1 && !CopyToBox(*config_, rcp)) result = 451;
    platform::CrashPoint("fixture-after-transaction");
    if (result == 1) {
      rcp.mOKCount = 1;
      rcp.mSentTo = rcp.mTo;
      rcp.mAnswer = "250 ok\r\n";
    } else {
      AppendListLine(rcp.mNGList, rcp.mTo);
      rcp.mNGCount = 1;
      rcp.mAnswer = std::to_string(result) + " refused by fixture\r\n";
    }
    ReadNextRecipient(rcp);
    return result;
  }

 private:
  Config* config_;
  Recorder* recorder_;
};

// Queues a small report to the sender (message first, then its envelope).
class Report final : public ReportStep {
 public:
  explicit Report(Recorder* r) : recorder_(r) {}
  bool ReturnMail(const std::string&, const RcpInfo& rcp, int index, ReportReason) override {
    recorder_->AddReport(rcp.mTo);
    if (rcp.mFrom.empty()) return true;
    const std::filesystem::path msg(rcp.mMSG);
    char tail[16];
    std::snprintf(tail, sizeof tail, "-E%03d", index);
    const std::string base = common::SpoolBaseName(rcp.mMSG) + rcp.mSuffix + tail;
    const auto folder = msg.parent_path();
    const std::string text = "Subject: Delivery failure\r\n\r\n" + rcp.mTo + "\r\n.\r\n";
    if (!PublishData(folder / (base + ".MSG"), text, true)) return false;
    return common::PublishEnvelope(folder / (base + ".RCP"), rcp.mMsgId, "", {rcp.mFrom});
  }

 private:
  Recorder* recorder_;
};

inline DeliverySteps MakeSteps(Config* config, Recorder* recorder) {
  DeliverySteps steps;
  steps.local = std::make_shared<Local>(config, recorder);
  steps.remote = std::make_shared<Remote>(config, recorder);
  steps.report = std::make_shared<Report>(recorder);
  return steps;
}

}  // namespace orvel::delivery::fixture
