// Run by root in a cafe's directory, every file the programs make belongs to
// the directory's owner, so the counters that run as that user can still write it.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "store/file.h"
#include "store/items.h"
#include "tests/unit/journal_support.h"

namespace cafe_test {
namespace {

class ownership_test : public journal_test {};

TEST_F(ownership_test, files_made_by_root_belong_to_the_directorys_owner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes files for another user";
  constexpr uid_t cafe_user = 4321;
  constexpr gid_t cafe_group = 4322;
  ASSERT_EQ(::chown(dir.c_str(), cafe_user, cafe_group), 0);
  ASSERT_EQ(store::append(site, make_record("Tea", "T1", 2.5f, 10)), store::cause::done);
  store::record tea = make_record("Tea", "T1", 2.5f, 10);
  whole_bill(site, tea, {1});
  ASSERT_TRUE(store::replace_file(site, path("notes.txt"), [](store::file& f) { return f.write_at(0, "x", 1); }));
  for (const std::string& made : {path(store::data_name), path(journal::journal_name), path("notes.txt")}) {
    struct stat st{};
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_uid, cafe_user) << made;
    EXPECT_EQ(st.st_gid, cafe_group) << made;
  }
}

}  // namespace
}  // namespace cafe_test
