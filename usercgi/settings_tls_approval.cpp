// Pages B (certificate and key files of the TLS services), C (approval of
// outgoing mail), D (milter filters) and E (the LGWAN option). Each page
// reads what it writes, so it shows and keeps the stored state.
#include "usercgi/settings_pages.h"

namespace orvel::usercgi {
namespace {

const PageRow kCertificateRows[] = {
    {kReceiverKey, "Certificate", Field::smtpcretkey, RowKind::kText},
    {kReceiverKey, "Private-Key", Field::smtpprivkey, RowKind::kText},
    {kPop3Key, "Certificate", Field::pop3cretkey, RowKind::kText},
    {kPop3Key, "Private-Key", Field::pop3privkey, RowKind::kText},
    {kImap4Key, "Certificate", Field::imap4cretkey, RowKind::kText},
    {kImap4Key, "Private-Key", Field::imap4privkey, RowKind::kText},
};

const PageRow kApprovalRows[] = {
    {kZebKey, "MailApproval", Field::bosschk, RowKind::kFlag},
    {kZebKey, "MailApprovalRevers", Field::bosschkreverse, RowKind::kFlag},
    {kZebKey, "MailApprovalLog", Field::bosschklog, RowKind::kFlag},
    {kZebKey, "MailApprovalManager", Field::boss, RowKind::kText},
};

const PageRow kMilterRow = {kZebKey, "MILTER", Field::milter, RowKind::kFlag};
const PageRow kLgwanRow = {kZebKey, "LGWAN", Field::lgwan, RowKind::kFlag};

}  // namespace

void ReadCertificateSettings(CgiContext& ctx) {
  for (const PageRow& row : kCertificateRows) ReadRow(ctx, row);
}
void WriteCertificateSettings(CgiContext& ctx) {
  for (const PageRow& row : kCertificateRows) WriteRow(ctx, row);
}
void ReadApprovalSettings(CgiContext& ctx) {
  for (const PageRow& row : kApprovalRows) ReadRow(ctx, row);
}
void WriteApprovalSettings(CgiContext& ctx) {
  for (const PageRow& row : kApprovalRows) WriteRow(ctx, row);
}
void ReadMilterSetting(CgiContext& ctx) { ReadRow(ctx, kMilterRow); }
void WriteMilterSetting(CgiContext& ctx) { WriteRow(ctx, kMilterRow); }
void ReadLgwanSetting(CgiContext& ctx) { ReadRow(ctx, kLgwanRow); }
void WriteLgwanSetting(CgiContext& ctx) { WriteRow(ctx, kLgwanRow); }

}  // namespace orvel::usercgi
