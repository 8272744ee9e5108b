#pragma once
// The request that posts an invoice or a credit note: where it goes and its JSON.
#include <string>

#include "ird/reply.h"
#include "journal/journal.h"
#include "tax/head.h"

namespace ird {

// The taxpayer's own CBMS login, sent in every body.
struct credentials {
  std::string user;
  std::string password;
};

struct request {
  endpoint to = endpoint::bill;
  std::string path;  // below cbms_url
  std::string json;
};

// e as its endpoint takes it, the credentials first; realtime is its isrealtime.
request request_of(const journal::register_entry& e, const tax::tax_head& tax, const credentials& who, bool realtime);

}  // namespace ird
