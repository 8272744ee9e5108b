// cafe-sync push of a journal of closed bills into a PostgreSQL of the
// benchmark's own, against psql's \copy of the very same rows into the same tables.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "journal/internal.h"
#include "journal/journal.h"
#include "tests/bench/bench.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

constexpr double push_goal_ratio = 2.0;
// Ends in a slash because program names are appended to it directly. Only initdb and pg_ctl come
// from here; psql is called by its bare name.
const std::string pg_bin = "/usr/lib/postgresql/15/bin/";

// A cluster in a scratch directory on a Unix socket only, run by nobody when the
// benchmark runs as root (in a directory of its own, since nobody may not enter the benchmark's).
class server {
 public:
  server() {
    // mkdtemp writes the chosen name over the X's, so it needs a writable string; dir_ takes the
    // result only once the directory exists.
    std::string dir = (fs::temp_directory_path() / "cafe-bench-pg-XXXXXX").string();
    if (!::mkdtemp(dir.data())) fail("cannot make the server's directory");
    dir_ = dir;
    // initdb and the PostgreSQL server refuse to run as root. The mode mkdtemp gives lets only the
    // owner in, so the directory must change hands before initdb writes there.
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      const group* nogroup = ::getgrnam("nogroup");
      if (!nobody || !nogroup || ::chown(dir_.c_str(), nobody->pw_uid, nogroup->gr_gid) != 0)
        fail("cannot give the server's directory to nobody");
      as_user_ = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    pg({"initdb", "-D", (dir_ / "data").string(), "-U", "cafe", "--auth=trust", "--no-sync", "-E", "UTF8"});
    // Appended because the last setting of a name wins in postgresql.conf. The temporary stream
    // closes at the end of this statement, so the lines are in the file before pg_ctl starts the
    // server.
    std::ofstream((dir_ / "data" / "postgresql.conf").string(), std::ios::app)
        << "listen_addresses = ''\nunix_socket_directories = '" << dir_.string() << "'\n";
    // With -w, pg_ctl returns once the server accepts connections, so psql can follow at once.
    pg({"pg_ctl", "-D", (dir_ / "data").string(), "-l", (dir_ / "log").string(), "-w", "start"});
  }
  // A copy would stop the same server and remove the same directory a second time.
  server(const server&) = delete;
  server& operator=(const server&) = delete;
  ~server() {
    // Fast mode disconnects remaining clients, and -w waits for the shutdown, so the files are not
    // removed under a running server.
    pg({"pg_ctl", "-D", (dir_ / "data").string(), "-m", "fast", "-w", "stop"});
    fs::remove_all(dir_);
  }

  // libpq takes a host that begins with a slash as the directory of a Unix socket.
  std::string conninfo(const std::string& db) const { return "host=" + dir_.string() + " user=cafe dbname=" + db; }
  // psql running commands (each its own -c) on db; its status.
  int psql(const std::string& db, const std::vector<std::string>& commands, double* seconds = nullptr) const {
    // -X keeps a user's psqlrc out of the run, and ON_ERROR_STOP turns a failed command into a
    // non-zero status.
    std::vector<std::string> argv = {"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", conninfo(db)};
    for (const std::string& c : commands) {
      argv.push_back("-c");
      argv.push_back(c);
    }
    process_run r = run_process(argv);
    if (seconds) *seconds = r.seconds;
    return r.status;
  }

 private:
  // The path goes onto argv[0] before the setpriv words are put in front; the other way round it
  // would land on setpriv. As root, pg_ctl becomes "setpriv ...
  // /usr/lib/postgresql/15/bin/pg_ctl"; otherwise as_user_ is empty and nothing is prepended.
  void pg(std::vector<std::string> argv) const {
    argv[0] = pg_bin + argv[0];
    argv.insert(argv.begin(), as_user_.begin(), as_user_.end());
    if (run_process(argv, {}, {}, dir_.string()).status != 0) fail(("cannot run " + argv.front()).c_str());
  }
  fs::path dir_;
  std::vector<std::string> as_user_;
};

