/*
 * Turns the manager's ini text into a ManagerIni record and back. Reading goes line by line, with
 * exact "key=" matching for the administrators' lines and a looser prefix match for the folder and
 * URL path. Writing rebuilds the whole text from the record.
 */
#include "usercgi/manager_ini.h"

#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::usercgi {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool KeyIs(std::string_view line, std::string_view key) {
  // The length test comes first so that line[key.size()] exists. "administrator=x" does not match
  // "admin", as its sixth character is "i".
  return line.size() > key.size() && platform::StartsWithNoCase(line, key) && line[key.size()] == '=';
}

}  // namespace

ManagerIni ParseManagerIni(std::string_view text) {
  ManagerIni ini;
  for (const std::string& line : platform::SplitLines(text)) {
    if (line.empty() || line[0] == ';' || line[0] == '\'' || line[0] == ' ') continue;
    const std::string_view l(line);
    if (KeyIs(l, "admin")) {
      // 6 is the length of "admin=", as 9 is that of "domadmin=" below.
      const std::string_view login = Trim(l.substr(6));
      if (!login.empty()) ini.admins.emplace_back(login);
      continue;
    }
    if (KeyIs(l, "domadmin")) {
      const std::string_view rest = Trim(l.substr(9));
      // "bob abc" splits at 3 into login "bob" and domain "abc"; a line with a login alone is
      // ignored.
      const std::size_t blank = rest.find_first_of(" \t");
      if (blank == std::string_view::npos) continue;
      const std::string_view domain = Trim(rest.substr(blank));
      if (!domain.empty()) ini.domain_admins.emplace_back(rest.substr(0, blank), domain);
      continue;
    }
    // The character between the name and the value is skipped whatever it is.
    if (platform::StartsWithNoCase(l, "folder")) {
      // "folder=/www" gives "/www", untrimmed. A later line replaces an earlier one, but an
      // overlong value leaves the earlier one standing.
      const std::string_view value = l.size() > 7 ? l.substr(7) : std::string_view();
      if (value.size() <= kMaxManagerIniValue) ini.folder = value;
    } else if (platform::StartsWithNoCase(l, "urlpath")) {
      const std::string_view value = l.size() > 8 ? l.substr(8) : std::string_view();
      if (value.size() <= kMaxManagerIniValue) ini.url_path = value;
    }
  }
  return ini;
}

ManagerIni ReadManagerIni(const std::filesystem::path& file) {
  std::string text;
  // Any read failure gives the empty record, which names no administrators.
  if (!platform::ReadFile(file, text)) return {};
  return ParseManagerIni(text);
}

bool WriteManagerIni(const std::filesystem::path& file, const ManagerIni& ini) {
  // Only what the record holds is written, so a caller must start from the parsed file to keep its
  // administrators; other comment lines are lost.
  std::string text = "'HTMLを保存した実フォルダ\nfolder=" + ini.folder + "\n\n" +
                     "'ユーザマネージャのURLパス\nurlpath=" + ini.url_path + "\n\n";
  for (const std::string& login : ini.admins) text += "admin=" + login + "\n";
  for (const auto& [login, domain] : ini.domain_admins) {
    text.append("domadmin=").append(login).append(" ").append(domain).append("\n");
  }
  platform::AtomicFile out;
  // Commit is reached only after opening and writing have both succeeded.
  return out.Open(file, 0644) && out.Write(text) && out.Commit();
}

}  // namespace orvel::usercgi
