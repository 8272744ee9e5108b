#include "postgres/client.h"

#include <dlfcn.h>

#include <cstdlib>

namespace postgres {
namespace {

// The soname libpq's package installs; the one this program is built against.
constexpr const char* library_name = "libpq.so.5";

// Takes the function name into out; the first name missing is kept for the message.
template <class F>
bool take(void* library, const char* name, F& out, const char*& missing) {
  out = reinterpret_cast<F>(dlsym(library, name));
  if (out == nullptr && missing == nullptr) missing = name;
  return out != nullptr;
}

text::result<client> load_once() {
  // Kept open for the process's life: its functions are used until the end.
  void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    return text::failure<>{text::cause::failed,
                           "the PostgreSQL client library cannot be loaded: " + std::string(why ? why : library_name)};
  }
  client f{};
  const char* missing = nullptr;
  bool all = take(library, "PQconnectdbParams", f.connectdb_params, missing) &&
             take(library, "PQstatus", f.status, missing) && take(library, "PQerrorMessage", f.error_message, missing) &&
             take(library, "PQfinish", f.finish, missing) && take(library, "PQexec", f.exec, missing) &&
             take(library, "PQexecParams", f.exec_params, missing) &&
             take(library, "PQsendQueryParams", f.send_query_params, missing) &&
             take(library, "PQsetSingleRowMode", f.set_single_row_mode, missing) &&
             take(library, "PQgetResult", f.get_result, missing) &&
             take(library, "PQresultStatus", f.result_status, missing) &&
             take(library, "PQntuples", f.ntuples, missing) && take(library, "PQgetvalue", f.get_value, missing) &&
             take(library, "PQgetisnull", f.get_is_null, missing) &&
             take(library, "PQcmdTuples", f.cmd_tuples, missing) && take(library, "PQclear", f.clear, missing) &&
             take(library, "PQputCopyData", f.put_copy_data, missing) &&
             take(library, "PQputCopyEnd", f.put_copy_end, missing) &&
             take(library, "PQconninfoParse", f.conninfo_parse, missing) &&
             take(library, "PQconninfoFree", f.conninfo_free, missing) &&
             take(library, "PQfreemem", f.free_memory, missing);
  if (!all)
    return text::failure<>{text::cause::failed, "the PostgreSQL client library is not the one expected: " +
                                                    std::string(library_name) + " has no " + missing};
  return f;
}

const text::result<client>& once() {
  static const text::result<client> l = load_once();
  return l;
}

}  // namespace

text::result<const client*> load() {
  const text::result<client>& l = once();
  if (!l) return l.fault();
  return &*l;
}

const client& loaded() {
  const text::result<client>& l = once();
  // A connection or a result exists only once the library has loaded.
  if (!l) std::abort();
  return *l;
}

}  // namespace postgres
