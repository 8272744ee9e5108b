#pragma once
// The head office's PostgreSQL: one connection through libpq, the central
// schema as numbered steps, and the result every operation of the chain gives.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "postgres/client.h"
#include "text/result.h"

// The folder is sync/; its namespace is chain, since POSIX's sync() holds the name.
namespace chain {

// What became of an operation: done, or the one cause it was not.
enum class cause {
  done,
  unreachable,  // the central database cannot be reached, or the link broke
  busy,         // another cafe-sync holds this outlet's lock
  refused,      // the central side refused a row or a statement
  no_schema,    // the central schema is not made: cafe-sync init
  newer,        // the central schema is newer than this program
  journal,      // sales.db or record.txt could not be read or written
  bad_central,  // cafe.conf's central is no connection string, or holds a password
};

using failure = text::failure<cause>;
template <class T = void>
using result = text::result<T, cause>;
failure fault(cause what, std::string message);
// f said as what could not be done: "what: " and its message.
failure failed(const std::string& what, const failure& f);

// The central schema's version this program makes and reads.
inline constexpr std::int64_t central_version = 4;
// The statements of each step; the version after step n is n + 1.
std::span<const char* const> central_steps();

// libpq's functions, for what holds a link or its rows: a link is made only once they are loaded.
inline const postgres::client& pq() { return postgres::loaded(); }

// The rows of one query, freed when done with.
using rows = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Whether conninfo, cafe.conf's central, may be used: libpq reads it, and it
// names no password (cafe.conf is no place for one). The message never quotes it.
result<> check_central(const std::string& conninfo);
// What a command that needs the head office says when cafe.conf's central is empty.
std::string central_unset();

// One open connection, closed by its destructor.
class link {
 public:
  // Checks conninfo, then connects with a connect timeout and TCP keepalives, unless conninfo sets its own.
  static result<link> open(const std::string& conninfo);
  link(link&& other) noexcept : c_(other.c_) { other.c_ = nullptr; }
  link& operator=(link&& other) noexcept {
    std::swap(c_, other.c_);
    return *this;
  }
  link(const link&) = delete;
  ~link();

  // Runs statements that return no rows.
  result<> exec(const std::string& sql);
  // Runs one statement with text parameters.
  result<rows> query(const std::string& sql, const std::vector<std::optional<std::string>>& params = {});
  // Hands each row of one statement to each as it arrives, never holding them all.
  result<> each_row(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                    const std::function<void(const PGresult* row)>& each);
  // COPY ... FROM STDIN with data in COPY's text format.
  result<> copy(const std::string& sql, std::string_view data);
  // Whether the last failure was the connection's, not a statement's.
  bool broken() const { return pq().status(c_) != CONNECTION_OK; }

 private:
  explicit link(PGconn* c) : c_(c) {}
  // libpq's message for the last failure, its first line.
  std::string error() const;
  // ok, or the last failure in libpq's words: unreachable when the link broke, refused otherwise.
  result<> outcome(bool ok) const;
  PGconn* c_ = nullptr;
};

// Bytes as bytea's hex text (\x and two digits a byte), and back from a column of a row.
std::string bytea_text(std::string_view bytes);
std::string bytes_of(const PGresult* r, int row, int column);

// The central schema's version, 0 when it is not made.
result<std::int64_t> version_of(link& l);
// Makes the central schema or brings it up to this program's version.
result<> init(link& l);
// The central schema is this program's: refused when missing or newer.
result<> check_schema(link& l);

}  // namespace chain
