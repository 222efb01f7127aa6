// The string table of the control panel (orvlcontrol). Messages keep the
// numbers their dialogs are known by; window texts follow from 1000.
#pragma once

#include <span>

#include "gui/string_table.h"

namespace orvel::control {

enum ControlString : int {
  // Messages.
  kMsgIllegalOperationPassword = 25,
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
  kMsgReceiverNotRegistered = 46,
  kMsgExecutionStopped = 47,
  kMsgIllegalSystemPassword = 48,
  kMsgEnterSystemPassword = 49,
  kMsgStartupInserted = 50,
  kMsgStartupNotInserted = 51,
  kMsgStartupAlreadyInserted = 52,
  kMsgInvalidZero = 83,

  // Title and sheet.
  kAppTitle = 1000,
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
  kStoppingService,
  kMsgNoReceiverFolder,

  // Message number warning.
  kMessageIdCaption,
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
  kMxCacheRefresh,

  // Account source.
  kAccountModeCaption,
  kWindowsAccount,
  kSoftAccount,
  kLdapAccount,
  kPdcLabel,
  kAccountFolderLabel,
  kLdapServerLabel,
  kLocalGroupLabel,
  kGroupLabel,
  kExportPasswordForm,
  kEncode,
  kPlain,
  kDetailButton,
  kViewButton,
  kMailGroupComment,
  kMsgBadGroupName,

  // LDAP details.
  kLdapDetailsCaption,
  kLdapPort,
  kLdapUsername,
  kLdapPassword,
  kLdapRdn,
  kLdapBaseDn,
  kLdapScope,
  kLdapObjectClass,
  kLdapMailGroup,
  kLdapSchemaNames,
  kLdapUid,
  kLdapUserPassword,
  kLdapDisplayName,
  kLdapHomeDirectory,
  kLdapMember,
  kLdapAccountControl,
  kLdapCode,
};

std::span<const gui::StringEntry> ControlStrings();

}  // namespace orvel::control
