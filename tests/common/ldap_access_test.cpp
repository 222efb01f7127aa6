// Directory access against a real slapd (tests/fixtures/slapd_server.h).
#include "common/accounts/ldap_access.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/accounts/id_cache.h"
#include "platform/registry/registry.h"
#include "tests/fixtures/slapd_server.h"

using namespace orvel::common;
namespace fs = std::filesystem;

namespace {

// Exercises directory logins and searches against one slapd that the whole suite shares, while
// each test gets its own temporary root and its own configuration. A test builds an LdapQuery with
// Query or HomeQuery, changes a field or the configuration to set up its case, and passes both to
// the function under test. DeadServer stands in for a host that accepts connections but never
// answers, and its counter shows how many tries were made. The escaping tests need no server and
// run without the fixture.
constexpr const char* kBdnKey = "SOFTWARE\\ORVEL\\ZEB\\Domain\\BDN";
constexpr const char* kPeople = "ou=people,dc=example,dc=test";

// A TCP listener on loopback that accepts connections and closes them at
// once, like a directory host whose server is not answering.
class DeadServer {
 public:
  // The address is zero-initialised, so the port is 0 and the kernel picks a free one; getsockname
  // then reads back which. The socket is already listening when the constructor returns, so a
  // client can connect at once even if the thread has not run yet.
  DeadServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        // The 20 ms limit lets the loop look at stop_ again. With a plain blocking accept the join
        // in the destructor would hang until another client came.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
          int c = accept(fd_, nullptr, nullptr);
          if (c >= 0) {
            // Counted before the close, so a client that has seen its connection end also finds
            // itself in accepted().
            ++accepted_;
            close(c);
          }
        }
      }
    });
  }
  // The thread uses fd_ until it has ended, so the descriptor is closed after the join. Closing it
  // earlier could let the number be reused while the thread still polls it.
  ~DeadServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

class LdapAccessTest : public ::testing::Test {
 protected:
  // A failed start is only recorded here; SetUp turns it into a skip for each test, with the
  // server's error text.
  static void SetUpTestSuite() {
    server_ = new orvel::testing::SlapdServer;
    started_ = server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // GTEST_SKIP returns from SetUp at once, so after a skip root_ is still empty. TearDown runs all
  // the same and has to cope with that.
  void SetUp() override {
    if (!started_) GTEST_SKIP() << "no slapd: " << server_->error();
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/orvldap.XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("ORVEL_ROOT", root_.c_str(), 1);
    config_.admin_id = orvel::testing::SlapdServer::kAdminDn;
    config_.admin_password = orvel::testing::SlapdServer::kAdminPassword;
    config_.schema_dc = kPeople;
    // The closing double parenthesis matters: LdapUserFilter adds the user's id only to a filter
    // that ends this way.
    config_.schema_filter = "(&(objectClass=posixAccount))";
    config_.schema_id = "uid";
    config_.schema_home = "homeDirectory";
    config_.retry_time = 3;
    config_.retry_msec = 10;
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
    // Some tests stop slapd, so it is brought up again after each one for the next.
    if (server_ != nullptr) server_->Restart();
  }

  LdapQuery Query(std::string id, std::string password, std::string domain = "") const {
    LdapQuery q;
    q.server = "127.0.0.1";
    q.port = static_cast<std::uint32_t>(server_->port());
    q.bind_id = std::move(id);
    q.password = std::move(password);
    q.domain = std::move(domain);
    return q;
  }

  // Binds as the administrator and asks for the home directory of one user. The name goes through
  // LdapUserFilter, so special characters in it are escaped.
  LdapQuery HomeQuery(const std::string& user) const {
    LdapQuery q = Query(config_.admin_id, config_.admin_password);
    q.base_dn = kPeople;
    q.filter = LdapUserFilter(config_, user);
    q.wanted_attribute = config_.schema_home;
    return q;
  }

  static orvel::testing::SlapdServer* server_;
  static bool started_;
  fs::path root_;
  LdapConfig config_;
};

orvel::testing::SlapdServer* LdapAccessTest::server_ = nullptr;
bool LdapAccessTest::started_ = false;

}  // namespace

