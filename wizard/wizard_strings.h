// The setup wizard's string table (English and Japanese).
#pragma once

#include <span>

#include "gui/string_table.h"

namespace orvel::wizard {

enum WizardString : int {
  // Summary pieces, captions and messages, numbered as the resources are.
  kSummaryOwnDatabase = 102,
  kSummaryLocalAccounts = 103,
  kSummaryDirectoryAccounts = 104,
  kSummaryGroup = 105,
  kSummaryDirectory = 106,
  kWizardName = 107,
  kMsgNoController = 108,
  kSummaryDns = 109,
  kSummaryDomains = 110,
  kSummaryPostmaster = 111,
  kStepCaption = 112,
  kSummarySpool = 113,
  kMsgOverwriteFile = 114,
  kMsgSpoolFolderFailed = 115,
  kMsgBackupNotWritten = 116,

  kAppTitle = 1000,  // caption of the program's messages
  kSheetTitle,
  kBackButton,
  kNextButton,
  kFinishButton,
  kCancelButton,
  kMailGroupComment,

  // Page 1
  kKindQuestion,
  kKindOwnDatabase,
  kKindLocalAccounts,
  kKindDirectoryAccounts,
  kOverwriteNote,
  // Pages 1-1 and 1-2
  kInputMailGroup,
  kInputDirectory,
  kGroupHint,
  kMailGroupLabel,
  kDirectoryLabel,
  // Page 2
  kInputDns,
  kDnsExample,
  kDns1Label,
  kDns2Label,
  kDns3Label,
  // Page 3
  kInputAddresses,
  kNatHint,
  kRow1Label,
  kRow2Label,
  kRow3Label,
  kDomainNameLabel,
  kAddressLabel,
  // Page 4
  kPostmasterHint,
  kPostmasterLabel,
  // Parallel-PC page
  kParallelTitle,
  kParallelHint,
  kSpoolFolderLabel,
  kViewButton,
  kComputerLabel,
  kComputerExample,
  // Confirmation page
  kConfirmHeading,
  kConfirmSettings,
  kConfirmFinish,
  kConfirmServices,
  kConfirmAccounts,
};

std::span<const gui::StringEntry> WizardStrings();

}  // namespace orvel::wizard
