#include "journal/sqlite.h"

#include <climits>

namespace journal::sql {
namespace {

// SQLite's process-wide settings, made before its first use: every connection
// asks for them first, so no program has to remember to.
void set_up_library() {
  // SQLite counts every allocation under one process-wide mutex unless told
  // not to, which serialises the web server's workers; nothing reads the count.
  static const bool done = (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0), true);
  (void)done;
}

}  // namespace

text::result<connection> connection::open(const std::string& path, int flags) {
  set_up_library();
  sqlite3* db = nullptr;
  // A connection and its statements stay in the thread that opened them (the
  // web server's workers open their own), so SQLite need not lock it for every call.
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return text::failure<>{text::cause::failed, why};
  }
  sqlite3_extended_result_codes(db, 1);
  return connection(db);
}

connection::connection(connection&& other) noexcept
    : db_(other.db_), prepared_(std::move(other.prepared_)), error_(std::move(other.error_)),
      error_code_(other.error_code_) {
  // The emptied object's destructor still runs: with a null handle and no statements it does
  // nothing, where leftovers would be finalized and closed twice.
  other.db_ = nullptr;
  other.prepared_.clear();
}

connection& connection::operator=(connection&& other) noexcept {
  if (this != &other) {
    finalize_prepared();
    sqlite3_close_v2(db_);
    db_ = other.db_;
    prepared_ = std::move(other.prepared_);
    error_ = std::move(other.error_);
    error_code_ = other.error_code_;
    other.db_ = nullptr;
    other.prepared_.clear();
  }
  return *this;
}

connection::~connection() {
  finalize_prepared();
  sqlite3_close_v2(db_);
}

// The handle leaves the map while in use, so two live statements with the same text get one each;
// the multimap lets both come back.
sqlite3_stmt* connection::take_prepared(std::string_view sql) {
  auto found = prepared_.find(std::string(sql));
  if (found == prepared_.end()) return nullptr;
  sqlite3_stmt* st = found->second;
  prepared_.erase(found);
  return st;
}

void connection::keep_prepared(std::string_view sql, sqlite3_stmt* st) {
  // A one-off statement (a query plan, a migration) is not worth keeping past a few dozen.
  constexpr std::size_t most_kept = 64;
  // Resetting ends a read still in progress, and clearing drops pointers to bytes that
  // bind_kept_blob did not copy.
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (prepared_.size() >= most_kept) {
    sqlite3_finalize(st);
    return;
  }
  prepared_.emplace(std::string(sql), st);
}

void connection::finalize_prepared() {
  for (auto& [sql, st] : prepared_) sqlite3_finalize(st);
  prepared_.clear();
}

void connection::note_failure() {
  // Extended codes are on, so the low byte is the primary code: 517 (SQLITE_BUSY_SNAPSHOT) becomes
  // 5 (SQLITE_BUSY).
  error_code_ = sqlite3_errcode(db_) & 0xFF;
  error_ = sqlite3_errmsg(db_);
}

text::result<> connection::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return {};
  note_failure();
  return text::failure<>{text::cause::failed, error_};
}

statement::statement(connection& db, std::string_view sql) : db_(db), sql_(sql) {
  st_ = db.take_prepared(sql);
  if (st_) return;
  if (sql.size() > INT_MAX || sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()),
                                                 SQLITE_PREPARE_PERSISTENT, &st_, nullptr) != SQLITE_OK) {
    db.note_failure();
    sqlite3_finalize(st_);
    st_ = nullptr;
    failed_ = true;
  }
}

statement::~statement() {
  if (st_) db_.keep_prepared(sql_, st_);
}

statement& statement::bind(int at, std::int64_t value) {
  if (st_ && sqlite3_bind_int64(st_, at, value) != SQLITE_OK) failed_ = true;
  return *this;
}

statement& statement::bind(int at, std::string_view text) {
  if (st_ && sqlite3_bind_text64(st_, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    failed_ = true;
  return *this;
}

namespace {

bool bound_blob(sqlite3_stmt* st, int at, std::string_view bytes, sqlite3_destructor_type lifetime) {
  // A zero-length blob is still a blob, never NULL.
  static const char none = 0;
  // SQLite binds NULL for a null pointer, which an empty string_view may hold, so an empty value
  // points at a static byte with length 0.
  const char* data = bytes.empty() ? &none : bytes.data();
  return sqlite3_bind_blob64(st, at, data, bytes.size(), lifetime) == SQLITE_OK;
}

}  // namespace

statement& statement::bind_blob(int at, std::string_view bytes) {
  if (st_ && !bound_blob(st_, at, bytes, SQLITE_TRANSIENT)) failed_ = true;
  return *this;
}

statement& statement::bind_kept_blob(int at, std::string_view bytes) {
  if (st_ && !bound_blob(st_, at, bytes, SQLITE_STATIC)) failed_ = true;
  return *this;
}

statement& statement::bind_null(int at) {
  if (st_ && sqlite3_bind_null(st_, at) != SQLITE_OK) failed_ = true;
  return *this;
}

statement& statement::bind(int at, const std::optional<std::int64_t>& value) {
  return value ? bind(at, *value) : bind_null(at);
}

bool statement::row() {
  if (!st_ || failed_) {
    failed_ = true;
    return false;
  }
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) {
    db_.note_failure();
    failed_ = true;
  }
  return false;
}

text::result<> statement::run() {
  while (row()) {
  }
  if (!failed_) return {};
  return text::failure<>{text::cause::failed, db_.error()};
}

// Clears an earlier bind or step failure too; only a statement that did not compile stays failed.
void statement::reset() {
  if (st_) sqlite3_reset(st_);
  failed_ = st_ == nullptr;
}

std::int64_t statement::integer(int column) const { return sqlite3_column_int64(st_, column); }

std::optional<std::int64_t> statement::maybe_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return integer(column);
}

std::string statement::bytes(int column) const {
  // Fetching the pointer may convert the value, so the size is asked for after it. NULL and a
  // zero-length blob both come back empty; is_null tells them apart.
  const void* data = sqlite3_column_blob(st_, column);
  int size = sqlite3_column_bytes(st_, column);
  if (data == nullptr || size <= 0) return {};
  return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

bool statement::is_null(int column) const { return sqlite3_column_type(st_, column) == SQLITE_NULL; }

// Both ends are statements prepared once, as every other, not parsed again at every transaction.
transaction::transaction(connection& db) : db_(db) { open_ = statement(db, "BEGIN IMMEDIATE").run().done(); }

transaction::~transaction() {
  // Some errors, such as a full disk, can make SQLite roll back by itself; autocommit is then on
  // again and a ROLLBACK would only fail.
  if (open_ && sqlite3_get_autocommit(db_.handle()) == 0) {
    // Keep the message of the step that failed, not the rollback's.
    std::string error = db_.error();
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    db_.note_failure(error);
  }
}

text::result<> transaction::commit() {
  if (!open_) return text::failure<>{text::cause::failed, db_.error()};
  if (text::result<> committed = statement(db_, "COMMIT").run(); !committed) return committed;
  open_ = false;
  return {};
}

}  // namespace journal::sql