TEST(LdapEscaping, FilterAndDnValues) {
  // Filter values are escaped as a backslash and two hex digits, so "*", ")" and "(" become \2a,
  // \29 and \28 and cannot change the structure of the filter. DN values mostly get a backslash
  // before the character itself.
  EXPECT_EQ(EscapeLdapFilterValue("*)(uid=*"), "\\2a\\29\\28uid=\\2a");
  EXPECT_EQ(EscapeLdapFilterValue(std::string("a\\b\0c", 5)), "a\\5cb\\00c");
  EXPECT_EQ(EscapeLdapFilterValue("taro@example.test"), "taro@example.test");

  EXPECT_EQ(EscapeLdapDnValue("Sato, Jiro"), "Sato\\, Jiro");
  EXPECT_EQ(EscapeLdapDnValue("a+b=c;<d>\"e\\"), "a\\+b\\=c\\;\\<d\\>\\\"e\\\\");
  // Position decides: a space is escaped at either end but not inside, and "#" only as the first
  // character, as the next line shows.
  EXPECT_EQ(EscapeLdapDnValue(" #lead and trail "), "\\ #lead and trail\\ ");
  EXPECT_EQ(EscapeLdapDnValue("#x"), "\\#x");
  EXPECT_EQ(EscapeLdapDnValue("line\nbreak"), "line\\0abreak");
}

TEST(LdapEscaping, UserFilterGetsTheIdClauseOnlyAfterDoubleParenthesis) {
  LdapConfig c;
  c.schema_id = "uid";
  c.schema_filter = "(&(objectClass=posixAccount))";
  EXPECT_EQ(LdapUserFilter(c, "taro"), "(&(objectClass=posixAccount)(uid=taro))");
  EXPECT_EQ(LdapUserFilter(c, "*)(uid=*"), "(&(objectClass=posixAccount)(uid=\\2a\\29\\28uid=\\2a))");
  c.schema_filter = "(objectClass=posixAccount)";
  EXPECT_EQ(LdapUserFilter(c, "taro"), "(objectClass=posixAccount)");
}

TEST_F(LdapAccessTest, PasswordChecks) {
  struct Case {
    const char* id;
    const char* password;
    int expected;
  } cases[] = {
      {"taro", "taro-pass", 1},
      {"TARO", "taro-pass", 1},
      {"taro", "wrong", 0},
      {"taro", "", 0},
      {"hanako", "taro-pass", 0},
      {"o'brien (x)", "sean-pass", 1},
      {"*)(uid=*", "taro-pass", 0},
      {"*", "taro-pass", 0},
      {"nobody", "taro-pass", 0},
      {"", "taro-pass", 0},
      // DNs: bound only when the configured user search finds them.
      {"cn=Jiro Sato,ou=people,dc=example,dc=test", "jiro-pass", 1},
      {"CN=Jiro Sato, OU=People,dc=example,dc=test", "jiro-pass", 1},
      {"cn=Jiro Sato,ou=people,dc=example,dc=test", "wrong", 0},
      {"cn=printer,ou=devices,dc=example,dc=test", "printer-pass", 0},
      {"cn=admin,dc=example,dc=test", "admin-pass", 0},
  };
  // 1 means the password was accepted, 0 that it was not. The printer and admin entries lie
  // outside kPeople, so the user search does not find them and even their own DNs are refused.
  for (const auto& c : cases) {
    EXPECT_EQ(CheckLDAPUser(Query(c.id, c.password), config_), c.expected) << c.id << " / " << c.password;
  }
}

