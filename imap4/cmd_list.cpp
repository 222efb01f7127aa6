// LIST and LSUB: the folders of the mailbox (or of the shared area) whose
// names match the reference and pattern, with "/" as the delimiter. "*"
// matches any text, "%" any text without "/", at every level; a folder
// link (a file "<name>.lnk") is listed as a folder and walked into the
// folder its line names. LSUB leaves out the folders that carry the
// unsubscribed marker and shows a parent that is not itself subscribed,
// but holds subscribed folders a "%" pattern stops above, as \Noselect.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "imap4/folder_name.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDepth = 32;
constexpr std::size_t kMaxFolders = 100000;
constexpr std::string_view kSharedPrefix = "#shared/";
constexpr std::string_view kLinkSuffix = ".lnk";

struct Folder {
  std::string name;  // as shown, levels joined by "/"
  bool subscribed = true;
};

// The IMAP wildcard match, without regard to ASCII case, in time
// proportional to the product of the lengths.
bool Matches(std::string_view pattern, std::string_view name) {
  std::vector<char> row(name.size() + 1, 0);
  row[0] = 1;
  for (const char p : pattern) {
    std::vector<char> next(name.size() + 1, 0);
    if (p == '*' || p == '%') {
      next[0] = row[0];
      for (std::size_t j = 1; j <= name.size(); ++j) {
        next[j] = row[j] || (next[j - 1] && (p == '*' || name[j - 1] != '/'));
      }
    } else {
      for (std::size_t j = 1; j <= name.size(); ++j) {
        next[j] = row[j - 1] && platform::AsciiLower(name[j - 1]) == platform::AsciiLower(p);
      }
    }
    row.swap(next);
  }
  return row[name.size()] != 0;
}

bool Below(const fs::path& base, const fs::path& path) {
  std::error_code ec;
  const fs::path relative = fs::weakly_canonical(path, ec).lexically_relative(fs::weakly_canonical(base, ec));
  return !ec && !relative.empty() && *relative.begin() != "..";
}

class FolderWalk {
 public:
  explicit FolderWalk(const ClientContext& ctx) : ctx_(ctx) {}

  void Walk(const fs::path& folder, const std::string& prefix, std::size_t depth, bool top) {
    if (depth > kMaxDepth || folders_.size() >= kMaxFolders || Stopped()) return;
    for (const Entry& entry : Entries(folder)) {
      if (folders_.size() >= kMaxFolders) return;
      fs::path inside;
      if (entry.folder) {
        inside = folder / entry.name;
      } else {
        inside = LinkedFolder(folder / entry.name, entry.name);
      }
      std::string shown = top && IsInboxName(entry.name) ? std::string("INBOX") : entry.name;
      Folder f;
      f.name = prefix + shown;
      std::error_code ec;
      f.subscribed = inside.empty() || !fs::exists(inside / kUnsubscribedMarker, ec);
      folders_.push_back(f);
      if (!inside.empty()) Walk(inside, f.name + "/", depth + 1, false);
    }
  }

  // Set when the walk must end at once (the client is gone).
  std::function<bool()> stop;

  [[nodiscard]] const std::vector<Folder>& folders() const { return folders_; }

 private:
  // The folder a link stands for: its line's folder followed by the link's
  // own name, only inside the mailbox or the shared tree.
  [[nodiscard]] fs::path LinkedFolder(const fs::path& link, const std::string& name) const {
    std::vector<std::string> lines;
    if (!platform::ReadTextLines(link, lines) || lines.empty() || lines.front().empty()) return {};
    const fs::path target = fs::path(lines.front()) / name;
    const std::string& shared_tree = Settings().shared_root;
    if (!Below(ctx_.mailbox_root, target) && (shared_tree.empty() || !Below(shared_tree, target))) {
      return {};
    }
    std::error_code ec;
    return fs::is_directory(target, ec) ? target : fs::path();
  }

