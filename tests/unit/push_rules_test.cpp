// The push's rules without a server: where each kind reads from, how a
// refused batch is searched row by row, and what mark a commit earns.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sync/push.h"
#include "text/calendar.h"
#include "text/zone.h"

namespace cafe_test {
namespace {

using journal::sync_kind;

// One batch as the journal read it, and what the central side made of it.
struct step {
  // The test makes these up and hands them straight to the chain calls, so a case may hold any
  // next, unfinished and through it likes without a journal behind it.
  journal::batch_end read;
  // Picks which call the step makes, after_refusal or after_commit; goes_again is compared only
  // when this is true.
  bool refused = false;
  // What the pass is then: a refusal that stands, the next batch's cursor and limit, the mark kept.
  bool goes_again = true;
  std::int64_t cursor = 0;
  std::size_t limit = 0;
  std::int64_t mark = 0;
};

// A batch that read up to next; through is next unless given.
journal::batch_end read(std::int64_t next, std::optional<std::int64_t> unfinished, bool more,
                        std::optional<std::int64_t> through = std::nullopt) {
  // through may lie past next: with a mark of 2, next 4 and through 6, the commit takes the mark
  // to 6.
  return {next, unfinished, more, through.value_or(next)};
}

// The steps run in order on one pass, so the cursor, limit and mark expected of a step build on
// the steps before it and it can't be moved or tried alone.
struct a_case {
  const char* what;
  sync_kind kind;
  std::int64_t mark;  // as sales.db kept it before
  std::vector<step> steps;
};

// A commit moves the mark to through, or to one below the first unfinished row, and never lowers
// it: unfinished 9 over a mark of 6 gives 8, but unfinished 3 leaves it at 6. Once a batch has had
// an unfinished row, later batches in the pass leave the mark alone.
TEST(push_rules_test, each_batch_moves_the_cursor_and_the_mark_as_the_rules_say) {
  const std::optional<std::int64_t> none;
  const a_case cases[] = {
      {"rows after the mark, in two batches",
       sync_kind::moves, 10,
       {{read(12, none, true), false, true, 12, 2, 12}, {read(13, none, false), false, true, 13, 2, 13}}},
      {"an unfinished row holds the mark below it, however far later batches read",
       sync_kind::moves, 0,
       {{read(2, 2, true), false, true, 2, 2, 1}, {read(4, none, false), false, true, 4, 2, 1}}},
      {"the first unfinished row counts, not a later batch's",
       sync_kind::closes, 0,
       {{read(2, 2, true), false, true, 2, 2, 1}, {read(4, 4, false), false, true, 4, 2, 1}}},
      {"a refused batch goes again a row at a time, then whole batches again",
       sync_kind::moves, 5,
       {{read(7, none, true), true, true, 5, 1, 5},
        {read(6, none, true), false, true, 6, 1, 6},
        {read(7, none, true), false, true, 7, 2, 7}}},
      {"a refused single row stands",
       sync_kind::moves, 5,
       {{read(7, none, true), true, true, 5, 1, 5}, {read(6, none, true), true, false, 5, 1, 5}}},
      {"bills are read from the first, since a bill sent may change and go again",
       sync_kind::bills, 6,
       {{read(3, none, false), false, true, 3, 2, 6}}},
      {"a bill sent before and open again keeps the mark where it was, never lower",
       sync_kind::bills, 6,
       {{read(8, 3, false), false, true, 8, 2, 6}}},
      {"bills not waiting after the last one read take the mark up to the journal's last",
       sync_kind::bills, 2,
       {{read(4, none, false, 6), false, true, 4, 2, 6}}},
      {"new bills past the mark move it up to the first one unfinished",
       sync_kind::bills, 6,
       {{read(9, 9, true), false, true, 9, 2, 8}, {read(10, none, false), false, true, 10, 2, 8}}},
  };
  for (const a_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A whole batch is two rows here, so one refusal is enough to come down to single rows.
    // Refused from cursor 5 up to 7, the pass takes one row to 6, still at limit 1, then one to 7,
    // where the refused batch ended, and only then is the limit 2 again.
    chain::pass p = chain::start_pass(c.kind, c.mark, 2);
    EXPECT_EQ(p.cursor, chain::read_from(c.kind, c.mark));
    EXPECT_EQ(p.limit, 2u);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("batch " + std::to_string(i + 1));
      const step& s = c.steps[i];
      if (s.refused) {
        // At a limit of 1 there is nothing smaller to try, so a second refusal gives false.
        EXPECT_EQ(chain::after_refusal(p, s.read), s.goes_again);
      } else {
        EXPECT_EQ(chain::after_commit(p, s.read), s.mark);
        EXPECT_EQ(p.more, s.read.more);
      }
      // Checked after a refusal too: the cursor and the mark must stay where they were, or the
      // refused rows would be passed over.
      EXPECT_EQ(p.cursor, s.cursor);
      EXPECT_EQ(p.limit, s.limit);
      EXPECT_EQ(p.mark, s.mark);
    }
  }
}

TEST(push_rules_test, only_bills_are_read_again_from_the_first) {
  // A kind added to pushed_kinds is held to this as well: it must start at its mark, 40, unless it
  // is bills, which start at 0.
  for (sync_kind kind : journal::pushed_kinds)
    EXPECT_EQ(chain::read_from(kind, 40), kind == sync_kind::bills ? 0 : 40) << journal::kind_text(kind);
}

TEST(push_rules_test, the_status_gives_the_last_push_by_the_shops_clock_in_its_calendar) {
  const text::zone utc = text::load_zone("UTC").value_or(text::zone{});
  const text::zone kathmandu = text::load_zone("Asia/Kathmandu").value_or(text::zone{});
  struct status_case {
    const char* what;
    // A reference, so the zones must outlive the table; both are locals declared before it.
    const text::zone& zone;
    text::calendar calendar;
    chain::kind_status status;
    const char* line;
  };
  // A status holds the kind, the last mark sent with its stamp, then the count waiting and for how
  // many seconds. The stamp is turned to the zone given, so 10:47:48 at +05:45 reads 05:02:48 in
  // UTC. An AD line ends in the offset, a BS line has none. Waiting 60 seconds adds no remark; one
  // second over late_seconds does.
  const status_case cases[] = {
      {"UTC, AD", utc, text::calendar::ad, {sync_kind::bills, {12, "2026-12-25T10:47:48+05:45"}, {3, 60}},
       "bills   last sent 12, 3 waiting, last push 2026-12-25T05:02:48+00:00\n"},
      {"the shop's zone, AD", kathmandu, text::calendar::ad, {sync_kind::moves, {40, "2026-12-25T05:02:48+00:00"}, {}},
       "moves   last sent 40, 0 waiting, last push 2026-12-25T10:47:48+05:45\n"},
      // Past the shop's midnight: the next BS day, whatever offset the push was stamped with.
      {"the shop's zone, BS", kathmandu, text::calendar::bs, {sync_kind::closes, {2, "2026-12-25T18:20:00+00:00"}, {}},
       "closes  last sent 2, 0 waiting, last push 2083-09-11 BS 00:05:00\n"},
      {"never pushed, a day late", kathmandu, text::calendar::bs,
       {sync_kind::credit_notes, {}, {1, chain::late_seconds + 1}},
       "credit_notes last sent 0, 1 waiting (for more than a day), last push never\n"},
  };
  for (const status_case& c : cases) EXPECT_EQ(chain::status_line(c.status, c.zone, c.calendar), c.line) << c.what;
}

}  // namespace
}  // namespace cafe_test
