// What waits to be posted, what is held and why, and the last reply.
#include <cstdint>
#include <cstdio>
#include <string>

#include "journal/outbox.h"
#include "text/cells.h"
#include "tools/cbms/subcommands.h"

namespace tools::cbms {
namespace {

// An invoice pending longer than this is late by the department's rule of real time.
constexpr std::int64_t late_after = std::int64_t{24} * 3600;

// An age in its two largest units: "3 d 4 h", "2 h 5 min", "40 s".
std::string age_text(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds >= 86400) return std::to_string(seconds / 86400) + " d " + std::to_string(seconds % 86400 / 3600) + " h";
  if (seconds >= 3600) return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
  if (seconds >= 60) return std::to_string(seconds / 60) + " min";
  return std::to_string(seconds) + " s";
}

int status(const context& c) {
  journal::result<journal::db> d = journal::open_for_read(c.site);
  if (!d) {
    say(d.message);
    return exit_usage;
  }
  journal::result<journal::outbox_summary> s = journal::summarise_outbox(*d);
  if (!s) {
    say(s.message);
    return exit_usage;
  }
  std::string out = "pending " + std::to_string(s->pending) + ", held " + std::to_string(s->held) + ", done " +
                    std::to_string(s->done) + "\n";
  bool late = false;
  if (s->oldest_pending) {
    std::int64_t age = c.site.now() - *s->oldest_pending;
    late = age > late_after;
    out += "oldest pending: issued " + age_text(age) + " ago" + (late ? ", more than 24 h" : "") + "\n";
  }
  if (s->last_reply) out += "last reply: " + text::quoted(*s->last_reply, journal::max_reply) + "\n";
  for (const journal::outbox_entry& e : s->held_entries)
    out += "held: " + journal::entry_number(e.entry) + ": " + e.why + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return s->held > 0 || late ? exit_attention : exit_done;
}

}  // namespace

subcommand status_command(CLI::App& app) {
  auto* sub = app.add_subcommand("status", "The outbox's counts, its oldest pending, the last reply and what is held");
  return {sub, [](const context& c) { return status(c); }};
}

}  // namespace tools::cbms
