// Export and import against a real settings store and registry mirror:
// golden files for a fixture installation with `Clustering` off and on,
// round trips into an empty store, values larger than the old 4096-byte
// buffers, and hostile import files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "backup/export_settings.h"
#include "backup/import_settings.h"
#include "common/settings/regedit4_writer.h"
#include "common/settings/tool_registry.h"
#include "mirror/list_members.h"
#include "mirror/registry_mirror.h"
#include "mirror/reserved_name.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/registry/registry.h"

namespace orvel::backup {

using namespace common::regedit4;
namespace {
namespace fs = std::filesystem;
namespace reg = orvel::platform;

constexpr const char* kZeb = "SOFTWARE\\TRALM\\ZEB";

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Two listen entries as a multi-string: each string with its zero, then
// one more zero.
std::vector<uint8_t> ListenIp() {
  std::string value = std::string("*,25") + '\0' + "127.0.0.1,465*" + '\0' + '\0';
  return Bytes(value);
}

std::vector<uint8_t> Sequence(size_t n, uint8_t seed) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(i * 13 + seed));
  return out;
}

// A fresh installation below its own folder, so that a test can look at
// what lies next to the installation as well.
class Installation {
 public:
  Installation() {
    std::string pattern = "/tmp/obk-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) base_ = pattern;
    root_ = base_ / "r";
    fs::create_directories(root_);
    ::setenv("ORVEL_ROOT", root_.c_str(), 1);
    mirror::SetReservedWords("@");
  }
  ~Installation() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  const fs::path& base() const { return base_; }
  const fs::path& root() const { return root_; }
  std::string spool() const { return (root_ / "spool").string(); }

  // The start-up settings the tool reads from the registry store.
  void Start(bool clustering) {
    Set(kZeb, "MailSpoolDir", reg::REG_EXPAND_SZ, Bytes("%ORVEL_ROOT%/spool"));
    Set(kZeb, "Clustering", reg::REG_DWORD, Dword(clustering ? 1 : 0));
  }

  static std::vector<uint8_t> Dword(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
  }

  static void Set(std::string_view key, std::string_view name, uint32_t type,
                  const std::vector<uint8_t>& data) {
    reg::RegKey k;
    ASSERT_EQ(reg::RegCreateKey(reg::RegRoot::kLocalMachine, key, k), reg::ERROR_SUCCESS) << key;
    ASSERT_EQ(reg::RegSetValue(k, name, type, data.data(), static_cast<uint32_t>(data.size())),
              reg::ERROR_SUCCESS)
        << key << " " << name;
  }
  static void CreateKey(std::string_view key) {
    reg::RegKey k;
    ASSERT_EQ(reg::RegCreateKey(reg::RegRoot::kLocalMachine, key, k), reg::ERROR_SUCCESS) << key;
  }

  // A value of SOFTWARE\TRALM, in the mirror or the registry store.
  void SetTralm(bool mirrored, std::string_view key, std::string_view name, uint32_t type,
                const std::vector<uint8_t>& data) const {
    if (!mirrored) {
      Set(key, name, type, data);
      return;
    }
    mirror::MirrorCreateKey(spool(), key);
    std::string k = std::string(key) + "\\";
    std::string bytes(data.begin(), data.end());
    uint32_t kind = type == reg::REG_BINARY  ? mirror::kMirrorTypeBinary
                    : type == reg::REG_DWORD ? mirror::kMirrorTypeDword
                                             : mirror::kMirrorTypeString;
    ASSERT_EQ(mirror::MirrorSetValue(spool(), k, name, kind, bytes), 0) << key << " " << name;
  }
  void CreateTralmKey(bool mirrored, std::string_view key) const {
    if (mirrored) {
      mirror::MirrorCreateKey(spool(), key);
    } else {
      CreateKey(key);
    }
  }

 private:
  fs::path base_;
  fs::path root_;
};

