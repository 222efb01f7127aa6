/*
 * Builds one line of a rule file from console answers and writes it to the given folder. Both
 * makers ask every question first and touch the file only after a confirmation, so a break-off
 * leaves the table as it was. Answers are written as typed, without a check of their form.
 */
#include "takeover/table_prompts.h"

#include <fstream>
#include <istream>
#include <ostream>
#include <string>

#include "platform/files/folder_lookup.h"
#include "takeover/folder_mirror.h"

namespace orvel::takeover {

namespace fs = std::filesystem;

namespace {

std::string Ask(std::istream& in, std::ostream& out, std::string_view prompt) {
  out << prompt << std::flush;
  std::string answer;
  // At the end of input the answer stays empty, which Confirmed takes as a refusal.
  std::getline(in, answer);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer;
}

// Only the first character counts: "yes" confirms, " y" does not.
bool Confirmed(std::string_view answer) {
  return !answer.empty() && (answer.front() == 'y' || answer.front() == 'Y');
}

// Rule files keep CR LF line ends.
int WriteTableLine(std::ostream& out, const fs::path& path, bool fresh, const std::string& line) {
  // Binary mode keeps the written CR LF as it is on any platform. A fresh table drops the old
  // lines, otherwise the line goes to the end.
  std::ofstream file(path, std::ios::binary | (fresh ? std::ios::trunc : std::ios::app));
  file << line << "\r\n";
  file.close();
  // Tested after the close, because buffered text may fail to reach the disk only then; a failed
  // open shows here too.
  if (!file) {
    out << path.string() << ": cannot be written.\n";
    return 1;
  }
  return 0;
}

}  // namespace

int CreateWatchTable(std::istream& in, std::ostream& out, const fs::path& folder,
                     std::string_view computer_name) {
  const std::string mode = Ask(in, out, "監視テーブルの作成　[0:新規, 1:追加] = ");
  const std::string partner =
      Ask(in, out, "ペアとなるコンピュータ名 (例. \\\\" + std::string(computer_name) + ") = ");
  const std::string address = Ask(in, out, "監視するＩＰアドレス (例. 192.168.0.2) = ");
  const std::string connection = Ask(in, out, "ネットーワーク構成名 (例. ローカル エリア接続) = ");
  // A refusal returns 0 like a success, since nothing went wrong.
  if (!Confirmed(Ask(in, out, "設定してよろしいですか？ [y/n] = "))) return 0;
  std::string line = "-c=" + partner + " -i=" + address;
  if (!connection.empty() && !platform::NameEqualNoCase(connection, "default")) {
    line += " -f=" + connection;
  }
  // Any mode that does not begin with "0", an empty one included, appends and so keeps the
  // existing lines.
  return WriteTableLine(out, folder / "ipwatch.dat", mode.starts_with("0"), line);
}

int CreateMirrorTable(std::istream& in, std::ostream& out, const fs::path& folder) {
  const std::string mode = Ask(in, out, "ミラーテーブルの作成　[0:新規, 1:追加] = ");
  const std::string source = Ask(in, out, "ソースフォルダ (例. \\\\192.168.0.2\\mail\\) = ");
  const std::string target = Ask(in, out, "ターゲットフォルダ (例. \\\\192.168.0.3\\mail\\) = ");
  if (!Confirmed(Ask(in, out, "設定してよろしいですか？ [y/n] = "))) return 0;
  return WriteTableLine(out, folder / std::string(kMirrorTable), mode.starts_with("0"),
                        source + "," + target);
}

}  // namespace orvel::takeover
