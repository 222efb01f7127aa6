// Pages 2 (size and recipient limits), 3 (the services' logs and their
// folders) and 4 (content filter switches).
#include <array>
#include <filesystem>
#include <system_error>

#include "admin/setting_catalogue.h"
#include "common/settings/admin_settings.h"
#include "usercgi/settings_pages.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;
namespace setting = admin::setting;

// WriteRelayLimits picks these rows by position: the message size must stay first and the
// recipient limit second.
const PageRow kRelayRows[] = {
    RowOf(setting::kMailInMaxSize, Field::recievelimit, RowKind::kDword),
    RowOf(setting::kRcptMaximum, Field::rcptlimit, RowKind::kDword),
};

const PageRow kFilterRows[] = {
    RowOf(setting::kVirusCheck, Field::mailfilter, RowKind::kFlag),
    RowOf(setting::kVirusDoubtfulCheck, Field::autoviruscheck, RowKind::kDword),
};

// A log's switch, then its folder, in the page's order. The receiver's
// accept log and connection trace share one switch value and are handled
// on their own.
struct LogRow {
  PageRow enabled;
  LogFolderRow folder;
};

// Each row pairs a switch with its folder, and the two may lie under different keys, as with the
// POP3 and IMAP4 detail logs. The last text of a row is the folder shown when none is stored.
const LogRow kLogRows[] = {
    {RowOf(setting::kServiceLog[0], Field::tavrslog, RowKind::kFlag),
     {Field::tavrslogdir, kReceiverParameters, "LogRSDir", "inlog/"}},
    {RowOf(setting::kServiceLog[1], Field::tavdslog, RowKind::kFlag),
     {Field::tavdslogdir, kDeliveryParameters, "LogDSDir", "outlog/"}},
    {{kDeliveryParameters, "MailSendLocallogEnabled", Field::tavdslocallog, RowKind::kFlag},
     {Field::tavdslocallogdir, kDeliveryParameters, "LogDSLocalBoxDir", "outlocallog/"}},
    {RowOf(setting::kDeliverySender2Log, Field::tavdssenderlog, RowKind::kFlag),
     {Field::tavdssenderlogdir, kDeliveryKey, "LogSenderDir", "senderlog/"}},
    {RowOf(setting::kDeliveryFailLog, Field::tavdsfaillog, RowKind::kFlag),
     {Field::tavdsfaillogdir, kDeliveryKey, "LogFailDir", "faillog/"}},
    {RowOf(setting::kServiceLog[2], Field::tavpop3slog, RowKind::kFlag),
     {Field::tavpop3slogdir, kPop3Parameters, "LogPOP3Dir", "pop3log/"}},
    {{kPop3Key, "AcceptlogEnabled", Field::tavpop3sdetaillog, RowKind::kFlag},
     {Field::tavpop3sdetaillogdir, kPop3Parameters, "LogPOP3DetailDir", "receivepop3/"}},
    {RowOf(setting::kServiceLog[3], Field::tavimap4slog, RowKind::kFlag),
     {Field::tavimap4slogdir, kImap4Parameters, "LogImap4Dir", "imap4log/"}},
    {{kImap4Key, "AcceptlogEnabled", Field::tavimap4sdetaillog, RowKind::kFlag},
     {Field::tavimap4sdetaillogdir, kImap4Parameters, "LogImap4DetailDir", "receiveimap4/"}},
};

const LogFolderRow kAcceptFolder = {Field::tavrsacceptlogdir, kReceiverKey, "LogAcceptDir", "acceptlog/"};
const LogFolderRow kTraceFolder = {Field::tavrsdetaillogdir, kReceiverKey, "LogRSDetailDir", "receivelog/"};

// The two folders handled on their own come first, then the nine of kLogRows: 2 + 9 = 11. Another
// log row needs a larger array, as the loop writes to i + 2 without a check. The array is filled
// from the tables above and so must stay below them.
const std::array<LogFolderRow, 11> kAllFolders = [] {
  std::array<LogFolderRow, 11> rows{kAcceptFolder, kTraceFolder};
  for (std::size_t i = 0; i < std::size(kLogRows); ++i) rows[i + 2] = kLogRows[i].folder;
  return rows;
}();

void ReadFolder(CgiContext& ctx, const LogFolderRow& row) {
  ctx.request.SetText(row.folder, ctx.settings.GetRegString(row.key, row.name, row.default_folder));
}

// A folder value outside the spool is not stored: the stored one stays.
bool WriteFolder(CgiContext& ctx, const LogFolderRow& row) {
  // The result tells whether the folder was accepted, not whether the settings store took it; that
  // outcome goes to NoteSettingWrite.
  const std::string& folder = ctx.request.text(row.folder);
  if (!IsSpoolSubfolder(folder)) return false;
  NoteSettingWrite(ctx, row.key, row.name, ctx.settings.SetRegString(row.key, row.name, folder));
  return true;
}

// The sub folder has to be relative: joining an absolute path with "/" would drop the spool root.
fs::path SpoolFolder(const CgiContext& ctx, std::string_view sub) {
  return fs::path(ctx.settings.spool_root()) / std::string(sub);
}

// The first part of a folder name (up to its first "/").
std::string_view FirstPart(std::string_view folder) { return folder.substr(0, folder.find('/')); }

}  // namespace

std::span<const LogFolderRow> LogFolderRows() { return kAllFolders; }

