/*
 * Runs the web login checks against a scratch installation whose account database holds one
 * account, kim. Own() turns a form string into a fresh request and passes it to CheckOwnPassword,
 * while the domain test fills in the request's password field and calls
 * CheckDomainOperationPassword. Rejected logins are recorded per address in the program folder, so
 * calls within one test affect each other. The fixture is built anew for each test and no lockout
 * carries over.
 */
#include "usercgi/web_login.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/accounts/account_db_writer.h"
#include "common/accounts/domain_store.h"
#include "common/settings/admin_settings.h"
#include "tests/usercgi/cgi_test_support.h"
#include "usercgi/form_field.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;

class WebLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "prog");
    ctx_->values.program_folder = root_.path() / "prog";
    ctx_->values.account_db = root_.path() / "dom.example.idx";
    ctx_->request.env.remote_addr = "127.0.0.7";
    // The kAdmin set passes CheckOwnPassword without a password, so the user set is needed for the
    // checks to run.
    ctx_->role.set = TemplateSet::kUsers;
    common::AccountRecord kim{"kim", "Kim-pw", "Kim Lee", "", "/home/kim"};
    ASSERT_EQ(common::AppendAccountRecord(ctx_->values.account_db, kim, false), common::AccountDbStatus::kOk);
  }
  bool Own(const std::string& fields) {
    // Starting from an empty request drops the fields of the previous call, and also the address,
    // which the lockout needs and which is therefore set again.
    ctx_->request = Request();
    ctx_->request.env.remote_addr = "127.0.0.7";
    SetFormFields(ctx_->request, fields);
    return CheckOwnPassword(*ctx_);
  }

  // Must stay declared first: root_, ctx_ and layer_ point into it and are initialized in
  // declaration order.
  test::ScratchContext scratch_;
  const orvel::test::ScratchRoot& root_ = scratch_.root;
  CgiContext* ctx_ = &scratch_.ctx;
  const common::AdminSettings* layer_ = &scratch_.layer;
};

TEST_F(WebLoginTest, OwnPasswordOfTheAccountDatabase) {
  struct Case {
    const char* fields;
    bool ok;
  } const cases[] = {
      {"id=kim&oldpass=Kim-pw", true},  {"id=KIM&oldpass=Kim-pw", true},  // the account in any case
      {"id=kim&oldpass=kim-pw", false},                                   // the password exactly
      {"id=kim&oldpass=", false},       {"id=&oldpass=Kim-pw", false},   {"id=nobody&oldpass=Kim-pw", false},
  };
  // Four of these cases fail, one short of the five failures that the lockout test uses, so the
  // correct login that follows still succeeds.
  for (const Case& c : cases) EXPECT_EQ(Own(c.fields), c.ok) << c.fields;
  EXPECT_TRUE(Own("id=kim&oldpass=Kim-pw"));
  EXPECT_EQ(ctx_->request.text(Field::fullname), "Kim Lee");  // the record is loaded
  ctx_->role.set = TemplateSet::kAdmin;
  EXPECT_TRUE(Own("id=nobody"));  // the administrator's set checks nothing here
}

TEST_F(WebLoginTest, FailuresLockTheAddressOut) {
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Own("id=kim&oldpass=guess"));
  EXPECT_FALSE(Own("id=kim&oldpass=Kim-pw"));  // locked out: not even the right one
  std::ifstream list(root_.path() / "prog" / "rejectwebip.dat");
  std::string line;
  std::getline(list, line);
  EXPECT_EQ(line.rfind("127.0.0.7\t", 0), 0u) << line;
}

TEST_F(WebLoginTest, DomainOperationPasswordByPage) {
  common::DomainStore store(*layer_);
  ASSERT_EQ(layer_->CreateRegKey("SOFTWARE\\TRALM\\ZEB"), 0);
  // The three passwords are stored in the order users, aliases, lists, and separat_code below is
  // the comma that splits them.
  ASSERT_EQ(store.WriteOperationPassword("dom.example", "users-pw,alias-pw,list-pw"),
            common::StoreStatus::kOk);
  ctx_->values.separat_code = ",";
  struct Case {
    const char* dompass;
    common::OperationPage page;
    const char* domain;
    bool ok;
  } const cases[] = {
      {"users-pw", common::OperationPage::kUsers, "dom.example", true},
      {"alias-pw", common::OperationPage::kAliases, "dom.example", true},
      {"list-pw", common::OperationPage::kLists, "dom.example", true},
      {"users-pw", common::OperationPage::kLists, "dom.example", false},
      {"", common::OperationPage::kUsers, "dom.example", false},
      {"users-pw", common::OperationPage::kUsers, "other.example", false},  // none stored
      {"users-pw", common::OperationPage::kUsers, "../dom.example", false},
  };
  for (const Case& c : cases) {
    ctx_->request.SetText(Field::dompass, c.dompass);
    EXPECT_EQ(CheckDomainOperationPassword(*ctx_, c.domain, c.page), c.ok) << c.dompass << " " << c.domain;
  }
}

}  // namespace
}  // namespace orvel::usercgi
