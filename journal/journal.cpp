#include "journal/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "journal/internal.h"

namespace journal {

std::time_t (*clock)() = nullptr;
int busy_timeout_ms = 5000;

namespace {

// Every table of schema version 1. Codes and names are blobs: the data file's
// bytes are kept exactly, whatever their encoding.
constexpr const char* schema = R"(
CREATE TABLE bills (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  number INTEGER UNIQUE,
  opened TEXT NOT NULL,
  closed TEXT,
  operator TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('open', 'closed', 'interrupted')),
  z INTEGER REFERENCES closes(number)
);
CREATE TABLE moves (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL,
  operator TEXT NOT NULL,
  code BLOB NOT NULL,
  reason TEXT NOT NULL CHECK (reason IN ('sale', 'return', 'add', 'edit', 'delete', 'import')),
  before INTEGER,
  after INTEGER,
  bill INTEGER REFERENCES bills(id),
  before_item BLOB,
  after_item BLOB,
  state TEXT NOT NULL CHECK (state IN ('pending', 'done'))
);
CREATE INDEX moves_pending ON moves(state) WHERE state = 'pending';
CREATE TABLE lines (
  bill INTEGER NOT NULL REFERENCES bills(id),
  serial INTEGER NOT NULL,
  move INTEGER NOT NULL UNIQUE REFERENCES moves(id),
  code BLOB NOT NULL,
  name BLOB NOT NULL,
  rate INTEGER NOT NULL,
  quantity INTEGER NOT NULL,
  amount INTEGER NOT NULL,
  PRIMARY KEY (bill, serial)
);
CREATE TABLE closes (
  number INTEGER PRIMARY KEY,
  at TEXT NOT NULL,
  operator TEXT NOT NULL,
  opened_from TEXT NOT NULL,
  bills INTEGER NOT NULL,
  first_bill INTEGER NOT NULL,
  last_bill INTEGER NOT NULL,
  interrupted INTEGER NOT NULL,
  lines INTEGER NOT NULL,
  returns INTEGER NOT NULL,
  returns_amount INTEGER NOT NULL,
  total INTEGER NOT NULL,
  still_open INTEGER NOT NULL,
  text TEXT NOT NULL
);
CREATE TABLE close_items (
  z INTEGER NOT NULL REFERENCES closes(number),
  code BLOB NOT NULL,
  name BLOB NOT NULL,
  quantity INTEGER NOT NULL,
  amount INTEGER NOT NULL,
  PRIMARY KEY (z, code)
);
CREATE INDEX bills_z ON bills(z);
)";

std::string in_file(const std::string& what) { return journal_file + ": " + what; }

// The schema version, or nullopt (error set) when the file is not a database.
std::optional<std::int64_t> version_of(sql::connection& c, std::string& error) {
  sql::statement st(c, "PRAGMA user_version");
  if (!st.row()) {
    error = in_file(c.error().empty() ? "cannot be read" : c.error());
    return std::nullopt;
  }
  return st.integer(0);
}

bool has_tables(sql::connection& c, bool& any) {
  sql::statement st(c, "SELECT count(*) FROM sqlite_master");
  if (!st.row()) return false;
  any = st.integer(0) > 0;
  return true;
}

std::string newer_message(std::int64_t version) {
  return in_file("its schema (version " + std::to_string(version) + ") is newer than this program knows (version " +
                 std::to_string(schema_version) + "); it is left as it is");
}

const std::string not_journal = in_file("not a sales journal of this program");

// Regular file, missing, or something else (then error says what).
enum class kind { regular, missing, other };
kind kind_of(const std::string& path, std::string& error) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return kind::missing;
    error = path + ": " + std::strerror(errno);
    return kind::other;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return kind::other;
  }
  return kind::regular;
}

// Settings every connection has; the busy timeout first, so that the rest may wait.
bool configure(sql::connection& c) {
  return sqlite3_busy_timeout(c.handle(), busy_timeout_ms) == SQLITE_OK && c.exec("PRAGMA foreign_keys = ON");
}

bool create_schema(sql::connection& c, std::string& error) {
  sql::transaction t(c);
  bool any = false;
  std::optional<std::int64_t> version = t.ok() ? version_of(c, error) : std::nullopt;
  if (!version || !has_tables(c, any)) {
    if (error.empty()) error = in_file(c.error());
    return false;
  }
  if (*version != 0) return true;  // another process made it meanwhile
  if (any) {
    error = not_journal;
    return false;
  }
  std::string set_version = "PRAGMA user_version = " + std::to_string(schema_version);
  if (!c.exec(schema) || !c.exec(set_version.c_str()) || !t.commit()) {
    error = in_file(c.error());
    return false;
  }
  return true;
}

std::optional<sql::connection> empty_journal(std::string& error) {
  auto c = sql::connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
  if (!c || !c->exec(schema)) {
    if (c) error = in_file(c->error());
    return std::nullopt;
  }
  return c;
}

// sales.db opened and configured, with its schema version, which is one this
// program knows: nothing is changed before the version is known to be ours.
std::optional<sql::connection> open_known(int flags, std::int64_t& version, std::string& error) {
  auto c = sql::connection::open(journal_file, flags | SQLITE_OPEN_NOFOLLOW, error);
  if (!c) {
    error = in_file(error);
    return std::nullopt;
  }
  if (!configure(*c)) {
    error = in_file(c->error());
    return std::nullopt;
  }
  std::optional<std::int64_t> known = version_of(*c, error);
  if (!known) return std::nullopt;
  if (*known > schema_version) {
    error = newer_message(*known);
    return std::nullopt;
  }
  version = *known;
  return c;
}

}  // namespace

