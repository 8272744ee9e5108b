#pragma once
// libpq, loaded the first time the head office's PostgreSQL is needed: a
// command that never reaches it starts without it and without the many
// libraries it brings (TLS, Kerberos, LDAP), which took most of a report's
// start-up. Its header still gives the types.
#include <libpq-fe.h>

#include <string>

#include "text/result.h"

namespace postgres {

// The client library's functions this program calls.
struct client {
  decltype(&PQconnectdbParams) connectdb_params;
  decltype(&PQstatus) status;
  decltype(&PQerrorMessage) error_message;
  decltype(&PQfinish) finish;
  decltype(&PQexec) exec;
  decltype(&PQexecParams) exec_params;
  decltype(&PQsendQueryParams) send_query_params;
  decltype(&PQsetSingleRowMode) set_single_row_mode;
  decltype(&PQgetResult) get_result;
  decltype(&PQresultStatus) result_status;
  decltype(&PQntuples) ntuples;
  decltype(&PQgetvalue) get_value;
  decltype(&PQgetisnull) get_is_null;
  decltype(&PQcmdTuples) cmd_tuples;
  decltype(&PQclear) clear;
  decltype(&PQputCopyData) put_copy_data;
  decltype(&PQputCopyEnd) put_copy_end;
  decltype(&PQconninfoParse) conninfo_parse;
  decltype(&PQconninfoFree) conninfo_free;
  decltype(&PQfreemem) free_memory;
};

// The library, loaded at the first call and kept, or why it cannot be.
text::result<const client*> load();

// The library a successful load gave: for what holds a connection or a result of it.
const client& loaded();

}  // namespace postgres
