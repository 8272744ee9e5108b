// cafe.conf's central as the chain takes it before connecting: a libpq
// connection string or URI without a password, never quoted back.
#include <gtest/gtest.h>

#include <string>

#include "sync/central.h"

namespace cafe_test {
namespace {

TEST(central_check, a_connection_string_without_a_password_is_taken) {
  for (const std::string central : {"host=office.example dbname=cafe user=main sslmode=verify-full",
                                    "postgresql://main@office.example:5433/cafe?sslmode=verify-full",
                                    "postgresql:///cafe?host=/run/postgresql", "host=office password="}) {
    chain::result<> checked = chain::check_central(central);
    EXPECT_TRUE(checked.done()) << central << ": " << checked.message;
  }
}

TEST(central_check, a_password_or_no_connection_string_is_refused_and_never_shown) {
  struct refusal {
    std::string central;
    std::string message;
  };
  const std::string password =
      "cafe.conf: central holds a password, which cafe.conf must not: put it in ~/.pgpass (mode 0600) or use a "
      "client certificate";
  const refusal cases[] = {
      {"host=office password=s3cret", password},
      {"host=office password='s3cret words'", password},
      {"postgresql://main:s3cret@office/cafe", password},
      {"postgresql://office/cafe?user=main&password=s3cret", password},
      {"postgresql://main:s3%cret@office/cafe", "cafe.conf: central is not a PostgreSQL connection string or URI"},
      {"host=office password", "cafe.conf: central is not a PostgreSQL connection string or URI"},
  };
  for (const refusal& r : cases) {
    chain::result<> checked = chain::check_central(r.central);
    EXPECT_EQ(checked.what, chain::cause::bad_central) << r.central;
    EXPECT_EQ(checked.message, r.message) << r.central;
    EXPECT_EQ(checked.message.find("s3"), std::string::npos) << checked.message;
  }
}

TEST(central_check, a_refused_central_is_refused_before_any_connection) {
  chain::result<chain::link> opened = chain::link::open("postgresql://main:s3cret@office/cafe");
  EXPECT_EQ(opened.what, chain::cause::bad_central);
  EXPECT_EQ(opened.message.rfind("cafe.conf: central holds a password", 0), 0u) << opened.message;
}

}  // namespace
}  // namespace cafe_test
