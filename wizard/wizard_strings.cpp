/*
 * Holds the wizard's texts in one constant table, each row an id with its English and its Japanese
 * text, and hands the table out as a whole. Texts with "%s" are filled by their callers through
 * Format, which passes the fields as a plain list without names. The number and order of
 * placeholders must therefore agree between the two languages and with the calling code. The
 * summary texts bring their own line breaks at the end, because the confirmation page joins them
 * with nothing in between; a text without them would run into the next heading.
 */
#include "wizard/wizard_strings.h"

namespace orvel::wizard {
namespace {

// Every text in English and Japanese; names of programs read the same in both.
constexpr gui::StringEntry kStrings[] = {
    {kSummaryOwnDatabase, "Account\n Multi-Domain Account.\r\n\r\n",
     "アカウント\n マルチドメインアカウント\r\n\r\n"},
    {kSummaryLocalAccounts, "Account\r\n The local account of WINDOWS.\r\n",
     "アカウント\r\n WINDOWSのローカルアカウント\r\n"},
    {kSummaryDirectoryAccounts, "Account\n The Active Directory(AD) account of WINDOWS.\r\n",
     "アカウント\n WINDOWSのActive Directory(AD)アカウント\r\n"},
    {kSummaryGroup, " Mail Group %s\r\n\r\n", " メールグループ %s\r\n\r\n"},
    {kSummaryDirectory, " Active Directory(AD) %s\n Mail Group %s\r\n\r\n\r\n",
     " Active Directory(AD) %s\n メールグループ %s\r\n\r\n\r\n"},
    {kWizardName, "Simple Setup Wizard", "簡単設定ウィザード"},
    {kMsgNoController, "PDC not found.", "ドメインコントローラー(PDC)が見つかりません。"},
    {kSummaryDns, "Domain Name Server (DNS)\r\n DNS1 %s\r\n DNS2 %s\r\n DNS3 %s\r\n\r\n\r\n",
     "ドメインネームサーバー (DNS)\r\n DNS1 %s\r\n DNS2 %s\r\n DNS3 %s\r\n\r\n\r\n"},
    {kSummaryDomains,
     "Domain Name to manage\r\n Domain Name1 %s %s\r\n Domain Name2 %s %s\r\n"
     " Domain Name3 %s %s\r\n\r\n",
     "管理するドメイン名\r\n ドメイン名1 %s %s\r\n ドメイン名2 %s %s\r\n"
     " ドメイン名3 %s %s\r\n\r\n"},
    {kSummaryPostmaster, "Postmaster\n %s\r\n\r\n\r\n", "ポストマスター\n %s\r\n\r\n\r\n"},
    {kStepCaption, "Simple setup wizard (Step %s)", "簡単設定ウィザード (ステップ %s)"},
    {kSummarySpool, "Sharing mail spool folder\n %s\r\n\r\nSharing Computer\n %s\r\n",
     "共有メールスプールフォルダー\n %s\r\n\r\n共有コンピューター\n %s\r\n"},
    {kMsgOverwriteFile, "There is a file already. \"%s\".\nOverwrite OK?",
     "ファイル \"%s\" は既にあります。\n上書きしてもよろしいですか?"},
    {kMsgSpoolFolderFailed,
     "The spool folder can not be opened.\n There is not a right of access or can't connect "
     "the device.\n Stopped the program.\nSpool folder= [%s]",
     "スプールフォルダーを開けません。\n アクセス権がないか、デバイスに接続できません。\n"
     " プログラムを終了します。\nスプールフォルダー= [%s]"},
    {kMsgBackupNotWritten,
     "The settings backup could not be written: %s\nThe wizard goes on; cancelling it takes over no "
     "older settings.",
     "設定のバックアップを書き込めませんでした: %s\nウィザードは続けますが、キャンセルしても以前の設定は"
     "引き継がれません。"},

    {kAppTitle, "quickset", "quickset"},
    {kSheetTitle, "Orvel Mail Server 簡単設定ウィザード", "Orvel Mail Server 簡単設定ウィザード"},
    {kBackButton, "< Back", "< 戻る"},
    {kNextButton, "Next >", "次へ >"},
    {kFinishButton, "Finish", "完了"},
    {kCancelButton, "Cancel", "キャンセル"},
    {kMailGroupComment, "Mail server user's group", "メールサーバーのユーザーグループ"},

    {kKindQuestion, "What kind of mail account do you want to manage?",
     "管理するメールアカウントの種類を選んでください。"},
    {kKindOwnDatabase, "Multi-Domain", "マルチドメイン"},
    {kKindLocalAccounts, "A local account of WINDOWS", "WINDOWSのローカルアカウント"},
    {kKindDirectoryAccounts, "Active Directory (AD) account of WINDOWS",
     "WINDOWSのActive Directory (AD) アカウント"},
    {kOverwriteNote,
     "(note )\nThis wizard will OVERWRITE any existing settings if you press \"Finish\".\n"
     "Please press  \"Cancel\" now if you want to backup old settings.",
     "(注意)\n「完了」を押すと、このウィザードは既存の設定をすべて上書きします。\n"
     "以前の設定をバックアップする場合は、ここで「キャンセル」を押してください。"},
    {kInputMailGroup, "Input a Mail Group.", "メールグループを入力してください。"},
    {kInputDirectory, "Input the Active Directory (AD) name and a mail group to use.",
     "Active Directory (AD) 名と、使用するメールグループを入力してください。"},
    {kGroupHint,
     "In case of existing groups, select from the combo box.\nWhen creating newly, input a "
     "group name.",
     "既存のグループを使う場合は、コンボボックスから選んでください。\n"
     "新しく作成する場合は、グループ名を入力してください。"},
    {kMailGroupLabel, "Mail Group", "メールグループ"},
    {kDirectoryLabel, "Active Directory(AD)", "Active Directory(AD)"},
    {kInputDns, "Please input one or more domain name server(s) (DNS) to use.",
     "使用するドメインネームサーバー (DNS) を1つ以上入力してください。"},
    {kDnsExample, "IP Address (eg. 192.168.0.1)", "IPアドレス (例: 192.168.0.1)"},
    {kDns1Label, "DNS1", "DNS1"},
    {kDns2Label, "DNS2", "DNS2"},
    {kDns3Label, "DNS3", "DNS3"},
    {kInputAddresses, "Input the IP address(es) which connect with the domain name to manage.",
     "管理するドメイン名と、そのドメイン名で接続するIPアドレスを入力してください。"},
    {kNatHint, "When connecting via NAT, input the local IP address.",
     "NAT経由で接続する場合は、ローカルIPアドレスを入力してください。"},
    {kRow1Label, "1:", "1:"},
    {kRow2Label, "2:", "2:"},
    {kRow3Label, "3:", "3:"},
    {kDomainNameLabel, "Domain Name", "ドメイン名"},
    {kAddressLabel, "IP Address", "IPアドレス"},
    {kPostmasterHint, "Set the mail address of the postmaster.",
     "ポストマスターのメールアドレスを設定してください。"},
    {kPostmasterLabel, "Postmaster", "ポストマスター"},
    {kParallelTitle, "The entry of the parallel PC operation", "複数PCによる並列運用の設定"},
    {kParallelHint, "The sending and receiving operates in parallel among the PCs when entering.",
     "設定すると、複数のPCで並列にメールを送受信します。"},
    {kSpoolFolderLabel, "Sharing mail spool folder", "共有メールスプールフォルダー"},
    {kViewButton, "View", "参照"},
    {kComputerLabel, "Sharing Computer name.", "共有コンピューター名"},
    {kComputerExample, "(e.g. \\\\PC01)", "(例: \\\\PC01)"},
    {kConfirmHeading, "The following settings will be applied:", "以下の設定が適用されます:"},
    {kConfirmSettings, "Please confirm if the settings are right.", "設定内容が正しいか確認してください。"},
    {kConfirmFinish, "The basic setting for the mail server is complete when pressing \"Finish\".",
     "「完了」を押すと、メールサーバーの基本設定が完了します。"},
    {kConfirmServices, "The service starts from the 'ORVEL Mail Control'.",
     "サービスは「ORVEL Mail Control」から開始します。"},
    {kConfirmAccounts, "Please use 'ORVEL Mail Account manager' for user registration.",
     "ユーザーの登録には「ORVEL Mail Account manager」を使ってください。"},
};

}  // namespace

// The span points into the table and copies nothing; the table has static storage, so the span
// stays valid for the whole run. Its length comes from the array, so a new row needs no count
// changed. As an example of a row in use, kStepCaption with the step "1-1" gives "Simple setup
// wizard (Step 1-1)". kSummaryDomains has six placeholders, filled as name, address, name, address
// and so on, so the third one is the second domain's name in both languages. Reordering them in
// one language would put an address where a name belongs.
std::span<const gui::StringEntry> WizardStrings() { return kStrings; }

}  // namespace orvel::wizard