// The fixture installation of the golden files: every value type, binary
// values that fold, values the export leaves out, a list with members,
// services with and without their program file, keys without values.
void BuildFixture(Installation& inst, bool clustering) {
  inst.Start(clustering);
  const bool m = clustering;
  const std::string zeb = kZeb;
  inst.SetTralm(m, zeb, "PortNo", reg::REG_DWORD, Installation::Dword(30));
  inst.SetTralm(m, zeb, "DomainNamesAreLocal", reg::REG_BINARY,
                Bytes(std::string("example.com\0example.org\0mail.example.net\0", 41)));
  inst.SetTralm(m, zeb, "MailInCopy", reg::REG_BINARY, Sequence(120, 5));
  inst.SetTralm(m, zeb, "LogDir", reg::REG_EXPAND_SZ, Bytes("%ORVEL_ROOT%\\log\\x"));
  inst.SetTralm(m, zeb, "Empty", reg::REG_SZ, {});
  // Left out of the file: the key's default value and a name with a
  // quotation mark.
  inst.SetTralm(m, zeb, "", reg::REG_SZ, Bytes("default"));
  inst.SetTralm(m, zeb, "Say\"Hi", reg::REG_SZ, Bytes("x"));
  if (!m) {
    // The mirror keeps one line of text only; the registry keeps more.
    inst.SetTralm(m, zeb, "Banner", reg::REG_SZ, Bytes("Welcome\r\nto the test"));
    inst.SetTralm(m, zeb, "Unused", reg::REG_NONE, Bytes("zz"));
  }
  inst.CreateTralmKey(m, zeb + "\\Aliases");
  const std::string list = zeb + "\\Lists\\list@example.com";
  inst.SetTralm(m, list, "Moderated", reg::REG_DWORD, Installation::Dword(1));
  inst.CreateTralmKey(m, list + "\\Members\\a@example.com");
  if (m) {
    // Members that the mirror keeps as lines of the list's ext.dat.
    ASSERT_EQ(mirror::MirrorAddMember(inst.spool(), list + "\\Members\\", "b@example.com"), 0);
    ASSERT_EQ(mirror::MirrorAddMember(inst.spool(), list + "\\Members\\", "c/d@example.com"), 0);
  }

  Installation::Set("SOFTWARE\\ORVEL\\ZEB\\Domain", "example.com", reg::REG_SZ, Bytes("1"));
  Installation::Set("SOFTWARE\\ORVEL\\ZEB\\Secur", "Key", reg::REG_BINARY, {0xff, 0x21, 0x40, 0x41});
  const std::string svc = "SYSTEM\\CurrentControlSet\\Services\\";
  Installation::Set(svc + "ORVLRS", "ImagePath", reg::REG_EXPAND_SZ, Bytes("/bin/sh"));
  Installation::Set(svc + "ORVLRS", "Start", reg::REG_DWORD, Installation::Dword(2));
  Installation::Set(svc + "ORVLRS\\Parameters", "ListenIP", reg::REG_MULTI_SZ, ListenIp());
  Installation::Set(svc + "ORVLDS", "ImagePath", reg::REG_SZ, Bytes("/nonexistent/orvlds"));
  Installation::Set(svc + "ORVLDS", "Start", reg::REG_DWORD, Installation::Dword(3));
  Installation::CreateKey(svc + "ORVLIMAP4S");
  Installation::Set(svc + "Other", "ImagePath", reg::REG_SZ, Bytes("/bin/sh"));
  Installation::Set(svc + "Tcpip\\Parameters", "NameServer", reg::REG_SZ, Bytes("127.0.0.53"));
  Installation::Set(svc + "Tcpip\\Parameters", "Domain", reg::REG_SZ, Bytes("example"));
}

std::string Export(int* failures = nullptr) {
  ToolRegistry registry = ToolRegistry::FromStore();
  std::ostringstream err;
  SettingsExporter exporter(registry, nullptr, err);
  std::string text = exporter.BuildBackup();
  if (failures != nullptr) *failures = exporter.failures();
  return text;
}

int Import(std::string_view text, std::string* messages = nullptr) {
  ToolRegistry registry = ToolRegistry::FromStore();
  std::ostringstream err;
  SettingsImporter importer(registry, nullptr, err);
  importer.ImportText(text);
  if (messages != nullptr) *messages = err.str();
  return importer.failures();
}

std::string GoldenPath(std::string_view name) {
  return std::string(ORVEL_BACKUP_GOLDEN_DIR) + "/" + std::string(name);
}

// Compares with a golden file; ORVEL_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(std::string_view name, const std::string& text) {
  const std::string path = GoldenPath(name);
  if (const char* update = std::getenv("ORVEL_UPDATE_GOLDEN"); update && *update == '1') {
    ASSERT_TRUE(reg::PublishFile(path, text));
  }
  std::string golden;
  ASSERT_TRUE(reg::ReadFile(path, golden)) << path;
  EXPECT_EQ(text, golden) << "export differs from " << path;
}

std::vector<uint8_t> Query(std::string_view key, std::string_view name, uint32_t& type) {
  reg::RegKey k;
  std::vector<uint8_t> data;
  type = reg::REG_NONE;
  if (reg::RegOpenKey(reg::RegRoot::kLocalMachine, key, k) != reg::ERROR_SUCCESS) return data;
  if (reg::RegQueryValue(k, name, type, data) != reg::ERROR_SUCCESS) type = reg::REG_NONE;
  return data;
}

