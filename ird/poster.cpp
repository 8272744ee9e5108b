/*
 * Sends one pending outbox entry and stores what came of it. post_next builds the request, posts
 * it and lets classify turn the reply into a verdict, which becomes the entry's state. The reply
 * passes through kept_reply before it is stored.
 */
#include "ird/poster.h"

#include "ird/schedule.h"
#include "text/zone.h"

namespace ird {
namespace {

// The reply as kept: the password never, should a server echo the body back.
std::string kept_reply(const reply& r, const std::string& password) {
  std::string kept = r.how == transport::answered || r.how == transport::too_large ? r.body : r.error;
  if (!password.empty())
    for (std::size_t at = kept.find(password); at != kept.npos; at = kept.find(password, at)) kept.replace(at, password.size(), "***");
  // Cut only after masking, since a cut through the password would leave a piece the search
  // misses.
  return kept.substr(0, journal::max_reply);
}

}  // namespace

journal::result<std::optional<posted>> post_next(const store::site& s, journal::db& d, client& http, const poster& p,
                                                 std::int64_t after, std::optional<std::int64_t> due_by) {
  journal::result<std::optional<journal::outbox_entry>> next = journal::next_pending(d, after, due_by);
  if (!next) return next.fault();
  if (!*next) return std::optional<posted>();
  posted out{std::move(**next), {}};
  const std::int64_t now = s.now();
  // An issue time that cannot be read counts as now, which makes the post real time.
  const bool real = realtime(text::instant_of(out.entry.issued).value_or(now), now);
  request req = request_of(out.entry.entry, p.tax, p.who, real);
  reply r = http.post(p.url + req.path, req.json);
  out.meaning = classify(req.to, r);
  journal::outbox_outcome o;
  o.state = out.meaning.what == verdict::done   ? journal::outbox_state::done
            : out.meaning.what == verdict::hold ? journal::outbox_state::held
                                                : journal::outbox_state::pending;
  const std::int64_t answered = s.now();
  o.at = journal::local_time(static_cast<std::time_t>(answered));
  o.reply = kept_reply(r, p.who.password);
  if (o.state == journal::outbox_state::held) o.why = out.meaning.why;
  // This try counts too: an entry with tries at 3 waits retry_wait(4), 40 s from the answer.
  o.due = journal::local_time(static_cast<std::time_t>(answered + retry_wait(out.entry.tries + 1)));
  o.realtime = real;
  // The post has gone out even when this fails; a bill then posted again and answered 101 is
  // classified as done.
  if (journal::result<> kept = journal::record_outcome(d, out.entry.id, o); !kept) return kept.fault();
  return std::optional<posted>(std::move(out));
}

}  // namespace ird
