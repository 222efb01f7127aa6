// A small installation for the local-delivery tests: a fresh ORVEL_ROOT with
// a spool, a program folder and mailbox folders below it, the delivery
// agent's settings pointed at them, and helpers that write account files,
// aliases, lists and queued messages in their stored formats. Remote
// delivery and reports are fixtures that record what they are handed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/mailtext/base64.h"
#include "common/settings/settings_access.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_steps.h"
#include "delivery/rcp_info.h"
#include "mirror/reserved_name.h"
#include "platform/files/text_file.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"

namespace orvel::delivery::test {

namespace fs = std::filesystem;

// What the recording remote step was handed for one forward.
struct SentMail {
  // message holds the text the spool file had at the moment of sending, so it can still be checked
  // after the file is gone.
  std::string from, to, server, message;
};

// Takes the place of the SMTP client. A refusal leaves the same traces a test needs to see: an
// entry in the not-delivered list and an answer text. Set result before the delivery call to
// choose between success and refusal.
class RecordingRemote final : public RemoteDeliveryStep {
 public:
  RouteChoice GetSMTPServer(std::string&, const std::string& domain, RcpInfo& rcp) override {
    rcp.mServer = "mx." + domain;
    return RouteChoice{1, 1, 1};
  }
  // Reads the message file during the call, since a reduced forward copy is removed once the
  // forward is over. A result of 1 counts as delivered; another value also adds the recipient to
  // the list named by mNGList.
  int SendGlbalMail(RcpInfo& rcp) override {
    std::string text;
    platform::ReadFile(rcp.mMSG, text);
    sent.push_back({rcp.mFrom, rcp.mTo, rcp.mServer, text});
    if (result == 1) {
      rcp.mOKCount = 1;
    } else {
      // The list is read and written back with the new recipient at its end, so recipients refused
      // earlier in the same message stay in it.
      std::string list;
      platform::ReadFile(rcp.mNGList, list);
      list += rcp.mTo + "\r\n";
      platform::WriteTextFile(rcp.mNGList, platform::SplitLines(list), platform::LineEnd::kCrLf);
      rcp.mAnswer = "550 refused\r\n";
    }
    return result;
  }
  void ClearRoute() override { ++cleared; }

  int result = 1;  // what SendGlbalMail answers
  int cleared = 0;
  std::vector<SentMail> sent;
};

struct Report {
  std::string from, to, answer;
};

class RecordingReport final : public ReportStep {
 public:
  // Keeps the sender, the recipient and the server's answer and drops the other arguments.
  // Returning true tells the caller that the report was taken.
  bool ReturnMail(const std::string&, const RcpInfo& rcp, int, ReportReason) override {
    reports.push_back({rcp.mFrom, rcp.mTo, rcp.mAnswer});
    return true;
  }
  std::vector<Report> reports;
};

// The result of ReadFile is not passed on, so a caller that must tell a missing file from an empty
// one has to test fs::exists as well.
inline std::string ReadText(const fs::path& path) {
  std::string text;
  platform::ReadFile(path, text);
  return text;
}

// Creates the folders above the file, so writing a control file also creates the mailbox. Binary
// mode keeps CR LF as given. A failed ASSERT leaves this helper but not the calling test.
inline void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Agent settings, registry entries and installed steps are reached through global functions, so
// SetUp and TearDown must bring them to a known state around a test. A derived fixture that
// overrides SetUp has to call this one first.
class LocalDeliveryTest : public ::testing::Test {
 protected:
  // The reset comes first because it would undo settings made before it. The steps are installed
  // last, when the folders and settings they work with are in place.
  void SetUp() override {
    ResetAgentForTest();
    AgentSettings& s = Agent().settings;
    spool_ = root_.path() / "spool";
    program_ = root_.path() / "prog";
    mail_ = root_.path() / "mail";
    for (const char* folder : {"incoming", "holding", "domains", "lists", "exclusive", "temp", "dead"})
      fs::create_directories(spool_ / folder);
    fs::create_directories(program_);
    fs::create_directories(mail_);
    // The trailing slash matters: the queue folder on the next line is made by joining strings,
    // not paths.
    s.spool_root = spool_.string() + "/";
    s.queue_folder = s.spool_root + "incoming/";
    s.program_folder = program_.string() + "/";
    s.computer_name = "testhost";
    s.own_host_name = "mail.example.com";
    s.user_manager = 0;
    s.domain_names_are_local = {"example.com", "example.org"};
    s.post_master = "postmaster@example.com";
    // The pattern must lead to the same folder as Mailbox(): for taro both give mail/taro below
    // the scratch root.
    s.mailbox.mail_in_box_dir = mail_.string() + "/%USERNAME%";
    // The mailbox settings have a list of local names of their own, filled from the one above, so
    // this has to follow it.
    s.mailbox.domain_names_are_local = s.domain_names_are_local;
    s.mailbox.program_folder = program_;
    s.ad_retry_time = 2;
    s.ad_retry_msec = 10;
    s.ldap_retry_msec = 10;
    s.ldap_retry_time = 2;
    common::SetClustering(0);
    common::SetSpoolRoot(s.spool_root);
    mirror::SetReservedWords("@");
    remote_ = std::make_shared<RecordingRemote>();
    report_ = std::make_shared<RecordingReport>();
    // The fixture shares ownership of both recorders with the installed steps, so a test can
    // change result before a delivery and read the records after it.
    DeliverySteps steps;
    steps.remote = remote_;
    steps.report = report_;
    InstallSteps(steps);
  }