TEST(BackupStore, ExportMatchesGoldenAndRoundTripsWithoutClustering) {
  std::string golden;
  {
    Installation inst;
    BuildFixture(inst, false);
    int failures = -1;
    golden = Export(&failures);
    EXPECT_EQ(failures, 0);
    ExpectGolden("registry.reg", golden);
  }
  Installation empty;
  empty.Start(false);
  std::string messages;
  EXPECT_EQ(Import(golden, &messages), 0) << messages;
  EXPECT_EQ(Export(), golden);

  // The values themselves, with the types that come back.
  uint32_t type = 0;
  EXPECT_EQ(Query(kZeb, "PortNo", type), Installation::Dword(30));
  EXPECT_EQ(type, reg::REG_DWORD);
  EXPECT_EQ(Query(kZeb, "MailInCopy", type), Sequence(120, 5));
  EXPECT_EQ(type, reg::REG_BINARY);
  // A string line is written as its text alone (no NUL), and kept so.
  EXPECT_EQ(Query(kZeb, "LogDir", type), Bytes("%ORVEL_ROOT%\\log\\x"));
  EXPECT_EQ(type, reg::REG_SZ);  // expandable strings come back as plain ones
  std::vector<uint8_t> banner = Query(kZeb, "Banner", type);
  if (!banner.empty() && banner.back() == 0) banner.pop_back();
  EXPECT_EQ(banner, Bytes("Welcome\r\nto the test"));
  EXPECT_EQ(type, reg::REG_SZ);
  EXPECT_EQ(Query("SYSTEM\\CurrentControlSet\\Services\\ORVLRS\\Parameters", "ListenIP", type), ListenIp());
  EXPECT_EQ(type, reg::REG_MULTI_SZ);
  // Nothing outside the backup's trees appears.
  reg::RegKey other;
  EXPECT_NE(reg::RegOpenKey(reg::RegRoot::kLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Other", other),
            reg::ERROR_SUCCESS);
}

TEST(BackupStore, ExportMatchesGoldenAndRoundTripsWithClustering) {
  std::string golden;
  {
    Installation inst;
    BuildFixture(inst, true);
    int failures = -1;
    golden = Export(&failures);
    EXPECT_EQ(failures, 0);
    ExpectGolden("mirror.reg", golden);
  }
  Installation empty;
  empty.Start(true);
  std::string messages;
  EXPECT_EQ(Import(golden, &messages), 0) << messages;
  EXPECT_EQ(Export(), golden);

  // The SOFTWARE\TRALM tree went to the mirror, not the registry store.
  std::string data;
  EXPECT_EQ(mirror::MirrorQueryValue(empty.spool(), std::string(kZeb) + "\\", "MailInCopy",
                                     mirror::kMirrorTypeBinary, data),
            0);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), Sequence(120, 5));
  uint32_t type = 0;
  Query(kZeb, "MailInCopy", type);
  EXPECT_EQ(type, reg::REG_NONE);
  // A member that cannot be a folder is a line of ext.dat again.
  const std::string members = std::string(kZeb) + "\\Lists\\list@example.com\\Members\\";
  EXPECT_EQ(mirror::MirrorReadMembers(empty.spool(), members), (std::vector<std::string>{"c/d@example.com"}));
  EXPECT_EQ(mirror::MirrorListMembers(empty.spool(), members),
            (std::vector<std::string>{"a@example.com", "b@example.com", "c/d@example.com"}));
}

TEST(BackupStore, SpoolFolderSettingAlwaysComesFromAndGoesToTheRegistry) {
  Installation inst;
  inst.Start(true);
  inst.SetTralm(true, kZeb, "MailSpoolDir", reg::REG_SZ, Bytes("/elsewhere"));
  std::string text = Export();
  EXPECT_NE(text.find("\"MailSpoolDir\"=\"%ORVEL_ROOT%/spool\"\r\n"), std::string::npos);
  EXPECT_EQ(text.find("/elsewhere"), std::string::npos);

  ASSERT_EQ(Import("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\r\n"
                   "\"MailSpoolDir\"=\"%ORVEL_ROOT%/spool2\"\r\n\"PortNo\"=dword:00000019\r\n"),
            0);
  EXPECT_EQ(reg::RegReadString(kZeb, "MailSpoolDir"), "%ORVEL_ROOT%/spool2");
  std::string data;
  mirror::MirrorQueryValue(inst.spool(), std::string(kZeb) + "\\", "MailSpoolDir", mirror::kMirrorTypeString,
                           data);
  EXPECT_EQ(data, "/elsewhere");
  // Other values of the key still go to the mirror (of the spool read at
  // start).
  mirror::DWORD port = 0;
  EXPECT_EQ(mirror::MirrorQueryDword(inst.spool(), std::string(kZeb) + "\\", "PortNo", port), 0);
  EXPECT_EQ(port, 25u);
}