TEST_F(LdapAccessTest, DomainBaseDnComesFromTheRegistry) {
  // The configured base is made useless on purpose: a login can then succeed only through the base
  // DN stored for its domain, and each fall back to the configuration is visible as a failure.
  config_.schema_dc = "ou=nowhere,dc=example,dc=test";
  ASSERT_EQ(orvel::platform::RegWriteString(kBdnKey, "example.test", kPeople), 0);
  EXPECT_EQ(LdapDomainBaseDN(config_, "example.test"), kPeople);
  EXPECT_EQ(LdapDomainBaseDN(config_, "other.test"), config_.schema_dc);
  EXPECT_EQ(LdapDomainBaseDN(config_, "..\\BDN"), config_.schema_dc);
  EXPECT_EQ(CheckLDAPUser(Query("taro", "taro-pass", "example.test"), config_), 1);
  EXPECT_EQ(CheckLDAPUser(Query("taro", "taro-pass", "other.test"), config_), 0);

  // An administrator id that is no DN is completed with the base DN of the
  // empty domain name.
  ASSERT_EQ(orvel::platform::RegWriteString(kBdnKey, "", "dc=example,dc=test"), 0);
  config_.admin_id = "admin";
  std::string dn = "unchanged";
  GetLDAPUserDN(Query("", ""), "taro", "example.test", config_, &dn);
  EXPECT_EQ(dn, "uid=taro,ou=people,dc=example,dc=test");
}

TEST_F(LdapAccessTest, FindsTheUserDn) {
  std::string dn;
  GetLDAPUserDN(Query("", ""), "hanako", "", config_, &dn);
  EXPECT_EQ(dn, "uid=hanako,ou=people,dc=example,dc=test");
  // The function returns nothing, so a preset value is the way to see that it left the output
  // alone, both when no user matches and when the administrator's bind fails.
  dn = "unchanged";
  GetLDAPUserDN(Query("", ""), "*", "", config_, &dn);
  EXPECT_EQ(dn, "unchanged");
  config_.admin_password = "wrong";
  GetLDAPUserDN(Query("", ""), "hanako", "", config_, &dn);
  EXPECT_EQ(dn, "unchanged");
}

TEST_F(LdapAccessTest, SearchResults) {
  LdapQuery q = HomeQuery("taro");
  EXPECT_EQ(SearchLDAP(&q, config_), kLdapFound);
  EXPECT_EQ(q.output, "/home/taro");

  q = HomeQuery("nobody");
  EXPECT_EQ(SearchLDAP(&q, config_), kLdapNoEntry);
  EXPECT_EQ(q.output, "");

  // Without a wanted attribute the search stops at the first entry and
  // returns no value.
  q = HomeQuery("taro");
  // No attribute at all differs from an empty name, which asks for every attribute, as the debug
  // test does.
  q.wanted_attribute.reset();
  EXPECT_EQ(SearchLDAP(&q, config_), kLdapFound);
  EXPECT_EQ(q.output, "");

  // A failed search is neither "found" nor "no entry".
  q = HomeQuery("taro");
  q.base_dn = "ou=missing,dc=example,dc=test";
  int rc = SearchLDAP(&q, config_);
  EXPECT_LT(rc, 0);

  q = HomeQuery("taro");
  // A refused administrator bind yields no connection, so it is reported like an unreachable
  // server and not as a missing user.
  q.password = "wrong";
  EXPECT_EQ(SearchLDAP(&q, config_), kLdapNoConnection);
}

TEST_F(LdapAccessTest, NegotiateFallBackUsesASaslPasswordMechanism) {
  // "cn=taro" is no entry, so the simple bind fails; the account named by
  // its cn value binds through SASL.
  EXPECT_TRUE(ConnectLDAP(Query("cn=taro", "taro-pass", "example.test"), config_) != nullptr);
  EXPECT_TRUE(ConnectLDAP(Query("cn=taro", "wrong", "example.test"), config_) == nullptr);
  EXPECT_TRUE(ConnectLDAP(Query("cn=nobody", "taro-pass"), config_) == nullptr);
}

