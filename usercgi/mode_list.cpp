// Modes LA (create a mailing list), LD (delete it with its members), LS
// (show it, and save its values and members) and LL (the lists). The frame
// has let a domain administrator through only for a list of his domain,
// with the lists' part of its operation password, and without a change of
// the values only administrators set (AdministratorListValuesKept).
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/accounts/domain_store.h"
#include "common/accounts/secret_text.h"
#include "common/lists/list_store.h"
#include "common/settings/admin_settings.h"
#include "platform/files/safe_name.h"
#include "usercgi/address_name.h"
#include "usercgi/mode_table.h"
#include "usercgi/template_renderer.h"

namespace orvel::usercgi {
namespace {

// A member is one address: no blank or control character, at most one
// "@", a host name after it.
bool IsUsableMember(std::string_view member) {
  if (!platform::IsSafeName(member)) return false;
  for (const char c : member) {
    if (c == ' ' || c == '\t') return false;
  }
  // A member without "@" passes as a bare name. With one, "@host" fails because the sign is at
  // position 0, "a@b@c" fails on the second find, and the part after the sign must pass
  // IsHostNameSyntax.
  const std::size_t at = member.find('@');
  if (at == std::string_view::npos) return true;
  return at > 0 && member.find('@', at + 1) == std::string_view::npos &&
         common::IsHostNameSyntax(member.substr(at + 1));
}

// The posted members, one a line, trailing blanks cut, empty lines left out.
std::vector<std::string> PostedMembers(std::string_view text) {
  std::vector<std::string> members;
  while (!text.empty()) {
    // Without a further line end this is npos: substr then takes the whole rest, and the break
    // below has to come before remove_prefix, because npos + 1 wraps to 0, would remove nothing
    // and the loop would never end.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The "\r" matters for text posted with CRLF line ends. Blanks at the start of a line are
    // kept, so IsUsableMember later refuses such a line and with it the whole save.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    if (!line.empty()) members.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return members;
}

// The archive folder lies below the spool folder.
bool IsUsableSaveFolder(const CgiContext& ctx, const std::string& folder) {
  return common::IsArchiveFolderBelowSpool(ctx.settings.spool_root(), folder);
}

// Copies a settings record into the request's fields, overwriting what was posted, because
// WriteListText prints from the request and not from the store.
void LoadListIntoRequest(CgiContext& ctx, const common::ListSettings& s) {
  Request& r = ctx.request;
  r.SetNumber(Field::mlnofrom, s.no_from != 0);
  r.SetNumber(Field::mlreplyto, s.reply_to != 0);
  r.SetNumber(Field::mldeleteattach, s.deletes_attachment != 0);
  r.SetNumber(Field::mlexheader, s.extend_header != 0);
  // The counter travels as text, unlike the other numbers; SettingsOfRequest parses it back with
  // strtoll.
  r.SetText(Field::mlcount, std::to_string(s.ml_id));
  r.SetText(Field::mltitle, s.ml_token);
  r.SetNumber(Field::mlsave, s.list_save != 0);
  r.SetText(Field::mlsavefolder, s.list_save_folder);
  r.SetText(Field::mladdinproc, s.auto_module);
  // The list's password stays in the store; the form shows an empty field.
  r.SetText(Field::mlpass, "");
  r.SetNumber(Field::mlreport, s.bounce_action);
  r.SetText(Field::mlreportaddr, s.bounces_to.value_or(""));
  r.SetNumber(Field::mladminjoin, s.moderator_control_join != 0);
  r.SetNumber(Field::mladminleave, s.moderator_control_leave != 0);
  r.SetText(Field::mladminaddr, s.moderator.value_or(""));
  r.SetNumber(Field::mladminkey, s.moderator_key);
  r.SetNumber(Field::mlwhocanpost, common::WhoCanSendToField(s.who_can_send));
  r.SetNumber(Field::mlnoreply, s.no_reply != 0);
  // One pair of form fields stands for two stored numbers. A max_divide of 5 gives the way 1 and
  // the number 5; a max_divide of 0 with a domain_divide of 3 gives the way 0 and the number 3.
  r.SetNumber(Field::mlwayofdivid, s.max_divide != 0);
  r.SetNumber(Field::mlnoofdivid, s.max_divide != 0 ? s.max_divide : s.domain_divide);
}

// Clamps instead of wrapping: -1 becomes 0 and 5000000000 becomes 4294967295, where a bare cast
// would give 705032704.
std::uint32_t Unsigned(std::int64_t n) {
  return n < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(n, 0xffffffffLL));
}

// Builds a fresh record from the form, the reverse of LoadListIntoRequest. It does not look at the
// stored settings, so values that must survive a save have to be put back by SaveList.
common::ListSettings SettingsOfRequest(const Request& r) {
  common::ListSettings s;
  s.no_from = r.on(Field::mlnofrom);
  s.reply_to = r.on(Field::mlreplyto);
  s.deletes_attachment = r.on(Field::mldeleteattach);
  s.extend_header = r.on(Field::mlexheader);
  // Text that does not start with a number counts as 0 and "12abc" as 12. A number too long for
  // strtoll comes back as its largest value, which Unsigned cuts to 4294967295.
  s.ml_id = Unsigned(std::strtoll(r.text(Field::mlcount).c_str(), nullptr, 10));
  s.ml_token = r.text(Field::mltitle);
  s.list_save = r.on(Field::mlsave);
  s.list_save_folder = r.text(Field::mlsavefolder);
  s.auto_module = r.text(Field::mladdinproc);
  // The form shows this field empty, so an empty one leaves list_password unset and is not taken
  // as a new, empty password.
  if (!r.text(Field::mlpass).empty()) s.list_password = r.text(Field::mlpass);
  s.bounce_action = Unsigned(r.number(Field::mlreport));
  s.bounces_to = r.text(Field::mlreportaddr);
  s.moderator_control_join = r.on(Field::mladminjoin);
  s.moderator_control_leave = r.on(Field::mladminleave);
  s.moderator = r.text(Field::mladminaddr);
  s.moderator_key = Unsigned(r.number(Field::mladminkey));
  s.who_can_send = common::FieldToWhoCanSend(Unsigned(r.number(Field::mlwhocanpost)));
  s.no_reply = r.on(Field::mlnoreply);
  // The number is stored as domain_divide either way, and as max_divide only for the even split; a
  // max_divide of 0 is what marks delivery by domain. Way 1 with number 5 stores 5 and 5, way 0
  // with number 5 stores 0 and 5.
  const std::uint32_t parts = Unsigned(r.number(Field::mlnoofdivid));
  s.max_divide = r.number(Field::mlwayofdivid) != 0 ? parts : 0;
  s.domain_divide = parts;
  return s;
}

// Writes the posted values, then adds or removes the posted members. Every
// name is checked first, so a refused request changes nothing.
bool SaveList(CgiContext& ctx, const std::string& list) {
  const Request& r = ctx.request;
  const common::ListStore store(ctx.settings);
  common::ListSettings s = SettingsOfRequest(r);
  const std::vector<std::string> members = PostedMembers(r.text(Field::mlmember));
  for (const std::string& m : members) {
    if (!IsUsableMember(m)) return false;
  }
  if (ctx.role.set == TemplateSet::kDomainAdmin && !ctx.role.administrator) {
    // The program a list runs and the folder it writes to are the
    // administrators' to set.
    const common::ListSettings stored = store.ReadListSettings(list);
    // The stored values replace the posted ones even when those are empty.
    // AdministratorListValuesKept lets empty fields pass, so without this a blank field would
    // clear the module or the folder.
    s.auto_module = stored.auto_module;
    s.list_save_folder = stored.list_save_folder;
  } else if (!IsUsableSaveFolder(ctx, s.list_save_folder) ||
             (!s.auto_module.empty() && !platform::IsSafeName(s.auto_module))) {
    // The module is a base name the delivery agent takes from its own
    // program folder.
    return false;
  }
  const bool ok = store.WriteListSettings(list, s) == common::StoreStatus::kOk;
  // Wiped before the result is tested, so this copy of the password is cleared after a failed
  // write too.
  if (s.list_password) common::WipeSecret(*s.list_password);
  if (!ok) return false;
  for (const std::string& m : members) {
    // One switch decides for the whole batch: a request either removes all its posted members or
    // adds them all.
    if (r.on(Field::mlmembdel))
      store.RemoveListMember(list, m);
    else
      store.AddListMember(list, m);
  }
  return true;
}

// Prints the list from the request's fields, so LoadListIntoRequest must have run first, as it
// does in ShowList.
void WriteListText(CgiContext& ctx) {
  const Request& r = ctx.request;
  const std::string rule(55, '-');
  auto yes = [](bool on) { return on ? "する。" : "しない。"; };
  auto section = [&](std::string_view heading) { ctx.out.Fixed(rule + "\n" + std::string(heading) + "\n"); };
  auto line = [&](std::string_view label, std::string_view value) {
    ctx.out.Fixed(label);
    ctx.out.Raw(std::string(value) + "\n");
  };
  section("[メーリングリスト名]");
  line("", r.text(Field::mlname));
  section("[ヘッダー処理等]");
  // The posting password is never printed.
  line("投稿パスワード:", "****");
  ctx.out.Fixed(std::string("添付ファイルを削除") + yes(r.on(Field::mldeleteattach)) + "\n");
  // The field says "no From", the printed sentence says "From is used", hence the negation;
  // mlnoreply further down is turned round in the same way.
  ctx.out.Fixed(std::string("FROMでは利用") + yes(!r.on(Field::mlnofrom)) + "\n");
  ctx.out.Fixed(std::string("Reply-To:ヘッダーを付加") + yes(r.on(Field::mlreplyto)) + "\n");
  ctx.out.Fixed(std::string("拡張ヘッダーを付加") + yes(r.on(Field::mlexheader)) + "\n");
  section("[カウント処理]");
  line("カウンタ値:", r.text(Field::mlcount));
  line("付加表題＆カウント方法:", r.text(Field::mltitle));
  section("[投稿時処理]");
  ctx.out.Fixed(std::string("投稿内容を保存") + yes(r.on(Field::mlsave)) + "\n");
  line("保存フォルダ:", r.text(Field::mlsavefolder));
  section("[追加処理プログラム]");
  line("", r.text(Field::mladdinproc));
  section("[未送信レポート返信先]");
  // 0 is no report, 1 the sender, and any other number the address printed on the next line. That
  // line is written in all three cases, empty if no address is set.
  const std::int64_t report = r.number(Field::mlreport);
  ctx.out.Fixed(std::string(report == 0   ? "返信しない。"
                            : report == 1 ? "送信者に戻す。"
                                          : "返信者を指定。") +
                "\n");
  line("", r.text(Field::mlreportaddr));
  section("[管理方法]");
  ctx.out.Fixed(std::string("入会要求は管理人へ転送") + yes(r.on(Field::mladminjoin)) + "\n");
  ctx.out.Fixed(std::string("退会要求は管理人へ転送") + yes(r.on(Field::mladminleave)) + "\n");
  line("管理人アドレス:", r.text(Field::mladminaddr));
  // The cast makes the number signed 32-bit, so a stored 4294967295 prints as -1.
  ctx.out.Fixed("管理キーを生成する（有効期限）:" +
                std::to_string(static_cast<std::int32_t>(r.number(Field::mladminkey))) + " 分\n");
  const std::int64_t who = r.number(Field::mlwhocanpost);
  ctx.out.Fixed(std::string("投稿者の条件:") +
                (who == 0   ? "誰でも"
                 : who == 1 ? "メンバーのみ"
                            : "管理人のみ") +
                "\n");
  ctx.out.Fixed(std::string("結果応答") + yes(!r.on(Field::mlnoreply)) + "\n");
  section("[配送ルール]");
  ctx.out.Fixed(std::string(r.number(Field::mlwayofdivid) != 0 ? "均等に分割" : "ドメイン単位") + "\n");
  line("分割数:", std::to_string(static_cast<std::int32_t>(r.number(Field::mlnoofdivid))));
  section("[メンバー]");
  // The builder may be unset; the heading then stands with no members below it. ModeList calls the
  // same builder with 1 as the last argument for its list of lists.
  if (ctx.builders.list_list_entries) ctx.builders.list_list_entries(ctx, {}, 0);
  ctx.out.Raw(rule + "\n");
}

// A list that exists already is not refused: it skips the limit and the creation, and its stored
// settings are shown with the outcome of success.
void CreateList(CgiContext& ctx) {
  Request& r = ctx.request;
  const common::ListStore store(ctx.settings);
  const std::string list = r.text(Field::mlname);
  if (!IsUsableAddressName(ctx, list)) {
    RenderOutcome(ctx, "ml-ng_join.html", false);
    return;
  }
  // No list beyond the domain's account limit, as for aliases.
  const std::uint32_t limit = ctx.values.account_limit;
  const bool exists = store.ListExists(list);
  // A limit of 0 means no limit. With a limit of 10, a domain that has 9 lists gets its tenth, and
  // one that has 10 is refused.
  if (!exists && limit != 0 &&
      static_cast<std::uint32_t>(store.CountListsOfDomain(r.text(Field::domname))) >= limit) {
    RenderOutcome(ctx, "ml-ng_join.html", false);
    return;
  }
  if (!exists && store.CreateList(list) != common::StoreStatus::kOk) {
    RenderOutcome(ctx, "ml-ng_join.html", false);
    return;
  }
  // Read back from the store, so the page shows the values the list really has and not the posted
  // ones.
  LoadListIntoRequest(ctx, store.ReadListSettings(list));
  RenderOutcome(ctx, "ml-join.html", true);
}

// Serves both showing and saving: a "next" that starts with "P" asks for a save first, and any
// other value only shows the list.
void ShowList(CgiContext& ctx) {
  Request& r = ctx.request;
  const common::ListStore store(ctx.settings);
  const std::string list = r.text(Field::mlname);
  if (list.empty()) {
    ctx.results.domain_found = false;
    RenderOutcome(ctx, "ml-join.html", false);
    return;
  }
  // The name is checked first, so the store is asked only about a usable one. An unusable name is
  // then treated like a list that does not exist, and nothing is saved for it.
  const bool exists = IsUsableAddressName(ctx, list) && store.ListExists(list);
  const std::string& next = r.text(Field::next);
  if (exists && !next.empty() && next[0] == 'P' && !SaveList(ctx, list)) {
    RenderOutcome(ctx, "ml-ng_join.html", false);
    return;
  }
  // Has to follow SaveList, which reads the posted fields that this call overwrites. A list that
  // does not exist shows a default record.
  LoadListIntoRequest(ctx, exists ? store.ReadListSettings(list) : common::ListSettings{});
  ctx.results.domain_found = exists;
  if (ctx.out.command_line()) {
    if (!exists) {
      ctx.out.Raw("ng\n");
      return;
    }
    WriteListText(ctx);
    return;
  }
  RenderTemplate(ctx, "ml-setup.html");
}

}  // namespace

// Only a domain administrator without administrator rights is held to this check; for everyone
// else it is true at once.
bool AdministratorListValuesKept(const CgiContext& ctx) {
  if (ctx.role.set != TemplateSet::kDomainAdmin || ctx.role.administrator) return true;
  const Request& r = ctx.request;
  const std::string& module = r.text(Field::mladdinproc);
  const std::string& folder = r.text(Field::mlsavefolder);
  // An empty field counts as "not changed", so a request without either value needs no look at the
  // store.
  if (module.empty() && folder.empty()) return true;
  const common::ListStore store(ctx.settings);
  const std::string& list = r.text(Field::mlname);
  // A list that does not exist has no stored values to match, so naming a module or folder for it
  // is refused.
  if (!store.ListExists(list)) return false;
  const common::ListSettings stored = store.ReadListSettings(list);
  // Each posted value must equal the stored one exactly. With "a" stored as the module, a posted
  // "a" or an empty field passes and "b" does not.
  return (module.empty() || module == stored.auto_module) &&
         (folder.empty() || folder == stored.list_save_folder);
}

void ModeList(CgiContext& ctx) {
  Request& r = ctx.request;
  // Set before the operation runs; ShowList turns it to false when there is no such list.
  ctx.results.domain_found = true;
  switch (ModeOperation(r)) {
    case 'A':
      CreateList(ctx);
      return;
    case 'D': {
      const std::string& list = r.text(Field::mlname);
      // The name check comes first and stops the expression, so DeleteList never gets an unusable
      // name; both failures end on the same page.
      const bool ok = IsUsableAddressName(ctx, list) &&
                      common::ListStore(ctx.settings).DeleteList(list) == common::StoreStatus::kOk;
      RenderOutcome(ctx, ok ? "ml-ok_leave.html" : "ml-ng_leave.html", ok);
      return;
    }
    case 'S':
      ShowList(ctx);
      return;
    case 'L': {
      if (ctx.out.command_line()) {
        if (ctx.builders.list_list_entries) ctx.builders.list_list_entries(ctx, {}, 1);
        return;
      }
      RenderJoinOrLeave(ctx, "ml-join.html", "ml-leave.html");
      return;
    }
    default:
      return;
  }
}

}  // namespace orvel::usercgi
