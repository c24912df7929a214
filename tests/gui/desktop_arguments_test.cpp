// The desktop program's command line: help and version end it, an unknown option or a
// bad value is refused with why, never taken as the project to load.

#include "desktop_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tavrel::gui::DesktopArguments;
using tavrel::gui::ParseDesktopArguments;

namespace {

using Action = DesktopArguments::Action;

// Feeds plain lists of words to ParseDesktopArguments and checks what it returns: the action, the
// refusal text, and the fields that options fill. The first test covers words that end the run or
// lose their meaning as options, the second the refusals, and the third one long command line that
// mixes both ways of giving a value.
TEST(DesktopArguments, HelpAndVersionEndItWhereverTheyStand) {
    // Help must win from the last place too, after a project and a complete option with its value,
    // as in p.qdx --db none -h.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--station-view", "--help"}, {"p.qdx", "--db", "none", "-h"}})
        EXPECT_EQ(ParseDesktopArguments(arguments).action, Action::Help) << arguments.back();
    EXPECT_EQ(ParseDesktopArguments({"--version"}).action, Action::Version);
    EXPECT_EQ(ParseDesktopArguments({"-V"}).action, Action::Version);
    // A value that looks like an option is the option's value, and a project after "--".
    EXPECT_EQ(ParseDesktopArguments({"--lot", "--help"}).rowOrigin.lot, "--help");
    const DesktopArguments afterEnd = ParseDesktopArguments({"--", "--help"});
    EXPECT_EQ(afterEnd.action, Action::Open);
    EXPECT_EQ(afterEnd.projects, std::vector<std::string>{"--help"});
}

TEST(DesktopArguments, RefusesWhatItDoesNotKnowOrCannotTake) {
    struct Case {
        std::vector<std::string> arguments;
        std::string refusal;
    };
    // Each expected refusal is a fragment of the message. An empty word and a missing word after
    // --station must read the same, and the last case refuses a pair of options, not a single
    // word.
    for (const Case& c : std::vector<Case>{
             {{"--bogus"}, "unknown option \"--bogus\""},
             {{"-x", "p.qdx"}, "unknown option \"-x\""},
             {{"--station-view=1"}, "unknown option"},
             {{"--simulate"}, "--simulate needs a number of programmers from 1 to 8"},
             {{"--simulate", "p.qdx"}, "not \"p.qdx\""},
             {{"--simulate", "9"}, "from 1 to 8"},
             {{"--simulate=0"}, "from 1 to 8"},
             {{"--station", ""}, "--station needs a name"},
             {{"--station"}, "--station needs a name"},
             {{"--record"}, "--record needs a file name"},
             {{"--serial-pool="}, "--serial-pool needs a pool's name"},
             {{"--db", "ftp://x"}, "--db: "},
             {{"--operator", "a\tb"}, "--operator \"a\tb\" "},
             {{"a.qdx", "b.qdx"}, "one project at a time, not 2"},
             {{"--serial-pool", "P", "--serial-state", "s"}, "give one keeper of the line's numbers"},
         }) {
        const DesktopArguments parsed = ParseDesktopArguments(c.arguments);
        EXPECT_EQ(parsed.action, Action::Refuse) << c.arguments.front();
        // find gives npos when the fragment is absent, so "not equal" means found.
        EXPECT_NE(parsed.refusal.find(c.refusal), std::string::npos) << parsed.refusal;
    }
}

TEST(DesktopArguments, TakesEveryOptionAsNextWordOrAfterEquals) {
    // A lone "-" counts as a project and not as an unknown option, while the closing "--" has
    // nothing after it and adds none, so projects ends up holding just "-".
    const DesktopArguments parsed =
        ParseDesktopArguments({"--simulate", "4", "--station-view", "--station=L1-S3", "--operator", "Wang",
                               "--lot=A17", "--record", "chips.csv", "--serial-state=next.sn", "--db", "none",
                               "-", "--"});
    EXPECT_EQ(parsed.action, Action::Open);
    EXPECT_EQ(parsed.simulatedProgrammers, 4);
    EXPECT_TRUE(parsed.showStation);
    EXPECT_EQ(parsed.rowOrigin.station, "L1-S3");
    EXPECT_EQ(parsed.rowOrigin.operatorName, "Wang");
    EXPECT_EQ(parsed.rowOrigin.lot, "A17");
    EXPECT_EQ(parsed.recordFiles.record, "chips.csv");
    EXPECT_EQ(parsed.recordFiles.serialState, "next.sn");
    EXPECT_EQ(parsed.recordFiles.database, "none");
    EXPECT_EQ(parsed.projects, std::vector<std::string>{"-"});
    // Parsed on its own, because beside the --serial-state above it would be refused.
    EXPECT_EQ(ParseDesktopArguments({"--serial-pool", "LINE-A"}).recordFiles.serialPool, "LINE-A");
}

}  // namespace
