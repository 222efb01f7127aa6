/*
 * Turns the folder name a client sends into a path on disk. The name is trimmed, given a base (the
 * mailbox root or the session's shared root) and split into checked levels. The path is then built
 * level by level, and the finished path is tested against the allowed roots with links resolved.
 * For SELECT, a link file replaces the built path with a target that has to pass a root test of
 * its own.
 */
#include "imap4/folder_name.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/accounts/oauth2_verifier.h"
#include "common/mailbox/inbox_merge.h"
#include "common/mailbox/mailbox_file_names.h"
#include "common/mailbox/mailbox_lock.h"
#include "common/mailbox/message_file_name.h"
#include "common/mailbox/uid_file.h"
#include "imap4/imap4_settings.h"
#include "imap4/mailbox_name.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSharedPrefix = "#shared/";
constexpr std::string_view kLinkSuffix = ".lnk";

// Splits at "/" and "\"; false when a level is unusable.
bool SplitLevels(std::string_view text, std::vector<std::string>& levels) {
  levels.clear();
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find_first_of("/\\", begin);
    const std::string_view level =
        text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    // The test runs on every level, not just the last, so "a/uid/b" is refused as a whole. On
    // false, `levels` may already hold the levels before the bad one.
    if (!platform::IsSafeName(level) || !IsModifiedUtf7Name(level) || IsStoreFileName(level)) return false;
    levels.emplace_back(level);
    if (end == std::string_view::npos) return true;
    begin = end + 1;
  }
}

// True when `path` is `base` itself or lies under it. weakly_canonical resolves links in the part
// that exists and accepts a missing tail, so a folder still to be created can be tested. Comparing
// path elements rather than text keeps neighbours apart: from "/m/u", "/m/ux" is "../ux" and
// fails. An error counts as outside.
bool Below(const fs::path& base, const fs::path& path) {
  std::error_code ec;
  const fs::path b = fs::weakly_canonical(base, ec);
  if (ec) return false;
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path relative = p.lexically_relative(b);
  return !relative.empty() && *relative.begin() != "..";
}

std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool IsStoreFileName(std::string_view level) {
  // A folder's own files, and the files of the mailbox root that the
  // services, the logins and the administration programs look for.
  static constexpr std::string_view kOwn[] = {common::kUidFileName,
                                              "rid",
                                              "store",
                                              "fetch",
                                              common::kMailboxLockName,
                                              kUnsubscribedMarker,
                                              common::kOffPop3Name,
                                              common::kOffImap4Name,
                                              common::kSharedName,
                                              common::kShareMarker,
                                              common::kOAuth2File,
                                              common::kMergeIndexFile,
                                              common::kMergeListFile,
                                              common::kMergeSkipFile,
                                              common::kControlName,
                                              common::kSizeFileName,
                                              common::kUseTimeName,
                                              common::kSendListName,
                                              common::kAutoReplyTextName,
                                              common::kNoReplyName,
                                              common::kRepliedName,
                                              common::kPermitFromName,
                                              common::kSenderPermitName,
                                              common::kMailFilterName,
                                              common::kDefaultPasswordFileName};
  for (const std::string_view own : kOwn)
    if (platform::NameEqualNoCase(level, own)) return true;
  // These two names come from the settings, so they cannot stand in the constant table above.
  const Imap4Settings& s = Settings();
  if (platform::NameEqualNoCase(level, s.password_file) ||
      platform::NameEqualNoCase(level, s.use_time_file)) {
    return true;
  }
  return common::IsMessageFileName(level);
}

bool IsLinkName(std::string_view name) { return platform::EndsWithNoCase(name, kLinkSuffix); }

bool IsInboxName(std::string_view name) { return platform::NameEqualNoCase(name, common::kInboxFolderName); }

