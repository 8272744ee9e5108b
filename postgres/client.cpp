#include "postgres/client.h"

#include <dlfcn.h>

#include <cstdlib>

namespace postgres {
namespace {

// The soname libpq's package installs; the one this program is built against.
constexpr const char* library_name = "libpq.so.5";

struct loading {
  client functions{};
  std::string error;  // empty once loaded
};

template <class F>
bool take(void* library, const char* name, F& out, std::string& error) {
  out = reinterpret_cast<F>(dlsym(library, name));
  if (out == nullptr && error.empty()) error = std::string(library_name) + " has no " + name;
  return out != nullptr;
}

loading load_once() {
  loading l;
  // Kept open for the process's life: its functions are used until the end.
  void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    l.error = "the PostgreSQL client library cannot be loaded: " + std::string(why ? why : library_name);
    return l;
  }
  client& f = l.functions;
  bool all = take(library, "PQconnectdbParams", f.connectdb_params, l.error) &&
             take(library, "PQstatus", f.status, l.error) && take(library, "PQerrorMessage", f.error_message, l.error) &&
             take(library, "PQfinish", f.finish, l.error) && take(library, "PQexec", f.exec, l.error) &&
             take(library, "PQexecParams", f.exec_params, l.error) &&
             take(library, "PQsendQueryParams", f.send_query_params, l.error) &&
             take(library, "PQsetSingleRowMode", f.set_single_row_mode, l.error) &&
             take(library, "PQgetResult", f.get_result, l.error) &&
             take(library, "PQresultStatus", f.result_status, l.error) &&
             take(library, "PQntuples", f.ntuples, l.error) && take(library, "PQgetvalue", f.get_value, l.error) &&
             take(library, "PQgetisnull", f.get_is_null, l.error) &&
             take(library, "PQcmdTuples", f.cmd_tuples, l.error) && take(library, "PQclear", f.clear, l.error) &&
             take(library, "PQputCopyData", f.put_copy_data, l.error) &&
             take(library, "PQputCopyEnd", f.put_copy_end, l.error) &&
             take(library, "PQconninfoParse", f.conninfo_parse, l.error) &&
             take(library, "PQconninfoFree", f.conninfo_free, l.error) &&
             take(library, "PQfreemem", f.free_memory, l.error);
  if (!all) l.error = "the PostgreSQL client library is not the one expected: " + l.error;
  return l;
}

const loading& once() {
  static const loading l = load_once();
  return l;
}

}  // namespace

text::result<const client*> load() {
  const loading& l = once();
  if (l.error.empty()) return &l.functions;
  return text::failure<>{text::cause::failed, l.error};
}

const client& loaded() {
  const loading& l = once();
  // A connection or a result exists only once the library has loaded.
  if (!l.error.empty()) std::abort();
  return l.functions;
}

}  // namespace postgres
