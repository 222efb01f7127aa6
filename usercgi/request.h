// The request record of the web manager: the named fields of one request
// (text fields with their size, numbers, flags), the environment values kept
// from the web server, the request flags and the upload slot. Every mode,
// settings page and template mark reads the request through this record.
//
// The field list below is the one list of names, kinds and sizes; the
// enumeration and the table are both made from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::usercgi {

enum class FieldKind : std::uint8_t {
  kText,        // one line of text, cut to size - 1 bytes
  kLines,       // text of several lines, cut to size - 1 bytes
  kInt,         // signed 32-bit number
  kInt64,       // signed 64-bit number
  kFlag,        // 1 when the value is "on" (any case), else 0
  kManager,     // the account source chosen by a settings page
  kBoxSize,     // a 64-bit number kept as its unsigned decimal text
  kTableName2,  // a second spelling of tablename, taken only when not empty
  kTableData,   // the text of a data file: several lines, no size of its own
};

// X(name, kind, size). The fields setup0 to setupE are the save marks of
// the settings pages: each page's form carries its own, and a save writes
// only the pages whose mark was posted.
#define ORVEL_REQUEST_FIELDS(X)        \
  X(mode, kText, 8)                    \
  X(next, kText, 4)                    \
  X(server, kText, 24)                 \
  X(fullname, kText, 256)              \
  X(homedir, kText, 256)               \
  X(id, kText, 256)                    \
  X(newid, kText, 256)                 \
  X(oldpass, kText, 80)                \
  X(newpass, kText, 80)                \
  X(renewpass, kText, 80)              \
  X(group, kText, 256)                 \
  X(forward, kText, 256)               \
  X(forward1, kText, 256)              \
  X(forward2, kText, 256)              \
  X(forward3, kText, 256)              \
  X(forward4, kText, 256)              \
  X(forward5, kText, 256)              \
  X(forward6, kText, 256)              \
  X(forward7, kText, 256)              \
  X(forward8, kText, 256)              \
  X(forward9, kText, 256)              \
  X(returnfrom, kInt, 0)               \
  X(returnfromstring, kText, 256)      \
  X(replysubject, kText, 256)          \
  X(replyfrom, kText, 256)             \
  X(replyto, kText, 256)               \
  X(autoreply, kFlag, 0)               \
  X(echomessage, kFlag, 0)             \
  X(deleteheader, kFlag, 0)            \
  X(recordreplies, kFlag, 0)           \
  X(copyreplies, kFlag, 0)             \
  X(forwardreport, kInt, 0)            \
  X(forwardfrom, kText, 256)           \
  X(discard, kFlag, 0)                 \
  X(datadiscard, kFlag, 0)             \
  X(definedata, kFlag, 0)              \
  X(datasize, kText, 11)               \
  X(box, kFlag, 0)                     \
  X(boxsize, kBoxSize, 21)             \
  X(auth, kFlag, 0)                    \
  X(usedpop3, kFlag, 0)                \
  X(usedimap4, kFlag, 0)               \
  X(sharedwrite, kFlag, 0)             \
  X(sharedfolder, kText, 256)          \
  X(usetime0, kFlag, 0)                \
  X(usetime1, kFlag, 0)                \
  X(usetime2, kFlag, 0)                \
  X(usetime3, kFlag, 0)                \
  X(usetime4, kFlag, 0)                \
  X(usetime5, kFlag, 0)                \
  X(usetime6, kFlag, 0)                \
  X(usetimefrom0, kText, 10)           \
  X(usetimefrom1, kText, 10)           \
  X(usetimefrom2, kText, 10)           \
  X(usetimefrom3, kText, 10)           \
  X(usetimefrom4, kText, 10)           \
  X(usetimefrom5, kText, 10)           \
  X(usetimefrom6, kText, 10)           \
  X(usetimeto0, kText, 10)             \
  X(usetimeto1, kText, 10)             \
  X(usetimeto2, kText, 10)             \
  X(usetimeto3, kText, 10)             \
  X(usetimeto4, kText, 10)             \
  X(usetimeto5, kText, 10)             \
  X(usetimeto6, kText, 10)             \
  X(mlname, kText, 128)                \
  X(mlpass, kText, 128)                \
  X(mlnofrom, kFlag, 0)                \
  X(mlreplyto, kFlag, 0)               \
  X(mldeleteattach, kFlag, 0)          \
  X(mlexheader, kFlag, 0)              \
  X(mlcount, kText, 10)                \
  X(mltitle, kText, 128)               \
  X(mlsave, kFlag, 0)                  \
  X(mlsavefolder, kText, 256)          \
  X(mladdinproc, kText, 256)           \
  X(mlreport, kInt, 0)                 \
  X(mlreportaddr, kText, 256)          \
  X(mladminjoin, kFlag, 0)             \
  X(mladminleave, kFlag, 0)            \
  X(mladminaddr, kText, 256)           \
  X(mladminkey, kInt, 0)               \
  X(mlwhocanpost, kInt, 0)             \
  X(mlnoreply, kFlag, 0)               \
  X(mlmembdel, kInt, 0)                \
  X(mlmember, kLines, 12800)           \
  X(mlwayofdivid, kInt, 0)             \
  X(mlnoofdivid, kInt, 0)              \
  X(domname, kText, 256)               \
  X(dompass, kText, 256)               \
  X(domsmtpip, kText, 40)              \
  X(dompop3ip, kText, 40)              \
  X(domimap4ip, kText, 40)             \
  X(domlisten, kInt, 0)                \
  X(domfolder, kText, 256)             \
  X(dommaxaccount, kInt, 0)            \
  X(dombdn, kText, 256)                \
  X(ldapport, kInt, 0)                 \
  X(ldapusername, kText, 256)          \
  X(ldappassward, kText, 256)          \
  X(ldaprdn, kText, 256)               \
  X(ldapbasedn, kText, 256)            \
  X(ldapscope, kText, 256)             \
  X(ldapobjectclass, kText, 256)       \
  X(ldapuid, kText, 256)               \
  X(ldapuserpassword, kText, 256)      \
  X(ldapdisplayname, kText, 256)       \
  X(ldaphomedirectory, kText, 256)     \
  X(ldapmember, kText, 256)            \
  X(ldapaccountcontrol, kText, 256)    \
  X(ldapaccountctlcode, kInt, 0)       \
  X(bosschk, kFlag, 0)                 \
  X(bosschkreverse, kFlag, 0)          \
  X(bosschklog, kFlag, 0)              \
  X(boss, kText, 256)                  \
  X(milter, kFlag, 0)                  \
  X(lgwan, kFlag, 0)                   \
  X(syspassword, kText, 256)           \
  X(addressfamily, kInt, 0)            \
  X(membership, kText, 256)            \
  X(hostname, kText, 256)              \
  X(localfailtopostmaster, kFlag, 0)   \
  X(postmaster, kText, 256)            \
  X(mailgroup, kText, 256)             \
  X(sendgateway, kText, 256)           \
  X(mailforward, kFlag, 0)             \
  X(mailbox, kText, 256)               \
  X(manager, kManager, 0)              \
  X(inboxtype, kInt, 0)                \
  X(mailspool, kText, 256)             \
  X(dns, kText, 512)                   \
  X(smtpcretkey, kText, 256)           \
  X(smtpprivkey, kText, 256)           \
  X(pop3cretkey, kText, 256)           \
  X(pop3privkey, kText, 256)           \
  X(imap4cretkey, kText, 256)          \
  X(imap4privkey, kText, 256)          \
  X(recievelimit, kInt, 0)             \
  X(holdlimit, kInt64, 0)              \
  X(rcptlimit, kInt, 0)                \
  X(aliases, kText, 256)               \
  X(mappedto, kText, 256)              \
  X(tavrsacceptlog, kFlag, 0)          \
  X(tavrslog, kFlag, 0)                \
  X(tavrsdetaillog, kFlag, 0)          \
  X(tavdslog, kFlag, 0)                \
  X(tavdslocallog, kFlag, 0)           \
  X(tavdssenderlog, kFlag, 0)          \
  X(tavdsfaillog, kFlag, 0)            \
  X(tavpop3slog, kFlag, 0)             \
  X(tavpop3sdetaillog, kFlag, 0)       \
  X(tavimap4slog, kFlag, 0)            \
  X(tavimap4sdetaillog, kFlag, 0)      \
  X(tavrsacceptlogdir, kText, 256)     \
  X(tavrslogdir, kText, 256)           \
  X(tavrsdetaillogdir, kText, 256)     \
  X(tavdslogdir, kText, 256)           \
  X(tavdslocallogdir, kText, 256)      \
  X(tavdssenderlogdir, kText, 256)     \
  X(tavdsfaillogdir, kText, 256)       \
  X(tavpop3slogdir, kText, 256)        \
  X(tavpop3sdetaillogdir, kText, 256)  \
  X(tavimap4slogdir, kText, 256)       \
  X(tavimap4sdetaillogdir, kText, 256) \
  X(viewlogdir, kText, 256)            \
  X(logfn, kText, 256)                 \
  X(mailfilter, kFlag, 0)              \
  X(autoviruscheck, kInt, 0)           \
  X(smtpauthonly, kInt, 0)             \
  X(smtpauthmode, kText, 256)          \
  X(porttavrs, kInt, 0)                \
  X(porttavds, kInt, 0)                \
  X(porttavpop3s, kInt, 0)             \
  X(porttavimap4s, kInt, 0)            \
  X(tavdsmulti, kFlag, 0)              \
  X(dsthreadno, kInt, 0)               \
  X(exclusiveapop, kFlag, 0)           \
  X(rsvrfy, kFlag, 0)                  \
  X(tavrsstatus, kInt, 0)              \
  X(tavdsstatus, kInt, 0)              \
  X(tavpop3sstatus, kInt, 0)           \
  X(tavimap4sstatus, kInt, 0)          \
  X(zircstatus, kInt, 0)               \
  X(tablename, kText, 256)             \
  X(tablename2, kTableName2, 256)      \
  X(sessiontavrs, kInt, 0)             \
  X(listentavrs, kInt, 0)              \
  X(listeniptavrs, kLines, 2048)       \
  X(authlockouttavrs, kInt, 0)         \
  X(authlockouttimetavrs, kInt, 0)     \
  X(retrytime, kInt, 0)                \
  X(retryrule, kFlag, 0)               \
  X(retrytime1, kInt, 0)               \
  X(retrytime2, kInt, 0)               \
  X(retrytime3, kInt, 0)               \
  X(esmtptavds, kFlag, 0)              \
  X(tavdsauthmode, kText, 256)         \
  X(tavdsauthid, kText, 256)           \
  X(tavdsauthpass, kText, 256)         \
  X(tavdsmxcash, kInt, 0)              \
  X(sessionpop3s, kInt, 0)             \
  X(listenpop3s, kInt, 0)              \
  X(listenippop3s, kLines, 2048)       \
  X(authlockoutpop3s, kInt, 0)         \
  X(authlockouttimepop3s, kInt, 0)     \
  X(sessionimap4s, kInt, 0)            \
  X(listenimap4s, kInt, 0)             \
  X(listenipimap4s, kLines, 2048)      \
  X(authlockoutimap4s, kInt, 0)        \
  X(authlockouttimeimap4s, kInt, 0)    \
  X(zirctoproxyon, kFlag, 0)           \
  X(zirctoproxyserver, kText, 256)     \
  X(zirctoproxyport, kInt, 0)          \
  X(zircrenewcycle, kInt, 0)           \
  X(zircrenewlog, kFlag, 0)            \
  X(antiviruson, kFlag, 0)             \
  X(antiviruslog, kFlag, 0)            \
  X(virusmailon, kFlag, 0)             \
  X(virusmailsmtp, kText, 256)         \
  X(virusmailport, kInt, 0)            \
  X(virusmailfrom, kText, 256)         \
  X(virusmailfromname, kText, 256)     \
  X(virusmailtoaddr, kInt, 0)          \
  X(virusmailtoaddress, kText, 256)    \
  X(virusmailsmtpauthon, kFlag, 0)     \
  X(virusmailsmtpauthid, kText, 256)   \
  X(virusmailsmtpauthpw, kText, 256)   \
  X(tabledata, kTableData, 0)          \
  X(tablemessage, kInt, 0)             \
  X(setup0, kFlag, 0)                  \
  X(setup1, kFlag, 0)                  \
  X(setup2, kFlag, 0)                  \
  X(setup3, kFlag, 0)                  \
  X(setup4, kFlag, 0)                  \
  X(setup5, kFlag, 0)                  \
  X(setup6, kFlag, 0)                  \
  X(setup7, kFlag, 0)                  \
  X(setup8, kFlag, 0)                  \
  X(setup9, kFlag, 0)                  \
  X(setupA, kFlag, 0)                  \
  X(setupB, kFlag, 0)                  \
  X(setupC, kFlag, 0)                  \
  X(setupD, kFlag, 0)                  \
  X(setupE, kFlag, 0)

