/*
 * Gives the verdict on a received message: 1 lets it pass, 0 refuses it. CheckVirusMail drives the
 * work, and the plug-in's answer comes first: a refusal, or a plug-in that could not run, ends the
 * check before the heuristics are reached. CallScannerPlugin takes the setting apart with
 * SplitScannerModule and tests the file's mode before loading it, because loading a library can
 * already run code in it.
 */
#include "receiver/virus_check.h"

#include <sys/stat.h>

#include <cstring>
#include <system_error>
#include <vector>

#include "common/service/receive_log.h"
#include "common/service/service_frame.h"
#include "common/service/service_state.h"
#include "common/spool/spool_names.h"
#include "platform/dynlib/dynamic_library.h"
#include "plugin/message_proc.h"
#include "receiver/client_pass_list.h"
#include "receiver/message_checks.h"
#include "receiver/quarantine_copy.h"
#include "receiver/receiver_settings.h"
#include "receiver/virus_heuristics.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kEventScannerNotRun = 120;
constexpr std::string_view kNotScanned = "451 4.3.0 Requested action aborted: local error in processing.\r\n";

const std::vector<std::string>& SuspectNotes() {
  static const std::vector<std::string> notes = {
      "  ------------ warning ------------",
      "  The doubt of the \"unknown virus\".",
      "  ---------------------------------",
  };
  return notes;
}

// A limit of 0 means no limit, and a message of exactly the limit is still examined. When the size
// cannot be read the answer is false, so the message goes on to the heuristics instead of skipping
// them.
bool LargerThan(const fs::path& message, std::uint32_t limit) {
  if (limit == 0) return false;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(message, ec);
  return !ec && size > limit;
}

}  // namespace

// With "/opt/my av/scan.so" in double quotes followed by a blank and -q x, the path is /opt/my
// av/scan.so and the arguments are -q x. Without a closing quote the whole rest is the path and
// there are no arguments.
ScannerModule SplitScannerModule(std::string_view setting) {
  ScannerModule module;
  std::string_view arguments;
  if (setting.starts_with('"')) {
    const std::size_t close = setting.find('"', 1);
    module.path = std::string(setting.substr(1, close == std::string_view::npos ? close : close - 1));
    if (close != std::string_view::npos) {
      // Text between the closing quote and the next blank is dropped.
      const std::size_t blank = setting.find(' ', close + 1);
      if (blank != std::string_view::npos) arguments = setting.substr(blank + 1);
    }
  } else {
    const std::size_t blank = setting.find(' ');
    module.path = std::string(setting.substr(0, blank));
    if (blank != std::string_view::npos) arguments = setting.substr(blank + 1);
  }
  // One byte less than the plug-in's buffer, so that CallScannerPlugin can copy the text and still
  // have a zero byte after it.
  module.arguments = std::string(arguments.substr(0, plugin::kMessageProcOptionSize - 1));
  return module;
}

int CallScannerPlugin(std::string_view setting, std::string_view program_folder, const fs::path& message,
                      std::string& reply, std::string& why) {
  reply.clear();
  if (setting.empty()) return 1;
  const ScannerModule module = SplitScannerModule(setting);
  fs::path path(module.path);
  if (!path.is_absolute()) path = fs::path(std::string(program_folder)) / path;

  // A library that others could replace would run their code here.
  struct stat st {};
  // stat follows symbolic links, so the mode tested below is that of the library file, not of a
  // link to it.
  if (::stat(path.c_str(), &st) != 0) {
    why = path.string() + ": " + std::strerror(errno);
    return kScannerNotRun;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = path.string() + ": writable by group or others";
    return kScannerNotRun;
  }
  platform::DynamicLibrary library;
  if (!library.Load(path)) {
    why = library.error();
    return kScannerNotRun;
  }
  const auto proc = library.FindFunction<plugin::MessageProcFn>(plugin::kMessageProcName);
  if (proc == nullptr) {
    why = path.string() + ": no MessageProc";
    return kScannerNotRun;
  }
  // Zero-filled, so the copied argument text is terminated whatever its length.
  char buffer[plugin::kMessageProcOptionSize] = {};
  std::memcpy(buffer, module.arguments.data(), module.arguments.size());
  const std::string folder = message.parent_path().string();
  const int result = proc(folder.c_str(), message.c_str(), buffer);
  library.Close();
  // The plug-in may have filled the whole buffer; the forced last zero keeps the assignment to
  // reply inside it.
  buffer[sizeof buffer - 1] = '\0';
  reply = buffer;
  // Folding every other value into 1 keeps a plug-in that itself returns -1 from being taken for
  // kScannerNotRun.
  return result == 0 ? 0 : 1;
}

int IsPass3rdAddress(std::string_view client_address) {
  return IsListedClient(Settings().program_folder, "pass3rd.dat", client_address);
}

int CheckVirusMail(ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  const fs::path message = ctx.temp_msg_path;
  if (IsPass3rdAddress(ctx.client_address_text) == 0) {
    std::string reply;
    std::string why;
    const int result = CallScannerPlugin(s.third_party_modeule, s.program_folder, message, reply, why);
    if (result == kScannerNotRun) {
      const std::string text = "The scanner plug-in was not run: " + why;
      common::WriteReceiveLog(ctx.tag, text);
      common::DebugPrint("%s\n", text.c_str());
      common::ReportEventLog(text, kEventScannerNotRun, kServiceName, platform::EventType::kError);
      // A 451 reply is a temporary failure in SMTP, so the sending server can try again once the
      // plug-in works.
      SetReply(ctx, std::string(kNotScanned));
      ctx.transaction.refusal_written = true;
      return 0;
    }
    if (result == 0) {
      common::WriteReceiveLog(ctx.tag, "Scanner plug-in refused the message: " + reply);
      return 0;
    }
  }
  // Both tests come before the word list is loaded and the message is read, so a message they
  // exempt costs neither.
  if (s.virus_doubtful_check == 0 || LargerThan(message, s.virus_mail_size)) return 1;

  const fs::path work = s.temp_folder + common::SpoolFileName(common::MessageName(ctx.msg_number), ".obj");
  if (!IsSuspectMessage(message, work, LoadSuspiciousWords(s.program_folder))) return 1;
  common::WriteReceiveLog(ctx.tag, "The doubt of the \"unknown virus\".");
  // Other non-zero values refuse the suspect as well, but keep no copy.
  if (s.virus_doubtful_check == 1) {
    KeepQuarantineCopy(ViruslogFolder(), ctx.msg_number, message, ctx.temp_rcp_path, SuspectNotes());
  }
  return 0;
}

}  // namespace orvel::receiver
