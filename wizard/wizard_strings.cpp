#include "wizard/wizard_strings.h"

namespace orvel::wizard {
namespace {

// An empty Japanese text shows the English one.
constexpr gui::StringEntry kStrings[] = {
    {kSummaryOwnDatabase, "Account\n Multi-Domain Account.\r\n\r\n", ""},
    {kSummaryLocalAccounts, "Account\r\n The local account of WINDOWS.\r\n", ""},
    {kSummaryDirectoryAccounts, "Account\n The Active Directory(AD) account of WINDOWS.\r\n", ""},
    {kSummaryGroup, " Mail Group %s\r\n\r\n", ""},
    {kSummaryDirectory, " Active Directory(AD) %s\n Mail Group %s\r\n\r\n\r\n", ""},
    {kWizardName, "Simple Setup Wizard", ""},
    {kMsgNoController, "PDC not found.", ""},
    {kSummaryDns, "Domain Name Server (DNS)\r\n DNS1 %s\r\n DNS2 %s\r\n DNS3 %s\r\n\r\n\r\n", ""},
    {kSummaryDomains,
     "Domain Name to manage\r\n Domain Name1 %s %s\r\n Domain Name2 %s %s\r\n"
     " Domain Name3 %s %s\r\n\r\n",
     ""},
    {kSummaryPostmaster, "Postmaster\n %s\r\n\r\n\r\n", ""},
    {kStepCaption, "Simple setup wizard (Step %s)", ""},
    {kSummarySpool, "Sharing mail spool folder\n %s\r\n\r\nSharing Computer\n %s\r\n", ""},
    {kMsgOverwriteFile, "There is a file already. \"%s\".\nOverwrite OK?", ""},
    {kMsgSpoolFolderFailed,
     "The spool folder can not be opened.\n There is not a right of access or can't connect "
     "the device.\n Stopped the program.\nSpool folder= [%s]",
     ""},

    {kAppTitle, "quickset", ""},
    {kSheetTitle, "Orvel Mail Server 簡単設定ウィザード", "Orvel Mail Server 簡単設定ウィザード"},
    {kBackButton, "< Back", ""},
    {kNextButton, "Next >", ""},
    {kFinishButton, "Finish", ""},
    {kCancelButton, "Cancel", ""},
    {kMailGroupComment, "Mail server user's group", ""},

    {kKindQuestion, "What kind of mail account do you want to manage?", ""},
    {kKindOwnDatabase, "Multi-Domain", ""},
    {kKindLocalAccounts, "A local account of WINDOWS", ""},
    {kKindDirectoryAccounts, "Active Directory (AD) account of WINDOWS", ""},
    {kOverwriteNote,
     "(note )\nThis wizard will OVERWRITE any existing settings if you press \"Finish\".\n"
     "Please press  \"Cancel\" now if you want to backup old settings.",
     ""},
    {kInputMailGroup, "Input a Mail Group.", ""},
    {kInputDirectory, "Input the Active Directory (AD) name and a mail group to use.", ""},
    {kGroupHint,
     "In case of existing groups, select from the combo box.\nWhen creating newly, input a "
     "group name.",
     ""},
    {kMailGroupLabel, "Mail Group", ""},
    {kDirectoryLabel, "Active Directory(AD)", ""},
    {kInputDns, "Please input one or more domain name server(s) (DNS) to use.", ""},
    {kDnsExample, "IP Address (eg. 192.168.0.1)", ""},
    {kDns1Label, "DNS1", ""},
    {kDns2Label, "DNS2", ""},
    {kDns3Label, "DNS3", ""},
    {kInputAddresses, "Input the IP address(es) which connect with the domain name to manage.", ""},
    {kNatHint, "When connecting via NAT, input the local IP address.", ""},
    {kRow1Label, "1:", ""},
    {kRow2Label, "2:", ""},
    {kRow3Label, "3:", ""},
    {kDomainNameLabel, "Domain Name", ""},
    {kAddressLabel, "IP Address", ""},
    {kPostmasterHint, "Set the mail address of the postmaster.", ""},
    {kPostmasterLabel, "Postmaster", ""},
    {kParallelTitle, "The entry of the parallel PC operation", ""},
    {kParallelHint, "The sending and receiving operates in parallel among the PCs when entering.", ""},
    {kSpoolFolderLabel, "Sharing mail spool folder", ""},
    {kViewButton, "View", ""},
    {kComputerLabel, "Sharing Computer name.", ""},
    {kComputerExample, "(e.g. \\\\PC01)", ""},
    {kConfirmHeading, "The following settings will be applied:", ""},
    {kConfirmSettings, "Please confirm if the settings are right.", ""},
    {kConfirmFinish, "The basic setting for the mail server is complete when pressing \"Finish\".", ""},
    {kConfirmServices, "The service starts from the 'ORVEL Mail Control'.", ""},
    {kConfirmAccounts, "Please use 'ORVEL Mail Account manager' for user registration.", ""},
};

}  // namespace

std::span<const gui::StringEntry> WizardStrings() { return kStrings; }

}  // namespace orvel::wizard