enum class Field : std::uint16_t {
#define ORVEL_FIELD_ENUM(name, kind, size) name,
  ORVEL_REQUEST_FIELDS(ORVEL_FIELD_ENUM)
#undef ORVEL_FIELD_ENUM
};

struct FieldSpec {
  std::string_view name;
  FieldKind kind;
  std::uint16_t size;  // bytes of a text field, terminator included
};

inline constexpr FieldSpec kFieldSpecs[] = {
#define ORVEL_FIELD_SPEC(name, kind, size) {#name, FieldKind::kind, size},
    ORVEL_REQUEST_FIELDS(ORVEL_FIELD_SPEC)
#undef ORVEL_FIELD_SPEC
};
inline constexpr std::size_t kFieldCount = std::size(kFieldSpecs);

constexpr const FieldSpec& SpecOf(Field f) { return kFieldSpecs[static_cast<std::size_t>(f)]; }

// The field of a name (compared without regard to ASCII case), in the
// table's order; none when no field has that name.
std::optional<Field> FindField(std::string_view name);

// True for a text field whose value may hold line ends.
bool IsMultiLineField(Field f);

// The environment values kept from the web server, each cut to its size.
struct RequestEnvironment {
  std::string script_name;         // SCRIPT_NAME, 96
  std::string server_port_secure;  // SERVER_PORT_SECURE, 16
  std::string http_referer;        // HTTP_REFERER, 256
  std::string server_name;         // SERVER_NAME, 80
  std::string server_port;         // SERVER_PORT, 96
  std::string path_info;           // PATH_INFO, 80 ("/admman/" in command-line mode)
  std::string remote_addr;         // REMOTE_ADDR, 96
  std::string remote_user;         // REMOTE_USER: the web server's login, whole
  std::string gateway_interface;   // GATEWAY_INTERFACE
};

