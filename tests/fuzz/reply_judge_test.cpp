// The fuzz targets judge every reply the plug-ins see by a reading of their
// own (fuzz/reply_judge.h), kept apart from the plug-ins' code. It must give
// the verdicts of the shared table of replies (tests/data/replies.tsv) on
// the area as the host places it, and the expectation of each command.
#include <gtest/gtest.h>

#include <string>

#include "replies_table.h"
#include "reply_judge.h"

namespace {

TEST(FuzzReplyJudge, EveryReplyOfTheTable) {
  for (const testing_support::ReplyRow& row : testing_support::ReplyTable()) {
    SCOPED_TRACE(row.Where());
    const fuzz::Awaits awaits = row.expect == "ok"       ? fuzz::Awaits::Ok
                                : row.expect == "prompt" ? fuzz::Awaits::Prompt
                                                         : fuzz::Awaits::Reference;
    EXPECT_EQ(fuzz::AwaitsOf(row.command), awaits);
    EXPECT_EQ(fuzz::Describe(fuzz::Judge(testing_support::PlacedReplyArea(row.reply), awaits)),
              row.verdict);
  }
}

}  // namespace