TEST_F(LdapAccessTest, UnreachableServerIsRetriedThenFails) {
  DeadServer dead;
  LdapQuery q = Query("cn=Jiro Sato,ou=people,dc=example,dc=test", "jiro-pass");
  q.port = static_cast<std::uint32_t>(dead.port());
  config_.retry_time = 4;
  EXPECT_TRUE(ConnectLDAP(q, config_) == nullptr);
  // Four simple binds, then the one negotiate try that a "cn=" id gets.
  EXPECT_EQ(dead.accepted(), 5);

  // An empty password is refused before any connection.
  q.password.clear();
  // In LDAP a simple bind with a name but no password counts as unauthenticated and a server may
  // answer it with success, so it must not reach the server as a password check. The count staying
  // at 5 proves that nothing was sent.
  EXPECT_EQ(CheckLDAPUser(q, config_), 0);
  EXPECT_EQ(dead.accepted(), 5);

  // A stopped slapd: refused connections count as unreachable too.
  server_->Stop();
  EXPECT_EQ(CheckLDAPUser(Query("taro", "taro-pass"), config_), 0);
  LdapQuery home = HomeQuery("taro");
  EXPECT_EQ(SearchLDAP(&home, config_), kLdapNoConnection);
  ASSERT_TRUE(server_->Restart());
  EXPECT_EQ(CheckLDAPUser(Query("taro", "taro-pass"), config_), 1);
}

TEST_F(LdapAccessTest, StoppingEndsTheRetries) {
  DeadServer dead;
  std::atomic<bool> stop{true};
  // The flag is already set, yet one try is made, since it takes effect only after a failure. It
  // also suppresses the negotiate try that this "cn=" id would get. If the waits were not cut
  // short, 100 tries a minute apart would take over an hour and a half.
  config_.stop = &stop;
  config_.retry_time = 100;
  config_.retry_msec = 60000;
  LdapQuery q = Query("cn=Jiro Sato,ou=people,dc=example,dc=test", "jiro-pass");
  q.port = static_cast<std::uint32_t>(dead.port());
  EXPECT_TRUE(ConnectLDAP(q, config_) == nullptr);
  EXPECT_EQ(dead.accepted(), 1);
}

TEST_F(LdapAccessTest, DebugLinesNeverShowPasswords) {
  std::string debug;
  // The callback refers to a local string, so config_ must not be used for lookups after the test
  // body has ended.
  config_.debug = [&](std::string_view line) { debug += line; };
  EXPECT_EQ(CheckLDAPUser(Query("taro", "taro-pass"), config_), 1);
  EXPECT_EQ(CheckLDAPUser(Query("taro", "wrong-pass"), config_), 0);
  // Every attribute of the entry, as the administrator reads it.
  LdapQuery q = HomeQuery("taro");
  q.wanted_attribute = "";
  EXPECT_EQ(SearchLDAP(&q, config_), kLdapFound);
  EXPECT_NE(debug.find("Connecting to server 127.0.0.1....\n"), std::string::npos);
  EXPECT_NE(debug.find("id=<taro> ... OK.\n"), std::string::npos);
  EXPECT_NE(debug.find("id=<taro> ... NG.\n"), std::string::npos);
  EXPECT_NE(debug.find("dn: uid=taro,ou=people,dc=example,dc=test\n"), std::string::npos);
  EXPECT_NE(debug.find("userPassword: ****\n"), std::string::npos);
  for (const char* secret : {"taro-pass", "wrong-pass", "admin-pass"}) {
    EXPECT_EQ(debug.find(secret), std::string::npos) << secret;
  }
}

TEST_F(LdapAccessTest, VerifiedPasswordInTheCacheAnswersWhileTheServerIsDown) {
  IdCacheConfig cc;
  cc.folder = root_ / "spool" / "adrs";
  cc.live_time = 60;
  IdCache cache(cc);
  ASSERT_EQ(CheckLDAPUser(Query("taro", "taro-pass"), config_), 1);
  cache.SetIDCashList("taro@example.test", "taro-pass", "pw");

  server_->Stop();
  EXPECT_EQ(CheckLDAPUser(Query("taro", "taro-pass"), config_), 0);
  std::string presented = "taro-pass";
  int flag = 0;
  // The return value says that the cache had an entry for the id; flag says whether the presented
  // password matches it. A wrong password therefore still returns 1, with flag 0.
  EXPECT_EQ(cache.GetIDCashList("taro@example.test", &presented, "pw", &flag), 1);
  EXPECT_EQ(flag, 1);
  presented = "wrong";
  EXPECT_EQ(cache.GetIDCashList("taro@example.test", &presented, "pw", &flag), 1);
  EXPECT_EQ(flag, 0);
}