// The switch that sends settings to the mirror is read from the registry
// only: an import turns it off (or on) there, and an export shows the value
// in force, not a copy left in the mirror.
TEST(BackupStore, ClusteringSwitchLivesInTheRegistry) {
  Installation inst;
  inst.Start(true);
  inst.SetTralm(true, kZeb, "Clustering", reg::REG_DWORD, Installation::Dword(0));
  inst.SetTralm(true, kZeb, "PortNo", reg::REG_DWORD, Installation::Dword(25));
  std::string text = Export();
  EXPECT_NE(text.find("\"Clustering\"=dword:00000001\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"Clustering\"=dword:00000000"), std::string::npos) << text;

  ASSERT_EQ(Import("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\r\n"
                   "\"Clustering\"=dword:00000000\r\n\"PortNo\"=dword:0000001a\r\n"),
            0);
  EXPECT_EQ(reg::RegReadDword(kZeb, "Clustering", 9), 0u);
  // The rest of the file still went where the switch said at the start.
  mirror::DWORD port = 0;
  EXPECT_EQ(mirror::MirrorQueryDword(inst.spool(), std::string(kZeb) + "\\", "PortNo", port), 0);
  EXPECT_EQ(port, 26u);
  // Off now: the next import turns it on again, in the registry.
  ASSERT_EQ(Import("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\r\n"
                   "\"Clustering\"=dword:00000001\r\n"),
            0);
  EXPECT_EQ(reg::RegReadDword(kZeb, "Clustering", 9), 1u);
  mirror::DWORD mirrored = 7;
  EXPECT_EQ(mirror::MirrorQueryDword(inst.spool(), std::string(kZeb) + "\\", "Clustering", mirrored), 0);
  EXPECT_EQ(mirrored, 0u);  // untouched
}

TEST(BackupStore, ValuesLargerThanTheOldBuffersAreKeptWhole) {
  for (bool clustering : {false, true}) {
    SCOPED_TRACE(clustering ? "clustering" : "registry");
    std::vector<uint8_t> domains;
    while (domains.size() < 16384 - 20) {
      std::string name = "domain" + std::to_string(domains.size()) + ".example.com";
      domains.insert(domains.end(), name.begin(), name.end());
      domains.push_back(0);
    }
    std::vector<uint8_t> text(5000, 'x');
    std::string exported;
    {
      Installation inst;
      inst.Start(clustering);
      inst.SetTralm(clustering, kZeb, "DomainNamesAreLocal", reg::REG_BINARY, domains);
      inst.SetTralm(clustering, kZeb, "LongText", reg::REG_SZ, text);
      Installation::Set("SYSTEM\\CurrentControlSet\\Services\\ORVLRS\\Parameters", "ListenIP",
                        reg::REG_MULTI_SZ, Sequence(9000, 1));
      exported = Export();
    }
    Installation fresh;
    fresh.Start(clustering);
    ASSERT_EQ(Import(exported), 0);
    uint32_t type = 0;
    if (clustering) {
      std::string data;
      ASSERT_EQ(mirror::MirrorQueryValue(fresh.spool(), std::string(kZeb) + "\\", "DomainNamesAreLocal",
                                         mirror::kMirrorTypeBinary, data),
                0);
      EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), domains);
      ASSERT_EQ(mirror::MirrorQueryValue(fresh.spool(), std::string(kZeb) + "\\", "LongText",
                                         mirror::kMirrorTypeString, data),
                0);
      EXPECT_EQ(data, std::string(5000, 'x'));
    } else {
      EXPECT_EQ(Query(kZeb, "DomainNamesAreLocal", type), domains);
      EXPECT_EQ(Query(kZeb, "LongText", type), text);
    }
    std::vector<uint8_t> listen =
        Query("SYSTEM\\CurrentControlSet\\Services\\ORVLRS\\Parameters", "ListenIP", type);
    EXPECT_EQ(listen, Sequence(9000, 1));
  }
}

