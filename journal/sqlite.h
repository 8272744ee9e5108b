#pragma once
// A thin owner of SQLite's handles: a connection, a prepared statement and a
// write transaction, each closed or undone by its destructor. No exceptions:
// a failed step gives SQLite's message in its result, and the connection keeps
// it too, for the caller that reports a whole transaction's failure at its end.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "text/result.h"

namespace journal::sql {

class connection {
 public:
  // Opens path with SQLite's flags, or says why it cannot.
  static text::result<connection> open(const std::string& path, int flags);
  connection(connection&& other) noexcept;
  connection& operator=(connection&& other) noexcept;
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;
  ~connection();

  // Runs one or more statements that return no rows.
  text::result<> exec(const char* sql);
  sqlite3* handle() const { return db_; }
  // Keeps SQLite's message for the step that failed last.
  void note_failure();
  void note_failure(std::string message) { error_ = std::move(message); }
  const std::string& error() const { return error_; }
  // SQLite's primary result code of the failure noted last.
  int error_code() const { return error_code_; }

 private:
  friend class statement;
  explicit connection(sqlite3* db) : db_(db) {}
  // A statement of this text prepared before and now idle, or null.
  sqlite3_stmt* take_prepared(std::string_view sql);
  void keep_prepared(std::string_view sql, sqlite3_stmt* st);
  void finalize_prepared();
  sqlite3* db_ = nullptr;
  // Prepared once, used again: a statement is compiled once per connection.
  std::unordered_multimap<std::string, sqlite3_stmt*> prepared_;
  std::string error_;
  int error_code_ = SQLITE_OK;
};

class statement {
 public:
  // Prepares sql, or takes it as the connection prepared it before; ok() is
  // false (and the connection notes why) when it does not compile.
  statement(connection& db, std::string_view sql);
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;
  ~statement();
  bool ok() const { return st_ != nullptr; }

  // Parameters are numbered from 1, as SQLite numbers them.
  statement& bind(int at, std::int64_t value);
  statement& bind(int at, std::string_view text);
  statement& bind_blob(int at, std::string_view bytes);
  // Bytes not copied: they must stay as they are until the statement has run.
  statement& bind_kept_blob(int at, std::string_view bytes);
  statement& bind_null(int at);
  statement& bind(int at, const std::optional<std::int64_t>& value);

  // True while a row is ready; false at the end or on failure (failed() tells).
  bool row();
  // Runs a statement that returns no rows.
  text::result<> run();
  bool failed() const { return failed_; }
  // Puts the statement back to its start, keeping its parameters.
  void reset();

  std::int64_t integer(int column) const;
  std::optional<std::int64_t> maybe_integer(int column) const;
  // Text or blob bytes of a column, exactly as stored.
  std::string bytes(int column) const;
  bool is_null(int column) const;

 private:
  connection& db_;
  std::string sql_;
  sqlite3_stmt* st_ = nullptr;
  bool failed_ = false;
};

// BEGIN IMMEDIATE: the write lock is taken at once (waiting up to the busy
// timeout), so no two writers ever interleave; rolled back unless committed.
class transaction {
 public:
  explicit transaction(connection& db);
  transaction(const transaction&) = delete;
  transaction& operator=(const transaction&) = delete;
  ~transaction();
  bool ok() const { return open_; }
  text::result<> commit();

 private:
  connection& db_;
  bool open_ = false;
};

}  // namespace journal::sql