// Starts from base each time, so a later call replaces the previous central line instead of adding
// another.
void write_conf(const std::string& base, const std::string& central) {
  std::ifstream in(base);
  std::stringstream text;
  text << in.rdbuf() << "central = " << central << "\n";
  std::ofstream("cafe.conf", std::ios::trunc) << text.str();
  fs::permissions("cafe.conf", fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace

// conf is opened after the move into chain, so a relative path would be looked up there.
void sync_times(const std::string& sync_bin, const std::string& conf, int bills, int runs) {
  if (!fs::exists(pg_bin + "initdb") || run_process({"psql", "--version"}).status != 0) {
    std::printf("\ncafe-sync push: no PostgreSQL 15 here (%sinitdb and psql): not measured\n", pg_bin.c_str());
    return;
  }
  fs::path home = fs::current_path();
  fs::path dir = home / "chain";
  fs::create_directory(dir);
  fs::current_path(dir);
  {
    // The enclosing block makes the server stop before the directory is left and removed.
    const store::site site;
    server pg;
    make_journal(site, bills);
    std::vector<double> pushes, copies;
    const std::vector<std::string> tables = {"bills", "lines", "moves"};
    for (int run = 0; run < runs; ++run) {
      // A fresh database for each, with the schema cafe-sync makes; the journal's marks start again.
      std::string db = "push_" + std::to_string(run);
      if (pg.psql("postgres", {"CREATE DATABASE " + db}) != 0) fail("cannot make a database");
      write_conf(conf, pg.conninfo(db));
      if (run_process({sync_bin, "init"}).status != 0) fail("cafe-sync init failed");
      {
        // This scope drops the journal handle before the push process opens the journal itself.
        store::result<journal::db> d = journal::open_for_write(site);
        if (!d || !journal::detail::connection_of(*d).exec("DELETE FROM sync_marks"))
          fail("cannot reset the journal's marks");
      }
      process_run pushed = run_process({sync_bin, "push"});
      if (pushed.status != 0) fail("cafe-sync push failed");
      pushes.push_back(pushed.seconds);
      // The rows it sent, taken out once, are what psql copies into an empty schema.
      if (run == 0)
        for (const std::string& t : tables)
          if (pg.psql(db, {"\\copy " + t + " TO '" + (dir / (t + ".copy")).string() + "'"}) != 0)
            fail("cannot copy the pushed rows out");
      std::string reference = "copy_" + std::to_string(run);
      if (pg.psql("postgres", {"CREATE DATABASE " + reference}) != 0) fail("cannot make a database");
      write_conf(conf, pg.conninfo(reference));
      if (run_process({sync_bin, "init"}).status != 0 ||
          pg.psql(reference, {"INSERT INTO outlets (code) VALUES ('MAIN')"}) != 0)
        fail("cannot make the reference's schema");
      std::vector<std::string> copy;
      copy.reserve(tables.size());
      // psql itself reads these files, not the server, so the server's user needs no access to
      // them.
      for (const std::string& t : tables) copy.push_back("\\copy " + t + " FROM '" + (dir / (t + ".copy")).string() + "'");
      double seconds = 0;
      // One psql process does all three copies, so its time includes one start and one connection,
      // as the push's does.
      if (pg.psql(reference, copy, &seconds) != 0) fail("psql \\copy failed");
      copies.push_back(seconds);
    }
    std::printf("\ncafe-sync push of %d closed bills of 3 lines (and their movements) into PostgreSQL,\n"
                "against psql's \\copy of the same rows into the same empty tables (median of %d)\n",
                bills, runs);
    figure("cafe-sync push", median(pushes), "\\copy", median(copies), push_goal_ratio);
    remove_journal(site);
  }
  fs::current_path(home);
  fs::remove_all(dir);
}

}  // namespace bench
