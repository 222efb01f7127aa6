/*
 * Keeps the frame's texts in one constant table, each row pairing an id from the header with its
 * English and Japanese wording. Where a text has "%d" marks, both wordings carry the same number
 * of them, lower limit first.
 */
#include "gui/frame_strings.h"

namespace orvel::gui {
namespace {

// Every text in English and Japanese.
constexpr StringEntry kStrings[] = {
    {kFrameOk, "OK", "OK"},
    {kFrameCancel, "Cancel", "キャンセル"},
    {kFrameYes, "Yes", "はい"},
    {kFrameNo, "No", "いいえ"},
    {kFrameApply, "Apply", "適用"},
    {kFrameHelp, "Help", "ヘルプ"},
    {kFrameEnterNumber, "Please enter an integer.", "整数を入力してください。"},
    {kFrameEnterRange, "Please enter an integer between %d and %d.",
     "%d から %d までの整数を入力してください。"},
    {kFrameCredentialCaption, "Enter Network Password", "ネットワーク パスワードの入力"},
    {kFrameCredentialPrompt, "Please type your user name and password.",
     "ユーザー名とパスワードを入力してください。"},
    {kFrameSite, "Site:", "サイト:"},
    {kFrameRealm, "Realm", "領域"},
    {kFrameUserName, "User Name", "ユーザー名"},
    {kFramePassword, "Password", "パスワード"},
};

}  // namespace

// The span views static storage, so it stays valid throughout the run.
std::span<const StringEntry> FrameStrings() { return kStrings; }

}  // namespace orvel::gui
