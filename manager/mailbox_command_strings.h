// The texts of the mailbox commands (mail control, hours of use, sender
// permit, mail filter, Explore) and of their dialogs; ManagerStrings()
// holds them with the rest of the program's table.
#pragma once

#include <span>

#include "gui/string_table.h"

namespace orvel::manager {

enum MailboxCommandString : int {
  kMailControlCaption = 30400,
  kMcEnable,
  kMcAutoForward,
  kMcAutoReply,
  kMcPermitFrom,
  kMcForwardAddress,
  kMcReportBox,
  kMcPostmaster,
  kMcDeliveryOrigin,
  kMcDiscard,
  kMcSendTo,
  kMcDiscardAttached,
  kMcLimitSize,
  kMcReplyBox,
  kMcSubject,
  kMcFrom,
  kMcTo,
  kMcAttachReceived,
  kMcDeleteHeader,
  kMcRecordAddress,
  kMcNoSecondReply,
  kMcKeepCopy,
  kMcAddIn,
  kMcSelect,
  kMcEditBody,
  kMcEditNoReply,
  kMcViewRecorded,
  kMcEditZebCtl,
  kMcEditFrom,
  kMcAccount,
  kMcMailbox,
  kMcSelectTitle,
  kMcModulePatterns,
  kMsgPostmasterForward,
  kZebCtlCaption,
  kMsgNoReplyEmpty,
  kMsgLineEnd,
  kMsgModuleFolder,
  kUseTimeCaption,
  kUtLimitation,
  kUtEnable,
  kUtStart,
  kUtEnd,
  kUtSun,
  kUtMon,
  kUtTue,
  kUtWed,
  kUtThu,
  kUtFri,
  kUtSat,
  kMsgClockTime,
  kMsgPathNotFound,
  kMsgFileNotWritten,
  kExploreCaption,
};

std::span<const gui::StringEntry> MailboxCommandStrings();

}  // namespace orvel::manager