  // Installing empty steps drops the references to this test's recorders, and the reset keeps
  // changed settings from reaching the next test.
  void TearDown() override {
    InstallSteps(DeliverySteps{});
    ResetAgentForTest();
  }

  // A reference to the live settings, so a change made in a test takes effect at the next
  // delivery.
  AgentSettings& settings() { return Agent().settings; }
  fs::path Queue() const { return spool_ / "incoming"; }
  fs::path Mailbox(const std::string& user) const { return mail_ / user; }

  // One AccountDb record line: Base64 of the five fields, padded to 254
  // characters, then CR LF.
  static std::string AccountLine(const std::string& account, const std::string& group = "",
                                 const std::string& home = "", const std::string& full_name = "") {
    // The stored order is account, password, full name, group, home, which differs from the order
    // of the parameters.
    std::string line = common::Base64Encode(account + "\tpw\t" + full_name + "\t" + group + "\t" + home);
    // resize pads a short line and would cut a long one. Base64 turns 3 bytes into 4 characters,
    // so 189 bytes of fields give 252 characters and fit, while 190 give 256 and do not.
    line.resize(254, ' ');
    return line + "\r\n";
  }
  // Replaces the whole file of the domain, so the accounts of one domain have to be passed in one
  // call.
  void WriteAccountDb(const std::string& domain, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    WriteText(program_ / (domain + ".idx"), text);
  }

  static void AddAlias(const std::string& key, const std::string& alias, const std::string& mapped) {
    const std::string path = "SOFTWARE\\TRALM\\ZEB\\Aliases\\" + key;
    platform::RegWriteString(path, "Alias", alias);
    platform::RegWriteString(path, "MappedTo", mapped);
  }

  static std::string ListKey(const std::string& list) { return "SOFTWARE\\TRALM\\ZEB\\Lists\\" + list; }

  // A member is a subkey whose name is the address, with no value in it. An empty vector still
  // creates the Members key.
  static void AddList(const std::string& list, const std::vector<std::string>& members) {
    platform::RegKey key;
    platform::RegCreateKey(platform::RegRoot::kLocalMachine, ListKey(list) + "\\Members", key);
    for (const std::string& m : members) {
      platform::RegKey member;
      platform::RegCreateKey(key, m, member);
    }
  }

  // Queues a message: "<name>.MSG" with `text` and its envelope, and fills
  // the record as the queue engine does after claiming it.
  RcpInfo QueueMessage(const std::string& name, const std::string& from, const std::string& to,
                       const std::string& text) {
    const fs::path msg = Queue() / (name + ".MSG");
    WriteText(msg, text);
    RcpInfo rcp;
    InitRCP(rcp, 25);
    rcp.mHost = "mail.example.com";
    // A queue id is the first 11 characters: B0000000124-M00000001 gives B0000000124, while the
    // file names below keep the longer name.
    rcp.mQueueId = name.substr(0, 11);
    rcp.mMsgId = rcp.mQueueId + "@mail.example.com";
    rcp.mFrom = from;
    rcp.mTo = to;
    // The domain is what follows the first at sign; an address without one leaves it empty.
    const std::size_t at = to.find('@');
    rcp.mDomain = at == std::string::npos ? std::string() : to.substr(at + 1);
    rcp.mMSG = msg.string();
    rcp.mRcpCP = (Queue() / (name + ".$CP")).string();
    // The two result lists are named here but not created.
    rcp.mOKList = (Queue() / (name + ".$OK")).string();
    rcp.mNGList = (Queue() / (name + ".$NG")).string();
    // With an empty sender the Return-path line has no address, which is how the null sender is
    // queued.
    WriteText(rcp.mRcpCP,
              "Message-ID: <" + rcp.mMsgId + ">\r\nReturn-path: " + from + "\r\nRecipient: " + to + "\r\n");
    return rcp;
  }

  // The names of a folder's entries, sorted.
  static std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    // With the error code a missing folder gives an empty list instead of an exception, so an
    // empty result alone does not prove that the folder exists.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    // The order of a directory iterator is unspecified; sorting makes the result comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  orvel::test::ScratchRoot root_;
  fs::path spool_, program_, mail_;
  std::shared_ptr<RecordingRemote> remote_;
  std::shared_ptr<RecordingReport> report_;
};

}  // namespace orvel::delivery::test