bool ResolveFolderName(const ClientContext& ctx, std::string_view name, FolderCommand command,
                       ResolvedFolder& folder) {
  // A refusal can come after `shared` or `path` was filled, so callers have to go by the return
  // value alone.
  folder = {};
  const Imap4Settings& s = Settings();
  std::string text(name);
  if (command == FolderCommand::kSelect) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
  }
  // A trailing delimiter only says that the folder may hold folders: the
  // name is the same folder's in every command.
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  // The limit applies to the trimmed name, in octets as the client sent them.
  if (text.empty() || text.size() > kMaxFolderName || ctx.mailbox_root.empty()) return false;

  std::string base = ctx.mailbox_root;
  std::string relative = text;
  bool inbox_first = false;
  // For DELETE and RENAME the alias is not replaced, so the name is taken literally.
  const bool alias_allowed = command != FolderCommand::kDelete && command != FolderCommand::kRename;
  if (alias_allowed && !s.inbox_alias.empty() && text.starts_with(s.inbox_alias)) {
    const std::size_t separator = text.find_first_of("/\\");
    // The whole first level gives way to INBOX and the rest is kept: with the alias "Mail",
    // "Mail/a" becomes "INBOX/a".
    relative = std::string(common::kInboxFolderName) +
               (separator == std::string::npos ? std::string() : text.substr(separator));
    inbox_first = true;
  } else if (!ctx.shared_root.empty() && platform::StartsWithNoCase(text, kSharedPrefix)) {
    base = ctx.shared_root;
    // Never empty here: trailing delimiters are already gone, so a bare "#shared/" has become
    // "#shared" and does not match the prefix.
    relative = text.substr(kSharedPrefix.size());
    folder.shared = true;
  }
  std::vector<std::string> levels;
  if (!SplitLevels(relative, levels)) return false;
  // Only INBOX itself is protected; "INBOX/a" and a shared folder called "inbox" pass.
  if (command == FolderCommand::kDelete && !folder.shared && levels.size() == 1 &&
      IsInboxName(levels.front())) {
    return false;
  }

  fs::path path = WithoutSlash(base);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (i == 0 && !folder.shared && (inbox_first || IsInboxName(levels[i]))) {
      path /= common::kInboxFolderName;
    } else {
      // Each level is looked up inside the path found so far, so the order of levels matters.
      path = platform::PathNoCase(path, levels[i]);
    }
  }
  const std::size_t limit = command == FolderCommand::kSelect ? kMaxSelectPath : kMaxFolderPath;
  if (path.string().size() > limit) return false;

  if (command == FolderCommand::kSelect && platform::EndsWithNoCase(levels.back(), kLinkSuffix)) {
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link or a directory with this ending is
    // treated as an ordinary folder name below.
    if (fs::is_regular_file(fs::symlink_status(path, ec))) {
      std::vector<std::string> lines;
      if (!platform::ReadTextLines(path, lines) || lines.empty() || lines.front().empty()) {
        return false;
      }
      // The link's line names the folder that holds the linked folder,
      // which bears the link's own name.
      std::string link_name = relative;
      // A backslash is an ordinary character in a POSIX path, so it has to become "/" to separate
      // levels.
      for (char& c : link_name)
        if (c == '\\') c = '/';
      // The link's first line "/data/t" and the name "sub/a.lnk" give "/data/t/sub/a.lnk".
      fs::path target = fs::path(lines.front()) / link_name;
      // The link file's content is free text, so its target is tested before it is used.
      if (!Below(ctx.mailbox_root, target) && (s.shared_root.empty() || !Below(s.shared_root, target))) {
        return false;
      }
      folder.path = target.lexically_normal().string();
      return true;
    }
  }
  folder.path = path.string();
  return CheckFolderPath(ctx, folder.path);
}

bool CheckFolderPath(const ClientContext& ctx, const std::string& path) {
  if (Below(ctx.mailbox_root, path)) return true;
  if (!ctx.shared_root.empty() && Below(ctx.shared_root, path)) return true;
  // A folder link may lead into the shared tree without a $Shared file.
  const std::string& shared_tree = Settings().shared_root;
  return !shared_tree.empty() && Below(shared_tree, path);
}

}  // namespace orvel::imap4
