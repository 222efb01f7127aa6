// The string table of the account manager (manager). Messages keep the
// numbers they are known by; window texts follow from 30000. The
// account-source dialogs, shared with the control panel, read their texts
// by the control panel's numbers: this table carries those numbers with the
// account manager's own wording.
#pragma once

#include <span>

#include "gui/string_table.h"

namespace orvel::manager {

enum ManagerString : int {
  kAppTitle = 57344,          // "User Manager": the caption of messages
  kMsgLoadingDomains = 61211,
  kDomainCaption = 61212,
  kMsgIllegalPassword = 61214,
  kMsgEnterPassword = 61215,
  kMsgLoadingAccounts = 61216,
  kMsgOverlaps = 61217,
  kLdapServerLabel = 61220,
  kAccountFolderLabel = 61221,
  kMsgRegistrationLimit = 61224,
  kMsgDeleteDomain = 61225,
  kMsgCannotDelete = 61226,
  kMsgDeletionOk = 61232,
  kMsgFolderCannotOpen = 61249,
  kMailGroupLabel = 61254,
  kMsgUpdateOperation = 61262,

  // Window texts.
  kProgramName = 30000,  // "ORVEL Mail Account Manager"
  kDomainLists,
  kSoftAccountWord,
  kLdapAccountWord,
  kWindowsAccountWord,
  kLocal,
  kAboutCaption,
  kAboutVersion,
  kMenuSetup,
  kMenuAccountMode,
  kMenuExit,
  kMenuDomain,
  kMenuDomainAdd,
  kMenuDomainUpdate,
  kMenuDomainDelete,
  kTreeDomainAdd,
  kTreeDomainUpdate,
  kTreeDomainDelete,
  kMenuAccount,
  kMenuUser,
  kMenuAliases,
  kMenuMList,
  kMenuView,
  kMenuToolbar,
  kMenuStatusbar,
  kMenuHelp,
  kMenuAbout,
  kToolLargeIcons,
  kToolSmallIcons,
  kToolList,
  kToolDetails,
  kConfirmPasswordCaption,
  kPasswordLabel,
  kOperationControlCaption,
  kUserAccountOperation,
  kAddRow,
  kDeleteRow,
  kUpdateRow,
  kEnable,
  kDeleteConfirmCaption,
  kHideConfirming,
  kMsgNoControlPanel,
};

// Command numbers of the menus (the texts of the menu items carry the same
// numbers in the table).
enum ManagerCommand : int {
  kCmdDomainAdd = 200,
  kCmdDomainDelete = 201,
  kCmdDomainUpdate = 202,
  kCmdUserAdd = 203,
  kCmdUserDelete = 204,
  kCmdUserUpdate = 205,
  kCmdProperty = 206,
  kCmdUserImport = 209,
  kCmdUserExport = 210,
  kCmdAccountMode = 32773,
  kCmdExplore = 32775,
  kCmdMailControl = 32776,
  kCmdVirusFilter = 32777,
  kCmdMailFilter = 32779,
  kCmdAliasAdd = 32780,
  kCmdAliasDelete = 32782,
  kCmdListAdd = 32783,
  kCmdListDelete = 32785,
  kCmdAliasUpdate = 32787,
  kCmdListUpdate = 32788,
  kCmdAliasImport = 32792,
  kCmdAliasExport = 32793,
  kCmdListImport = 32794,
  kCmdListExport = 32795,
  kCmdUseTime = 32798,
  kCmdSenderPermit = 32799,
  kCmdToolbar = 59392,
  kCmdStatusbar = 59393,
  kCmdSmallIcons = 59408,
  kCmdLargeIcons = 59409,
  kCmdList = 59410,
  kCmdDetails = 59411,
  kCmdAbout = 57664,
  kCmdExit = 57665,
};

std::span<const gui::StringEntry> ManagerStrings();

}  // namespace orvel::manager
