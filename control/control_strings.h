// The string table of the control panel (orvlcontrol). Messages keep the
// numbers their dialogs are known by; window texts follow from 1000.
#pragma once

#include <span>

#include "admin/admin_strings.h"
#include "gui/string_table.h"

namespace orvel::control {

// The texts the panel shares with the account manager (admin/admin_strings.h).
using admin::kAccountFolderLabel;
using admin::kAddButton;
using admin::kDeleteButton;
using admin::kDetailButton;
using admin::kExportButton;
using admin::kGroupLabel;
using admin::kHostName;
using admin::kImportButton;
using admin::kLdapServerLabel;
using admin::kMailForward;
using admin::kMailGroupComment;
using admin::kMsgBadDomainName;
using admin::kMsgListNotChanged;
using admin::kMsgNoReceiverFolder;
using admin::kViewButton;

// Numbers that select a text through gui::Texts. An entry without "=" takes the number of the one
// before plus one, so inserting a line renumbers what follows up to the next explicit value. Two
// entries with the same number still compile, so check the gap before adding. A name brought in
// from admin by the using lines above cannot be declared here again.
enum ControlString : int {
  // The entries up to kMsgInvalidZero each carry their own number, so their order is free and a
  // new one does not move the others.
  kReadmeFile = 2,
  kMsgListExists = 18,
  kMsgListNotFound = 19,
  kUseMailFilter = 67,
  // Messages.
  kMsgIllegalOperationPassword = 25,
  // Shown when the password dialog is cancelled; kMsgIllegalOperationPassword answers a wrong
  // entry. The system password pair, 49 and 48, is split the same way.
  kMsgEnterOperationPassword = 26,
  kMsgServiceStarted = 29,
  kMsgServiceNotStarted = 30,
  kMsgStartNotInstalled = 31,
  kMsgServiceStopped = 32,
  kMsgServiceNotStopped = 33,
  kMsgStopNotInstalled = 34,
  kMsgServiceDeleted = 35,
  kMsgDeleteNotStopped = 36,
  kMsgServiceNotDeleted = 37,
  kMsgDeleteNotInstalled = 38,
  kMsgPageInserted = 39,
  kMsgPageNotInserted = 40,
  kMsgPageAlreadyInserted = 41,
  kMultiThreadOf = 42,
  // Asked as a question at the start; a "no" is followed by kMsgExecutionStopped and the end of
  // the run.
  kMsgReceiverNotRegistered = 46,
  kMsgExecutionStopped = 47,
  kMsgIllegalSystemPassword = 48,
  kMsgEnterSystemPassword = 49,
  kMsgStartupInserted = 50,
  kMsgStartupNotInserted = 51,
  kMsgStartupAlreadyInserted = 52,
  // The delivery details show this for values above INT_MAX as well as for zero.
  kMsgInvalidZero = 83,

  // Title and sheet.
  kAppTitle = 1000,
  // SheetTitle puts one of these three, 1001 to 1003, after kAppTitle and then adds kTitleLocal in
  // brackets.
  kTitleSoftAccount,
  kTitleLdapAccount,
  kTitleWindowsAccount,
  kTitleLocal,
  kPageSetup,
  kPageSsl,
  kPageDomain,
  kPageService,
  kPageRelay,
  kPageAliases,
  kPageLists,
  kPageLogging,
  kPageMailFilter,
  kPageAbout,

  // Password dialogs.
  kSystemPasswordCaption,
  kOperationPasswordCaption,
  kPasswordLabel,

  // Account of services.
  kServiceAccountCaption,
  kServiceAccountRadio,
  kLocalSystemRadio,
  kServiceAccountLabel,

  // Services page.
  kStart,
  kAddService,
  kStop,
  kRemove,
  kPort,
  kDetails,
  kSmtpAuthentication,
  kSecurityLevel,
  kOnlyNonAuth,
  kOnlyAuth,
  kAuthFile,
  kReplyVrfyExpn,
  kThread,
  kExclusiveApop,
  kEditReceived,
  kStartPending,
  kStopPending,
  // This is 1039 and the next group starts at 1041, so only one more entry fits here; a second
  // would share its number with kMessageIdCaption.
  kStoppingService,

  // Message number warning.
  kMessageIdCaption = 1041,
  kMessageIdLabel,
  kMessageIdOriginal,
  kMessageIdNewInstall,
  kMessageIdSwitchover,
  kMessageIdSwitchoverText,
  kMessageIdOthers,
  kMessageIdOthersText,

