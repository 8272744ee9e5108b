#pragma once
// One post of the outbox's next invoice or credit note: read with no
// transaction open, posted, and its outcome recorded in a short transaction,
// so that no counter waits on the network.
#include <cstdint>
#include <optional>
#include <string>

#include "ird/body.h"
#include "ird/http.h"
#include "journal/outbox.h"
#include "store/site.h"

namespace ird {

struct poster {
  std::string url;  // cbms_url, without a closing slash
  credentials who;
  tax::tax_head tax;
};

struct posted {
  journal::outbox_entry entry;
  outcome meaning;
};

// Posts the first pending entry after after (with due_by, only one due by
// then) and records what came of it; nothing when none is left.
journal::result<std::optional<posted>> post_next(const store::site& s, journal::db& d, client& http, const poster& p,
                                                 std::int64_t after, std::optional<std::int64_t> due_by);

}  // namespace ird
