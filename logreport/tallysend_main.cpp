// tallysend: mails one report. Called by the report script as
//   tallysend <to> -subject=<text> -message=<text> -attach=<file>
// with its settings (server, sender, TLS, SMTP AUTH) in sendmail.ini of the
// current folder. Exit status 0 when the server took the message.
#include <curl/curl.h>
#include <openssl/rand.h>

#include <chrono>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/mailtext/rfc822_date.h"
#include "logreport/mailer_settings.h"
#include "logreport/program_files.h"
#include "logreport/report_mail.h"
#include "logreport/smtp_submit.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"
#include "platform/text/hex_digit.h"

namespace {

using namespace orvel::logreport;

// Two hex digits come out for each byte, so the 12 bytes main asks for give 24 characters.
std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> data(bytes);
  if (RAND_bytes(data.data(), static_cast<int>(data.size())) != 1) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(now >> (i % 8 * 8));
  }
  return orvel::platform::LowerHex(data.data(), data.size());
}

// Returns the exit status, so main can report a failure and leave in one statement.
int Fail(const std::string& text) {
  std::cerr << "tallysend: " << text << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  ReportMail mail;
  std::string attach;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Matches the option's name in any letter case and keeps the rest as typed: "-Subject=Daily"
    // gives "Daily". An option with nothing after "=" still matches and stores an empty text, and
    // a repeated option replaces the earlier value.
    auto value_of = [&arg](std::string_view option, std::string& out) {
      if (!orvel::platform::StartsWithNoCase(arg, option)) return false;
      out = std::string(arg.substr(option.size()));
      return true;
    };
    if (value_of("-subject=", mail.subject) || value_of("-message=", mail.message) ||
        value_of("-attach=", attach)) {
      continue;
    }
    // The first argument without a leading dash is the recipient. A second one finds mail.to
    // filled and falls through to the error below, as an unknown option does. With no recipient
    // given, mail.to stays empty and goes to the address check that way.
    if (!arg.starts_with('-') && mail.to.empty()) {
      mail.to = std::string(arg);
      continue;
    }
    return Fail("unknown argument: " + std::string(arg));
  }

  MailerSettings settings;
  if (!ReadMailerSettings(std::string(kMailerSettingsFile), settings)) {
    return Fail("sendmail.ini cannot be read in the current folder");
  }
  mail.from = settings.from;
  mail.name = settings.name;
  mail.jis = orvel::platform::EqualNoCase(settings.charset, "iso-2022-jp");
  if (!IsPlainAddress(mail.to)) return Fail("the recipient address is not usable: " + mail.to);
  if (!IsPlainAddress(mail.from)) return Fail("the sender address (from) is not usable: " + mail.from);
  // The attachment is optional, but once named it must be readable, or nothing is sent.
  if (!attach.empty()) {
    if (!orvel::platform::ReadFile(attach, mail.attachment))
      return Fail("the attachment cannot be read: " + attach);
    // Only the last part of the path goes into the mail: "out/Tallyrawin.html" becomes
    // "Tallyrawin.html".
    mail.attachment_name = std::filesystem::path(attach).filename().string();
  }

  // Takes what follows the first "@". Were there none, npos + 1 would wrap to 0 and the whole
  // sender would be used.
  const std::string domain = mail.from.substr(mail.from.find('@') + 1);
  const std::string message = BuildReportMessage(
      mail, orvel::common::MakeRfc822Date(), RandomHex(12) + "@" + domain, "=_tallysend_" + RandomHex(12));

  SmtpServer server;
  server.host = settings.smtpserver;
  server.port = settings.port;
  server.tls = settings.ssl;
  server.auth = settings.esmtp;
  server.user = settings.authid;
  server.password = settings.authpass;
  server.ca_file = settings.cafile;

  // libcurl's global state must be set up before SubmitMessage creates its handle, and is released
  // only after that handle is gone.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string error;
  const bool sent = SubmitMessage(server, mail.from, mail.to, message, error);
  curl_global_cleanup();
  if (!sent) return Fail("the message was not sent: " + error);
  return 0;
}