std::string local_time(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) return {};
  std::string out = text;
  // ISO 8601 writes the offset as +05:45.
  if (out.size() >= 5) out.insert(out.size() - 2, ":");
  return out;
}

std::string now() { return local_time(clock ? clock() : std::time(nullptr)); }

std::optional<db> open_for_write(std::string& error) {
  if (kind k = kind_of(journal_file, error); k == kind::other) {
    return std::nullopt;
  } else if (k == kind::missing) {
    int fd = ::open(journal_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      error = in_file(std::string("cannot be created: ") + std::strerror(errno));
      return std::nullopt;
    }
    if (fd >= 0) ::close(fd);
  }
  std::int64_t version = 0;
  auto c = open_known(SQLITE_OPEN_READWRITE, version, error);
  if (!c) return std::nullopt;
  if (bool any = false; version == 0 && (!has_tables(*c, any) || any)) {
    error = any ? not_journal : in_file(c->error());
    return std::nullopt;
  }
  {
    sql::statement mode(*c, "PRAGMA journal_mode = WAL");
    if (!mode.row() || mode.bytes(0) != "wal") {
      error = in_file(c->error().empty() ? "cannot keep a write-ahead log" : c->error());
      return std::nullopt;
    }
  }
  if (!c->exec("PRAGMA synchronous = FULL")) {
    error = in_file(c->error());
    return std::nullopt;
  }
  if (version == 0 && !create_schema(*c, error)) return std::nullopt;
  return db(std::move(*c));
}

std::optional<db> open_for_read(std::string& error) {
  kind k = kind_of(journal_file, error);
  if (k == kind::other) return std::nullopt;
  if (k == kind::missing) {
    auto c = empty_journal(error);
    if (!c) return std::nullopt;
    return db(std::move(*c));
  }
  std::int64_t version = 0;
  auto c = open_known(SQLITE_OPEN_READONLY, version, error);
  if (!c) return std::nullopt;
  if (version == 0) {
    bool any = false;
    if (!has_tables(*c, any)) {
      error = in_file(c->error());
      return std::nullopt;
    }
    if (any) {
      error = not_journal;
      return std::nullopt;
    }
    // Created but never written: as empty as a missing one.
    auto empty = empty_journal(error);
    if (!empty) return std::nullopt;
    return db(std::move(*empty));
  }
  return db(std::move(*c));
}

bool usable(std::string& error) {
  kind k = kind_of(journal_file, error);
  if (k == kind::missing) return true;
  if (k == kind::other) return false;
  std::string ignored;
  auto c = sql::connection::open(journal_file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, ignored);
  // One that cannot be read now may be readable at the first sale; the sale reports it then.
  if (!c || !configure(*c)) return true;
  std::optional<std::int64_t> version = version_of(*c, ignored);
  if (!version) return true;
  if (*version > schema_version) {
    error = newer_message(*version);
    return false;
  }
  bool any = false;
  if (*version == 0 && has_tables(*c, any) && any) {
    error = not_journal;
    return false;
  }
  return true;
}

std::string_view reason_text(reason why) {
  switch (why) {
    case reason::sale: return "sale";
    case reason::returned: return "return";
    case reason::add: return "add";
    case reason::edit: return "edit";
    case reason::deleted: return "delete";
    case reason::import: return "import";
  }
  return "edit";
}

std::string_view status_text(bill_status s) {
  switch (s) {
    case bill_status::open: return "open";
    case bill_status::closed: return "closed";
    case bill_status::interrupted: return "interrupted";
  }
  return "open";
}

namespace detail {

namespace {
struct flock one_byte(short type, std::int64_t at) {
  struct flock l{};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<off_t>(at);
  l.l_len = 1;
  return l;
}
}  // namespace

open_bills::open_bills() {
  fd_ = ::open(open_bills_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  missing_ = fd_ < 0 && errno == ENOENT;
}

open_bills::~open_bills() {
  if (fd_ >= 0) ::close(fd_);
}

bool open_bills::alive(std::int64_t id) const {
  // No lock file: no process ever held a bill open since it was made.
  if (missing_) return false;
  if (fd_ < 0) return true;
  struct flock l = one_byte(F_WRLCK, id);
  if (::fcntl(fd_, F_OFD_GETLK, &l) != 0) return true;
  return l.l_type != F_UNLCK;
}

int hold_open_lock(std::int64_t id) {
  int fd = ::open(open_bills_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st{};
  // A shared lock: any process asking for the byte exclusively learns that the bill is alive.
  struct flock l = one_byte(F_RDLCK, id);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_OFD_SETLK, &l) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void release_open_lock(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool sweep(sql::connection& c) {
  std::vector<std::int64_t> dead;
  {
    open_bills live;
    sql::statement open(c, "SELECT id FROM bills WHERE status = 'open'");
    while (open.row())
      if (!live.alive(open.integer(0))) dead.push_back(open.integer(0));
    if (open.failed()) return false;
  }
  sql::statement mark(c, "UPDATE bills SET status = 'interrupted' WHERE id = ?1");
  for (std::int64_t id : dead) {
    mark.reset();
    if (!mark.bind(1, id).run()) return false;
  }
  sql::statement empty(c,
                       "DELETE FROM bills WHERE number IS NULL AND status <> 'open' AND "
                       "NOT EXISTS (SELECT 1 FROM lines WHERE lines.bill = bills.id) AND "
                       "NOT EXISTS (SELECT 1 FROM moves WHERE moves.bill = bills.id)");
  return empty.run();
}

std::string bytes_of(const store::record& r) {
  store::record_bytes b = store::encode(r);
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::optional<store::record> record_from(const std::string& bytes) {
  if (bytes.size() != store::record_size) return std::nullopt;
  return store::decode(reinterpret_cast<const unsigned char*>(bytes.data()));
}

}  // namespace detail

}  // namespace journal