// The one uploaded file of a multipart request: offsets into the request
// text (end not included) and the file name's last component.
struct UploadSlot {
  std::size_t data_begin = 0;
  std::size_t data_end = 0;
  std::string file_name;
  [[nodiscard]] bool empty() const { return data_begin >= data_end; }
};

// The account source as settings and the request say: UserManager 0 the own
// account database, 1 machine accounts (with LDAP 1: the directory).
struct AccountSourceChoice {
  std::uint32_t user_manager = 0;
  std::uint32_t ldap = 0;
};

class Request {
 public:
  Request() { Reset(); }

  // Empties every field (texts empty, numbers 0, domlisten 1) and forgets
  // the upload and the collected log names.
  void Reset();

  [[nodiscard]] const std::string& text(Field f) const { return values_[Index(f)].text; }
  [[nodiscard]] std::int64_t number(Field f) const { return values_[Index(f)].number; }
  [[nodiscard]] bool on(Field f) const { return values_[Index(f)].number != 0; }

  // Stores a text, cut to the field's size less one (no cut for tabledata).
  void SetText(Field f, std::string_view value);
  void SetNumber(Field f, std::int64_t value) { values_[Index(f)].number = value; }

  RequestEnvironment env;
  bool command_line = false;  // started with arguments, outside a web server
  bool post = false;          // a POST request, or command-line mode
  UploadSlot upload;
  std::string boundary;
  std::string form_token;  // the posted form token ("formtoken")
  // Names after "dellog-" in the request: logs to delete, for the mode that
  // deletes them.
  std::vector<std::string> log_deletions;
  // A single-line field that carried CR, LF or NUL (or any field NUL): the
  // request is refused as a whole.
  std::vector<std::string> refused_fields;

  // The account source: start-up values of the settings, changed by a
  // posted "manager" field.
  AccountSourceChoice current;
  std::uint32_t startup_ldap = 0;  // LDAP as read at start-up (never changes)

  // The raw request text (the query, the body or the joined arguments).
  std::string raw;

 private:
  struct Value {
    std::string text;
    std::int64_t number = 0;
  };
  static std::size_t Index(Field f) { return static_cast<std::size_t>(f); }
  std::array<Value, kFieldCount> values_;
};

}  // namespace orvel::usercgi