  struct Entry {
    std::string name;
    bool folder = false;  // else a folder link
  };

  // The folders and folder links of `folder`, sorted. The kind of an entry
  // comes with the listing, so the messages a folder holds cost no look
  // of their own.
  static std::vector<Entry> Entries(const fs::path& folder) {
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      std::error_code kind_ec;
      const fs::file_type type = it->symlink_status(kind_ec).type();
      const bool is_folder = type == fs::file_type::directory;
      if (!is_folder && !(type == fs::file_type::regular && platform::EndsWithNoCase(name, kLinkSuffix))) {
        continue;
      }
      if (name.starts_with(platform::kTempPrefix) || IsStoreFileName(name)) continue;
      entries.push_back({std::move(name), is_folder});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return platform::NameLessNoCase(a.name, b.name); });
    return entries;
  }

  [[nodiscard]] bool Stopped() {
    if (!stopped_ && stop) stopped_ = stop();
    return stopped_;
  }

  const ClientContext& ctx_;
  std::vector<Folder> folders_;
  bool stopped_ = false;
};

}  // namespace

int Imap4List(ClientContext& ctx) {
  ArgumentReader args(ctx.input, ctx.line);
  std::string reference;
  std::string pattern;
  if (!args.ReadString(reference) || !args.ReadString(pattern) || !args.AtEnd()) {
    ctx.reply = ctx.line.tag + " BAD " + CommandWord(ctx) + " illegal argument\r\n";
    return 1;
  }
  // No folder name is longer than this, so no longer pattern matches one.
  if (reference.size() + pattern.size() > kMaxFolderPath) {
    ctx.reply = CompletedReply(ctx);
    return 1;
  }
  const bool lsub = CommandIs(CommandWord(ctx), "LSUB");
  std::string lines;
  if (pattern.empty()) {
    // The delimiter line (RFC 3501: the root names no folder).
    lines = "* " + CommandWord(ctx) + (lsub ? " ()" : " (\\Noselect)") + " \"/\" \"\"\r\n";
  } else {
    if (reference == "/") reference.clear();
    std::string full = reference + pattern;
    fs::path tree = ctx.mailbox_root;
    std::string prefix;
    if (!ctx.shared_root.empty() && full.size() >= kSharedPrefix.size() &&
        platform::NameEqualNoCase(std::string_view(full).substr(0, kSharedPrefix.size()), kSharedPrefix)) {
      tree = ctx.shared_root;
      prefix = std::string(kSharedPrefix);
      full = prefix + full.substr(kSharedPrefix.size());
    }
    FolderWalk walk(ctx);
    walk.stop = [&ctx] { return ClientGone(ctx); };
    walk.Walk(tree, prefix, 0, prefix.empty());
    if (ClientGone(ctx)) {
      // Nobody is left to answer.
      ctx.end_session = true;
      return 1;
    }
    std::set<std::string> shown;
    for (const Folder& f : walk.folders()) {
      if (lsub && !f.subscribed) {
        continue;
      }
      if (Matches(full, f.name)) {
        if (shown.insert(f.name).second) {
          lines += "* " + CommandWord(ctx) + " () \"/\" " + QuotedString(f.name) + "\r\n";
        }
        continue;
      }
      // A parent at which a "%" pattern stops, above a subscribed folder.
      if (!lsub || full.back() != '%') continue;
      for (std::size_t slash = f.name.find('/'); slash != std::string::npos;
           slash = f.name.find('/', slash + 1)) {
        const std::string parent = f.name.substr(0, slash);
        if (Matches(full, parent) && shown.insert(parent).second) {
          lines += "* " + CommandWord(ctx) + " (\\Noselect) \"/\" " + QuotedString(parent) + "\r\n";
        }
      }
    }
  }
  ctx.reply = lines + CompletedReply(ctx);
  return 1;
}

}  // namespace orvel::imap4
