// Pages B (certificate and key files of the TLS services), C (approval of
// outgoing mail), D (milter filters) and E (the LGWAN option). Each page
// reads what it writes, so it shows and keeps the stored state.
#include "usercgi/settings_pages.h"

namespace orvel::usercgi {
namespace {

namespace setting = admin::setting;

const PageRow kCertificateRows[] = {
    RowOf(setting::kReceiverListen.certificate, Field::smtpcretkey, RowKind::kText),
    RowOf(setting::kReceiverListen.private_key, Field::smtpprivkey, RowKind::kText),
    RowOf(setting::kPop3Listen.certificate, Field::pop3cretkey, RowKind::kText),
    RowOf(setting::kPop3Listen.private_key, Field::pop3privkey, RowKind::kText),
    RowOf(setting::kImap4Listen.certificate, Field::imap4cretkey, RowKind::kText),
    RowOf(setting::kImap4Listen.private_key, Field::imap4privkey, RowKind::kText),
};

const PageRow kApprovalRows[] = {
    RowOf(setting::kMailApproval, Field::bosschk, RowKind::kFlag),
    RowOf(setting::kMailApprovalRevers, Field::bosschkreverse, RowKind::kFlag),
    RowOf(setting::kMailApprovalLog, Field::bosschklog, RowKind::kFlag),
    RowOf(setting::kMailApprovalManager, Field::boss, RowKind::kText),
};

const PageRow kMilterRow = RowOf(setting::kMilter, Field::milter, RowKind::kFlag);
const PageRow kLgwanRow = RowOf(setting::kLgwan, Field::lgwan, RowKind::kFlag);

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