// Every file or folder below `base` whose name holds "evil".
std::vector<std::string> EvilPaths(const fs::path& base) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(base, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    if (it->path().filename().string().find("evil") != std::string::npos) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

TEST(BackupStore, HostileImportChangesNothingOutsideTheStore) {
  const std::string hostile =
      "REGEDIT4\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\..\\..\\..\\evil1]\r\n\"v\"=\"x\"\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\..\\..\\..\\..\\..\\evil2]\r\n"
      "\"v\"=dword:00000001\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ORVEL\\ZEB\\..\\..\\..\\evil3]\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\evil4]\r\n"
      "\"ImagePath\"=\"/tmp/evil4\"\r\n"
      "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\TRALM\\evil5]\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB/../../../evil6]\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\r\n"
      "\"../../../../../evil7\"=\"x\"\r\n"
      "\"a/../../evil8\"=hex:01\r\n"
      "\"..\"=\"x\"\r\n"
      "\"Good\"=\"kept\"\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\l@x.org\\Members\\"
      "../../../../../../../../evil9@x.org]\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\l@x.org\\Members\\ok@x.org]\r\n";
  for (bool clustering : {false, true}) {
    SCOPED_TRACE(clustering ? "clustering" : "registry");
    Installation inst;
    inst.Start(clustering);
    std::string messages;
    int failures = Import(hostile, &messages);
    // Six refused sections, three refused value names; the member holding
    // "/" is a line of ext.dat in the mirror but cannot be a registry key.
    EXPECT_EQ(failures, clustering ? 9 : 10) << messages;
    EXPECT_EQ(EvilPaths(inst.base()), std::vector<std::string>{}) << messages;
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(inst.base())) top.push_back(e.path().filename());
    EXPECT_EQ(top, std::vector<std::string>{"r"});

    // The sound parts of the file are applied.
    std::string text = Export();
    EXPECT_NE(text.find("\"Good\"=\"kept\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\l@x.org\\Members\\ok@x.org]"),
              std::string::npos);
    reg::RegKey k;
    EXPECT_NE(reg::RegOpenKey(reg::RegRoot::kLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\evil4", k),
              reg::ERROR_SUCCESS);
  }
}

TEST(BackupStore, MemberSectionsInTheMirror) {
  Installation inst;
  inst.Start(true);
  const std::string members = std::string(kZeb) + "\\Lists\\l@x.org\\Members";
  const std::string file =
      "REGEDIT4\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\l@x.org\\Members\\a@x.org]\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\l@x.org\\Members\\s/l@x.org]\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\l@x.org\\Members\\S/L@x.org]\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\l@x.org\\Members\\" +
      std::string(300, 'q') + "@x.org]\r\n";
  std::string messages;
  // Only the member too long for both a folder and the member file fails.
  EXPECT_EQ(Import(file, &messages), 1) << messages;
  EXPECT_EQ(mirror::MirrorListMembers(inst.spool(), members + "\\"),
            (std::vector<std::string>{"a@x.org", "s/l@x.org"}));
}

// A list of strings exported from the registry store keeps all its strings
// when imported into the mirror, where the programs read it as raw bytes.
TEST(BackupStore, MultiStringFromTheRegistryKeepsEveryStringInTheMirror) {
  Installation inst;
  inst.Start(true);
  ASSERT_EQ(Import("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\r\n"
                   "\"DomainNamesAreLocal\"=hex(7):61,2e,74,00,62,2e,74,00,00\r\n"),
            0);
  std::string data;
  ASSERT_EQ(mirror::MirrorQueryValue(inst.spool(), std::string(kZeb) + "\\", "DomainNamesAreLocal",
                                     mirror::kMirrorTypeBinary, data),
            0);
  EXPECT_EQ(data, std::string("a.t\0b.t\0\0", 9));
}

TEST(BackupStore, ReportsWhatCannotBeWritten) {
  Installation inst;
  inst.Start(false);
  // A key path component too long for a folder cannot be created; the
  // values under it are not counted again.
  const std::string file = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ORVEL\\" + std::string(300, 'k') +
                           "]\r\n\"a\"=\"b\"\r\n\"c\"=\"d\"\r\n" + "\"orphan\"=\"x\"\r\n\"x\"=hex:zz\r\n";
  std::string messages;
  EXPECT_EQ(Import(file, &messages), 2) << messages;
  EXPECT_NE(messages.find("line 3: key SOFTWARE\\ORVEL\\kkk"), std::string::npos) << messages;
  EXPECT_NE(messages.find("line 7: bad hex byte"), std::string::npos) << messages;
  EXPECT_EQ(Import("REGEDIT4\r\n\"v\"=\"before any section\"\r\n", &messages), 1);
}

}  // namespace
}  // namespace orvel::backup
