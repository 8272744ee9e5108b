#include "journal/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "journal/internal.h"
#include "journal/schema.h"
#include "store/file.h"

namespace journal {

std::string kept_copy_of(std::int64_t version) { return journal_name + ".v" + std::to_string(version); }

namespace detail {

// Settings every connection has; the busy timeout first, so that the rest may wait.
bool configure(const store::site& s, sql::connection& c) {
  return sqlite3_busy_timeout(c.handle(), s.busy_timeout_ms) == SQLITE_OK && c.exec("PRAGMA foreign_keys = ON");
}

// Within a transaction: the steps from version on, and the version they reach.
bool apply_steps(sql::connection& c, std::int64_t version) {
  std::span<const char* const> steps = schema::steps();
  for (auto step = steps.begin() + version; step != steps.end(); ++step)
    if (!c.exec(*step)) return false;
  // A step may change a table's text in place: other connections read the
  // schema again only once its own version number moves.
  std::int64_t cookie = 0;
  {
    sql::statement st(c, "PRAGMA schema_version");
    if (!st.row()) return false;
    cookie = st.integer(0);
  }
  std::string set_cookie = "PRAGMA schema_version = " + std::to_string(cookie + 1);
  std::string set_version = "PRAGMA user_version = " + std::to_string(schema_version);
  return c.exec(set_cookie.c_str()) && c.exec(set_version.c_str());
}

}  // namespace detail

namespace {

using detail::apply_steps;
using detail::configure;

std::string in_file(const std::string& what) { return journal_name + ": " + what; }

failure refused_with(std::string message) { return {cause::journal_refused, std::move(message)}; }

// The schema version, or refused when the file is not a database.
result<std::int64_t> version_of(sql::connection& c) {
  sql::statement st(c, "PRAGMA user_version");
  if (!st.row()) return refused_with(in_file(c.error().empty() ? "cannot be read" : c.error()));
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

const std::string older_message =
    journal_name + " is of an older version: start cafe or run cafe-report upgrade to bring it up to date";

// Every command that meets a damaged journal says how to put a backup back.
failure damaged(const std::string& why) {
  return {cause::unreadable, in_file("damaged: " + why + "; put a backup back with cafe-report restore DIR")};
}

std::uint32_t big_endian(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// What the file's header says is missing from it: its pages reach past its
// end. Only with no log beside it, since pages still in the log may be
// written back past the end (a checkpoint writes the header's page first).
std::optional<std::string> cut_short(const store::site& s, const std::string& path) {
  if (std::optional<store::file> log = store::file::open(s, path + "-wal", store::file::access::read)) {
    if (std::optional<std::int64_t> logged = log->length(); !logged || *logged > 0) return std::nullopt;
  }
  std::optional<store::file> f = store::file::open(s, path, store::file::access::read);
  if (!f) return std::nullopt;
  std::optional<std::int64_t> size = f->length();
  constexpr std::size_t header_size = 100;
  unsigned char header[header_size] = {};
  if (!size || *size == 0 || f->read_at(0, header, header_size) != static_cast<long long>(header_size))
    return std::nullopt;
  // The page count in the header holds only while it was written with the change counter beside it.
  if (big_endian(header + 92, 4) != big_endian(header + 24, 4)) return std::nullopt;
  std::uint32_t page_size = big_endian(header + 16, 2);
  if (page_size == 1) page_size = 65536;
  const std::int64_t needed = std::int64_t{page_size} * big_endian(header + 28, 4);
  if (*size >= needed) return std::nullopt;
  return "it is " + std::to_string(*size) + " bytes, its pages take " + std::to_string(needed);
}

// SQLite found the file no database, or its pages not what they should be.
bool corrupt(const sql::connection& c) {
  int code = sqlite3_errcode(c.handle()) & 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Regular file or missing; refused, saying what, when it is something else.
enum class kind { regular, missing };
result<kind> kind_of(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return kind::missing;
    return refused_with(in_file(std::strerror(errno)));
  }
  if (!S_ISREG(st.st_mode)) return refused_with(in_file("not a regular file"));
  return kind::regular;
}

// The whole of from's database put into to's by SQLite's backup, in one step.
bool backed_up(sql::connection& to, sql::connection& from) {
  sqlite3_backup* b = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
  bool copied = b && sqlite3_backup_step(b, -1) == SQLITE_DONE;
  return sqlite3_backup_finish(b) == SQLITE_OK && copied;
}

}  // namespace

result<> copy_journal(const store::site& s, const std::string& path) {
  std::string error;
  std::string temp = path + ".new";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || !store::own_like_directory(fd, temp)) {
    error = temp + ": cannot be created: " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return failure{cause::journal_refused, error};
  }
  ::close(fd);
  bool copied = false;
  {
    auto from = sql::connection::open(s.path(journal_name), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW);
    auto to = from ? sql::connection::open(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW) : from.fault();
    if (!to) error = to.message;
    if (to) {
      copied = backed_up(*to, *from);
      if (!copied) error = temp + ": " + sqlite3_errmsg(to->handle());
    }
  }
  fd = copied ? ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  copied = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (copied && ::rename(temp.c_str(), path.c_str()) != 0) copied = false;
  if (!copied) {
    if (error.empty()) error = path + ": cannot be written: " + std::strerror(errno);
    ::unlink(temp.c_str());
    return failure{cause::journal_refused, error};
  }
  std::size_t slash = path.rfind('/');
  std::string in_dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dir = ::open(in_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

namespace {

// Tells the site's progress how far an upgrade is: SQLite's count of the
// instructions the steps have run against what the journal's rows are
// expected to take, held under 100 until the steps are done.
class upgrade_told {
 public:
  upgrade_told(const store::site& s, sql::connection& c, std::int64_t from) : site_(s), c_(c) {
    if (!s.progress) return;
    what_ = "Upgrading " + journal_name + " (version " + std::to_string(from) + " to " +
            std::to_string(schema_version) + ")";
    // Every version has these three tables; the steps' work grows with their rows.
    sql::statement rows(c, "SELECT (SELECT count(*) FROM bills) + (SELECT count(*) FROM lines) + "
                           "(SELECT count(*) FROM moves)");
    expected_ = (rows.row() ? rows.integer(0) : 0) * instructions_per_row + 1;
    tell(0);
    sqlite3_progress_handler(c.handle(), instructions_per_call, counted, this);
  }
  ~upgrade_told() {
    if (site_.progress) sqlite3_progress_handler(c_.handle(), 0, nullptr, nullptr);
  }
  upgrade_told(const upgrade_told&) = delete;
  upgrade_told& operator=(const upgrade_told&) = delete;
  void done() {
    if (site_.progress) tell(100);
  }

 private:
  // Measured on the benchmark's journals upgraded from version 1: about what a row costs the steps.
  static constexpr std::int64_t instructions_per_row = 120;
  static constexpr int instructions_per_call = 100000;

  static int counted(void* self) {
    auto* t = static_cast<upgrade_told*>(self);
    t->run_ += instructions_per_call;
    t->tell(static_cast<int>(std::min<std::int64_t>(99, t->run_ * 100 / t->expected_)));
    return 0;
  }
  void tell(int percent) {
    if (percent == told_) return;
    told_ = percent;
    site_.progress(what_, percent);
  }

  const store::site& site_;
  sql::connection& c_;
  std::string what_;
  std::int64_t expected_ = 1;
  std::int64_t run_ = 0;
  int told_ = -1;
};

// Brings sales.db to this program's schema under the write lock: a new one
// gets every step, an older one is first kept as it was, then upgraded in
// one transaction.
result<> bring_up_to_date(const store::site& s, sql::connection& c) {
  sql::transaction t(c);
  if (!t.ok()) return refused_with(in_file(c.error()));
  bool any = false;
  result<std::int64_t> version = version_of(c);
  if (!version) return version.fault();
  if (!has_tables(c, any)) return refused_with(in_file(c.error()));
  if (*version == schema_version) return {};  // another process did it meanwhile
  if (*version == 0 && any) return refused_with(not_journal);
  // A new journal's steps are quick: only an older one's upgrade is told.
  std::optional<upgrade_told> told;
  if (*version > 0) {
    told.emplace(s, c, *version);
    if (result<> kept = copy_journal(s, s.path(kept_copy_of(*version))); !kept) return kept.fault();
  }
  if (!apply_steps(c, *version) || !t.commit()) return refused_with(in_file(c.error()));
  if (told) told->done();
  return {};
}

// An empty journal of this program's schema in memory, for a sales.db not
// written yet: nothing of the file is copied, so it costs the same at any age.
result<sql::connection> empty_journal() {
  auto c = sql::connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!c) return refused_with(c.message);
  if (!apply_steps(*c, 0)) return refused_with(in_file(c->error()));
  return std::move(*c);
}

// sales.db opened and configured, with its schema version, which is one this
// program knows: nothing is changed before the version is known to be ours.
result<sql::connection> open_known(const store::site& s, int flags, std::int64_t& version) {
  auto c = sql::connection::open(s.path(journal_name), flags | SQLITE_OPEN_NOFOLLOW);
  if (!c) return refused_with(in_file(c.message));
  if (!configure(s, *c)) return refused_with(in_file(c->error()));
  result<std::int64_t> known = version_of(*c);
  if (!known) return known.fault();
  if (*known > schema_version) return refused_with(newer_message(*known));
  version = *known;
  return std::move(*c);
}

// The log made as long as a megabyte when it is new, by SQLite's own size
// hint on it: a line's commit then syncs pages written over blocks the file
// has, which costs the disk no change of the file's length. Left as it is when
// SQLite has no log open yet, or declines the hint.
void lengthen_log(sql::connection& c) {
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(c.handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
      !log->pMethods)
    return;
  int chunk = 1 << 20;
  sqlite3_int64 size = chunk;
  if (log->pMethods->xFileControl(log, SQLITE_FCNTL_CHUNK_SIZE, &chunk) == SQLITE_OK)
    log->pMethods->xFileControl(log, SQLITE_FCNTL_SIZE_HINT, &size);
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

std::string now(const store::site& s) { return local_time(s.now()); }

result<db> open_for_write(const store::site& s) {
  const std::string path = s.path(journal_name);
  result<kind> k = kind_of(path);
  if (!k) return k.fault();
  if (*k == kind::missing) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return refused_with(in_file(std::string("cannot be created: ") + std::strerror(errno)));
    if (fd >= 0 && !store::own_like_directory(fd, path)) {
      std::string error = in_file(std::string("cannot be given to the directory's owner: ") + std::strerror(errno));
      ::close(fd);
      ::unlink(path.c_str());
      return refused_with(error);
    }
    if (fd >= 0) ::close(fd);
  }
  std::int64_t version = 0;
  auto c = open_known(s, SQLITE_OPEN_READWRITE, version);
  if (!c) return c.fault();
  if (bool any = false; version == 0 && (!has_tables(*c, any) || any))
    return refused_with(any ? not_journal : in_file(c->error()));
  {
    sql::statement mode(*c, "PRAGMA journal_mode = WAL");
    if (!mode.row() || mode.bytes(0) != "wal")
      return refused_with(in_file(c->error().empty() ? "cannot keep a write-ahead log" : c->error()));
  }
  if (!c->exec("PRAGMA synchronous = FULL") || !c->exec(detail::small_cache)) return refused_with(in_file(c->error()));
  if (version != schema_version) {
    if (result<> upgraded = bring_up_to_date(s, *c); !upgraded) return upgraded.fault();
  }
  lengthen_log(*c);
  std::optional<db::identity> file = db::identity_of(path);
  if (!file) return refused_with(in_file(std::string("cannot be read: ") + std::strerror(errno)));
  return db(s, std::move(*c), file);
}

result<db> open_for_read(const store::site& s) {
  const std::string path = s.path(journal_name);
  result<kind> k = kind_of(path);
  if (!k) return k.fault();
  if (*k == kind::missing) {
    auto c = empty_journal();
    if (!c) return c.fault();
    return db(s, std::move(*c), std::nullopt);
  }
  std::int64_t version = 0;
  auto c = open_known(s, SQLITE_OPEN_READONLY, version);
  if (!c) return c.fault();
  if (version == 0) {
    bool any = false;
    if (!has_tables(*c, any)) return refused_with(in_file(c->error()));
    if (any) return refused_with(not_journal);
  }
  // Created but never written: as empty as a missing one.
  if (version == 0) {
    auto empty = empty_journal();
    if (!empty) return empty.fault();
    return db(s, std::move(*empty), std::nullopt);
  }
  // An older one is upgraded by a writer, never copied into memory to be read.
  if (version != schema_version) return refused_with(older_message);
  return db(s, std::move(*c), db::identity_of(path));
}

result<std::vector<item_details>> stored_details(const store::site& s) {
  result<db> d = open_for_read(s);
  // An older journal is left for a writer to upgrade; it cannot hold details yet.
  if (!d && d.message == older_message) return std::vector<item_details>{};
  if (!d) return d.fault();
  return all_details(*d);
}

std::optional<db::identity> db::identity_of(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

void db::release_memory() { sqlite3_db_release_memory(c_.handle()); }

bool db::still_sales_db() {
  if (!gone_ && file_ && identity_of(site_->path(journal_name)) != file_) gone_ = true;
  if (gone_) c_.note_failure("removed or replaced while in use; nothing more is written to it");
  return !gone_;
}

result<> usable(const store::site& s) {
  const std::string path = s.path(journal_name);
  result<kind> k = kind_of(path);
  if (!k) return k.fault();
  if (*k == kind::missing) return {};
  if (std::optional<std::string> why = cut_short(s, path)) return damaged(*why);
  auto c = sql::connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW);
  // One that cannot be read now (busy, say) may be readable at the first sale; the sale reports it then.
  if (!c || !configure(s, *c)) return c && corrupt(*c) ? damaged(c->error()) : result<>{};
  result<std::int64_t> version = version_of(*c);
  if (!version) return corrupt(*c) ? damaged(c->error()) : result<>{};
  if (*version > schema_version) return refused_with(newer_message(*version));
  // The schema is read whole: a damaged one is found here, not at the first sale.
  bool any = false;
  if (!has_tables(*c, any)) return corrupt(*c) ? damaged(c->error()) : result<>{};
  if (*version == 0 && any) return refused_with(not_journal);
  return {};
}

std::string_view reason_text(reason why) {
  switch (why) {
    case reason::sale: return "sale";
    case reason::returned: return "return";
    case reason::add: return "add";
    case reason::edit: return "edit";
    case reason::deleted: return "delete";
    case reason::import: return "import";
    case reason::prices: return "prices";
    case reason::discount: return "discount";
  }
  return "edit";
}

reason reason_of(std::string_view text) {
  for (reason why : {reason::sale, reason::returned, reason::add, reason::edit, reason::deleted, reason::import,
                     reason::prices, reason::discount})
    if (reason_text(why) == text) return why;
  return reason::edit;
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

// The site's directory, whose byte locks tell the bills being taken: unlike a
// lock file, it cannot be tidied away under a live counter while sales.db is
// in it, and no one else locks it (SQLite locks its own files only).
int open_site_dir(const store::site& s) {
  return ::open(s.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
}
}  // namespace

open_bills::~open_bills() {
  if (fd_ >= 0) ::close(fd_);
}

bool open_bills::alive(std::int64_t id) {
  // Opened at the first question, so that a journal without open bills costs no descriptor.
  if (!opened_) {
    opened_ = true;
    fd_ = open_site_dir(site_);
  }
  if (fd_ < 0) return true;
  struct flock l = one_byte(F_WRLCK, id);
  if (::fcntl(fd_, F_OFD_GETLK, &l) != 0) return true;
  return l.l_type != F_UNLCK;
}

int take_up_lock(const store::site& s, std::int64_t id) {
  open_bills live(s);
  if (live.alive(id)) return -1;
  return hold_open_lock(s, id);
}

int hold_open_lock(const store::site& s, std::int64_t id) {
  int fd = open_site_dir(s);
  if (fd < 0) return -1;
  // A shared lock: any process asking for the byte exclusively learns that the bill is alive.
  struct flock l = one_byte(F_RDLCK, id);
  if (::fcntl(fd, F_OFD_SETLK, &l) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void release_open_lock(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool sweep(const store::site& s, sql::connection& c) {
  std::vector<std::int64_t> dead, empty_tabs;
  {
    open_bills live(s);
    // An open tab outlives its counter: it waits for the next one, unless its
    // only line never reached the data file and nothing of it is left to keep.
    sql::statement open(c,
                        "SELECT id, tab FROM bills WHERE status = 'open' AND (tab = 0 OR (NOT EXISTS "
                        "(SELECT 1 FROM lines WHERE lines.bill = bills.id) AND NOT EXISTS "
                        "(SELECT 1 FROM moves WHERE moves.bill = bills.id)))");
    while (open.row())
      if (!live.alive(open.integer(0))) (open.integer(1) == 0 ? dead : empty_tabs).push_back(open.integer(0));
    if (open.failed()) return false;
  }
  sql::statement drop_tab(c, "DELETE FROM bills WHERE id = ?1");
  for (std::int64_t id : empty_tabs) {
    drop_tab.reset();
    if (!drop_tab.bind(1, id).run()) return false;
  }
  sql::statement mark(c, "UPDATE bills SET status = 'interrupted' WHERE id = ?1");
  // An interrupted bill's invoice was issued all the same, and stands in the register.
  for (std::int64_t id : dead) {
    mark.reset();
    if (!mark.bind(1, id).run() || !enter_invoice(c, id, now(s))) return false;
  }
  sql::statement empty(c,
                       "DELETE FROM bills WHERE number IS NULL AND status <> 'open' AND "
                       "NOT EXISTS (SELECT 1 FROM lines WHERE lines.bill = bills.id) AND "
                       "NOT EXISTS (SELECT 1 FROM moves WHERE moves.bill = bills.id)");
  if (!empty.run()) return false;
  std::vector<std::int64_t> dead_notes;
  {
    open_bills live(s);
    sql::statement open(c,
                        "SELECT n.id FROM credit_notes n WHERE n.finished = 0 AND NOT EXISTS (SELECT 1 FROM "
                        "credit_lines cl JOIN moves m ON m.id = cl.move WHERE cl.note = n.id AND m.state = 'pending')");
    while (open.row())
      if (!live.alive(credit_note_locks + open.integer(0))) dead_notes.push_back(open.integer(0));
    if (open.failed()) return false;
  }
  sql::statement finish(c, "UPDATE credit_notes SET finished = 1 WHERE id = ?1 AND serial IS NOT NULL");
  sql::statement gone(c,
                      "DELETE FROM credit_notes WHERE id = ?1 AND serial IS NULL AND "
                      "NOT EXISTS (SELECT 1 FROM credit_lines WHERE note = ?1)");
  for (std::int64_t id : dead_notes) {
    finish.reset();
    gone.reset();
    if (!finish.bind(1, id).run() || !gone.bind(1, id).run() || !enter_credit_note(c, id, now(s))) return false;
  }
  return true;
}


sql::connection& connection_of(db& d) { return d.c_; }

failure refused(const db& d) { return {cause::journal_refused, d.error()}; }

result<> checked(const db& d, bool ok) {
  if (ok) return {};
  return refused(d);
}

std::optional<std::string> code_in(const std::string& record) {
  if (record.size() != store::record_size) return std::nullopt;
  return std::string(store::code_of(store::decode(reinterpret_cast<const unsigned char*>(record.data()))));
}

std::string time_from(std::string_view column, int n) {
  const std::string p = "?" + std::to_string(n);
  const std::string at(column);
  return at + " >= date(" + p + ", 'unixepoch', '-1 day') AND CAST(strftime('%s', " + at + ") AS INTEGER) >= " + p +
         " ";
}

std::string time_before(std::string_view column, int n) {
  const std::string p = "?" + std::to_string(n);
  const std::string at(column);
  return at + " < date(" + p + ", 'unixepoch', '+1 day') || 'U' AND CAST(strftime('%s', " + at +
         ") AS INTEGER) < " + p + " ";
}

std::string opened_from(int n) { return time_from("b.opened", n); }
std::string opened_before(int n) { return time_before("b.opened", n); }

}  // namespace detail

}  // namespace journal
