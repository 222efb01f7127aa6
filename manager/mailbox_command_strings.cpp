/*
 * Holds the English and Japanese texts of the mailbox dialogs and messages in one constant table
 * and hands it out as a span, without copying it.
 */
#include "manager/mailbox_command_strings.h"

namespace orvel::manager {
namespace {

// A row is the id, the English text and the Japanese text, in that order; a swapped pair would
// compile and show the wrong language. Rows carry their own id, so kMcEnable and kUtEnable can
// hold the same words and still be changed apart. In kMcModulePatterns the bars separate labels
// from file patterns: "Modules (*.so)" goes with "*.so", and "All Files (*)" with "*". A
// translation may change the labels but must keep the bars and the patterns.
constexpr gui::StringEntry kStrings[] = {
    {kMailControlCaption, "Mail Control(ZEB.CTL)", "メール制御(ZEB.CTL)"},
    {kMcEnable, "Enable", "有効"},
    {kMcAutoForward, "Auto Forward", "自動転送"},
    {kMcAutoReply, "Auto Reply", "自動応答"},
    {kMcPermitFrom, "Permit in 'FROM:'", "'FROM:'で許可"},
    {kMcForwardAddress, "Forward Address", "転送先アドレス"},
    {kMcReportBox, "Non-forwarded mail", "転送しないメール"},
    {kMcPostmaster, "Postmaster", "ポストマスター"},
    {kMcDeliveryOrigin, "Delivery Origin", "配送元"},
    {kMcDiscard, "Discard", "破棄"},
    {kMcSendTo, "Send To:", "送信先:"},
    {kMcDiscardAttached, "Discard Attached Files", "添付ファイルを破棄"},
    {kMcLimitSize, "Limit Forwarding Size", "転送サイズを制限"},
    {kMcReplyBox, "Reply", "応答"},
    {kMcSubject, "Subject:", "件名:"},
    {kMcFrom, "From:", "差出人:"},
    {kMcTo, "To:", "宛先:"},
    {kMcAttachReceived, "Attach received Mail.", "受信メールを添付する。"},
    {kMcDeleteHeader, "Delete Header.", "ヘッダーを削除する。"},
    {kMcRecordAddress, "Record receiving Address.", "受信アドレスを記録する。"},
    {kMcNoSecondReply, "Identical Addresses don't reply next time.", "同じアドレスには次回から応答しない。"},
    {kMcKeepCopy, "don't  discard", "破棄しない"},
    {kMcAddIn, "Add-in Process", "アドイン処理"},
    {kMcSelect, "Select", "選択"},
    {kMcEditBody, "Edit Body", "本文の編集"},
    {kMcEditNoReply, "Edit no-reply Address", "応答しないアドレスの編集"},
    {kMcViewRecorded, "View Recorded", "記録の表示"},
    {kMcEditZebCtl, "Edit ZEB.CTL", "ZEB.CTLの編集"},
    {kMcEditFrom, "Edit 'FROM:'", "'FROM:'の編集"},
    {kMcAccount, "Account", "アカウント"},
    {kMcMailbox, "Mailbox", "メールボックス"},
    {kMcSelectTitle, "Add-in auto process", "アドイン自動処理"},
    {kMcModulePatterns, "Modules (*.so)|*.so|All Files (*)|*",
     "モジュール (*.so)|*.so|すべてのファイル (*)|*"},
    {kMsgPostmasterForward, "This account is Postmaster, Auto-transfer is invalid.",
     "このアカウントはポストマスターです。自動転送は無効です。"},
    {kZebCtlCaption, "zeb.ctl", "zeb.ctl"},
    {kMsgNoReplyEmpty, "Save noreply.txt empty?", "noreply.txtを空にしますか？"},
    {kMsgLineEnd, "A line end can not be used here.", "ここに改行は使用できません。"},
    {kMsgModuleFolder, "The add-in module must be a file of the program folder.",
     "アドインモジュールはプログラムフォルダーのファイルでなければなりません。"},
    {kUseTimeCaption, "Use Time", "使用時間"},
    {kUtLimitation, "Use limitation.", "使用制限をする。"},
    {kUtEnable, "Enable", "有効"},
    {kUtStart, "Start", "開始"},
    {kUtEnd, "End", "終了"},
    {kUtSun, "Sun", "日"},
    {kUtMon, "Mon", "月"},
    {kUtTue, "Tue", "火"},
    {kUtWed, "Wed", "水"},
    {kUtThu, "Thu", "木"},
    {kUtFri, "Fri", "金"},
    {kUtSat, "Sat", "土"},
    {kMsgClockTime, "Enter the time as hh:mm.", "時刻はhh:mmの形で入力してください。"},
    {kMsgPathNotFound, "Path not found.", "パスが見つかりません。"},
    {kExploreCaption, "explore", "explore"},
};

}  // namespace

// The span points into a constexpr array of static lifetime, so it stays valid for the whole run
// and can be used during the start-up of other static objects.
std::span<const gui::StringEntry> MailboxCommandStrings() { return kStrings; }

}  // namespace orvel::manager