  // Listen details.
  kSmtpDetailsCaption,
  kPop3DetailsCaption,
  kImap4DetailsCaption,
  kSessions,
  kSessionsImap4,
  kSetIp,
  kRepliesAll,
  kRepliesList,
  kRepliesAllImap4,
  kRepliesListImap4,
  kIpAddress,
  kAddEntry,
  kDeleteEntry,
  kSenderReliability,
  kFromSecAuthId,
  kFromSecEnvelope,
  kFromSecHeader,
  kMsgBadListenAddress,
  kMsgBadListenPort,
  kMsgListenListFull,

  // Delivery details.
  kRetryInterval,
  kSeconds,
  kWithRetryInterval,
  kRefusalRetries,
  kTimes,
  kAbnormalStopPeriod,
  kHours,
  kNoResponsePeriod,
  kSendEsmtp,
  kDeliveryAuthentication,
  kUserId,
  kPasswordUpper,
  // Counting on from 1041 gives 1081 here. The next entry is set to 1115, so 1082 to 1114 are not
  // used in this enum.
  kMxCacheRefresh,

  // Account source.

  // LDAP details.

  // Setup page.
  kSystemPassword = 1115,
  kSmtpGateway,
  // Set explicitly because kSmtpGateway is 1116 and 1117 is skipped.
  kGatewayTable = 1118,
  kSpoolFolder,
  kMailboxFolder,
  kDnsServer,
  // kDnsServer is 1121, so 1122 and 1123 are skipped.
  kStartAccountManager = 1124,
  kMailControlCaption,
  kMsgFolderFailed,
  kMsgSettingsChanged,

  // Domain page and its detail dialog.
  kIpVersion,
  // kIpVersion above continues the Setup group as 1128; 1129 is skipped.
  kUsesMembership = 1130,
  kLocalGroupOfMailUser,
  kPostmaster,
  kCopyFailuresToPostmaster,
  kDomainList,
  kNewDomain,
  kMsgFolderNeedsSlash,
  kMsgDomainListed = 1138,
  // This is 1139, and the numbers from 1140 up to 1152 are skipped before the Relay texts.
  kMsgDomainListFull,

  // Relay and Logging pages.
  kReceivingSizeLimit = 1153,
  kByteUnit,
  kMailboxSizeLimit,
  kRcptLimit,
  kSettingTable,
  kLimitingByOrdb,
  kTrustedIps,
  kMsgEnterMailboxLimit,
  kSmtpInLog,
  kSmtpOutLog,
  kPop3Log,
  kImap4Log,
  kAcceptLog,
  kSender2Log,
  kFailureLog,
  kVLogWarning,
  kCopyForwarding,
  kCopyAddress,

  // Mail filter and SSL pages.
  kEditVirusFilter,
  kVirusFilterUpdate,
  kAutoVirusRefusal,
  kRefusalDisable,
  kRefusalLogging,
  kRefusalNonLog,
  kEditMailFilter,
  kPassIps,
  kMsgUpdateQuestion,
  kMsgNotUpdated,
  kMsgUpdateSuccess,
  kMsgUpdateFailure,
  kDownloadingFilter,
  kSmtpGroup,
  kPop3Group,
  kImap4Group,
  kCertificateFile,
  kPrivateKeyFile,
  kCertificateTitleSmtp,
  kCertificateTitlePop3,
  kCertificateTitleImap4,
  kKeyTitleSmtp,
  kKeyTitlePop3,
  kKeyTitleImap4,
  kPemPatterns,

  // About page and downloads.
  kCheckLatestVersion,
  // This is 1197, which leaves room for two more entries before kProductName at 1200.
  kMaintenance,
  kProductName = 1200,
  kMakerNotice,
  kComponentList,
  kMsgInformationNotFound,
  kMsgOldVersion,
  kMsgExportSuccess,
  kMsgImportSuccess,
  kMsgExportNotFound,
  kMsgImportNotFound,
  kMsgExportFailed,
  kMsgImportFailed,
  kHttpOnlyHttp,
  kHttpAccessDenied,
  kHttpNoLocation,
  kHttpRedirectUnparsed,
  kHttpRedirectNotHttp,
  kHttpStatusCode,
  kHttpError,
  kUnknownVersion,

  // Aliases and Lists pages, the list detail dialog.
  kAliasesLabel,
  kAliasNameLabel,
  kAliasArrow,
  // Used when either the alias or its target is refused, so the text has to suit both.
  kMsgBadAliasText,
  // The failure message of the Aliases page's Apply, where the list is saved as a whole.
  kMsgAliasesNotSaved,
  kMailingListsLabel,
  kNewListName,
  kMembersButton,
  kMsgBadListName,
};

std::span<const gui::StringEntry> ControlStrings();

}  // namespace orvel::control