void ReadRelayLimits(CgiContext& ctx) {
  for (const PageRow& row : kRelayRows) ReadRow(ctx, row);
  // The mailbox limit is stored as two 32-bit halves. Both are widened to 64 bits before the
  // shift: high 1 and low 5 give 4294967301.
  const std::uint64_t low = admin::Read(ctx.settings, admin::setting::kMailInBoxSize);
  const std::uint64_t high = admin::Read(ctx.settings, admin::setting::kMailInBoxSizeHigh);
  ctx.request.SetNumber(Field::holdlimit, static_cast<std::int64_t>((high << 32) | low));
}

void WriteRelayLimits(CgiContext& ctx) {
  // Taken as unsigned so that the shift fills with zeros. 4294967301 is split back into low 5 and
  // high 1.
  const std::uint64_t hold = static_cast<std::uint64_t>(ctx.request.number(Field::holdlimit));
  WriteRow(ctx, kRelayRows[0]);
  WriteSetting(ctx, admin::setting::kMailInBoxSize, static_cast<std::uint32_t>(hold & 0xFFFFFFFFu));
  WriteSetting(ctx, admin::setting::kMailInBoxSizeHigh, static_cast<std::uint32_t>(hold >> 32));
  WriteRow(ctx, kRelayRows[1]);
}

void ReadLogSettings(CgiContext& ctx) {
  const common::AdminSettings& s = ctx.settings;
  Request& r = ctx.request;
  const bool accept = admin::Read(s, admin::setting::kReceiverAcceptlog) != 0;
  r.SetNumber(Field::tavrsacceptlog, accept ? 1 : 0);
  ReadFolder(ctx, kAcceptFolder);
  ReadFolder(ctx, kTraceFolder);
  std::error_code ec;
  // Only the first part of the name is tested: for "receivelog/" that is "receivelog" under the
  // spool. The error code keeps a failed test from throwing, and it then counts as no folder.
  const bool trace_folder =
      fs::is_directory(SpoolFolder(ctx, FirstPart(r.text(Field::tavrsdetaillogdir))), ec);
  // The trace has no stored switch of its own. It shows as on only when the shared switch is set
  // and its folder exists, which is the state WriteLogSettings leaves behind when the trace is
  // turned on.
  r.SetNumber(Field::tavrsdetaillog, accept && trace_folder ? 1 : 0);
  for (const LogRow& row : kLogRows) {
    ReadRow(ctx, row.enabled);
    ReadFolder(ctx, row.folder);
  }
  // The IMAP4 server ignores envelopes unless the receiver keeps backups.
  const std::uint32_t backup = admin::Read(s, admin::setting::kReceiverMailBackup);
  // Reading this page also writes a setting: a backup value of 0 stores 1 here, any other value
  // stores 0.
  WriteSetting(ctx, admin::setting::kImap4IgnoreRcp, backup == 0 ? 1 : 0);
}

void WriteLogSettings(CgiContext& ctx) {
  const Request& r = ctx.request;
  WriteFolder(ctx, kAcceptFolder);
  const bool trace = r.on(Field::tavrsdetaillog);
  // The trace needs the shared switch, so asking for the trace alone stores 1 as well, and the
  // accept log then shows as on at the next read.
  WriteSetting(ctx, admin::setting::kReceiverAcceptlog, r.on(Field::tavrsacceptlog) || trace ? 1 : 0);
  // The receiver writes its connection trace only while its folder exists:
  // the switch renames the folder out of the way and back.
  const std::string& trace_name = r.text(Field::tavrsdetaillogdir);
  // The folder "receivelog/" is set aside as "dis-receivelog/", which keeps its files while the
  // trace is off. The name is checked first because folders are moved and created from it.
  if (IsSpoolSubfolder(trace_name)) {
    const fs::path enabled = SpoolFolder(ctx, trace_name);
    const fs::path disabled = SpoolFolder(ctx, "dis-" + trace_name);
    std::error_code ec;
    if (trace) {
      // The folder set aside comes back only when nothing holds its name, so no existing folder is
      // replaced. Creating it afterwards covers the first use, when neither folder exists, and
      // does nothing if the rename succeeded.
      if (fs::is_directory(disabled, ec) && !fs::exists(enabled, ec)) fs::rename(disabled, enabled, ec);
      fs::create_directories(enabled, ec);
    } else if (fs::is_directory(enabled, ec) && !fs::exists(disabled, ec)) {
      fs::rename(enabled, disabled, ec);
    }
  }
  // The plain name is stored whether the trace is on or off. The "dis-" name never reaches the
  // settings, so a later save can work out both paths again.
  WriteFolder(ctx, kTraceFolder);
  for (const LogRow& row : kLogRows) {
    // The switch is stored even when the folder value below is refused; in that case the log keeps
    // its stored folder.
    WriteRow(ctx, row.enabled);
    const std::string& folder = r.text(row.folder.folder);
    if (IsSpoolSubfolder(folder)) {
      std::error_code ec;
      // The folder is made even for a log that is switched off. One that exists already is no
      // error, and a failure does not stop the save.
      fs::create_directories(SpoolFolder(ctx, folder), ec);
    }
    WriteFolder(ctx, row.folder);
  }
}

void ReadFilterSettings(CgiContext& ctx) {
  for (const PageRow& row : kFilterRows) ReadRow(ctx, row);
}

void WriteFilterSettings(CgiContext& ctx) {
  for (const PageRow& row : kFilterRows) WriteRow(ctx, row);
}

}  // namespace orvel::usercgi
