#pragma once
// The client's log of a run of the sample (some 1,400 of its frames at the machine's pace: the
// start-up, the social stand-in's reports, the navigation walkers' laps, the network screen's
// requests, the screens the keys show), its lines counted by kind: where there is no sound card,
// one line says so and names the output used (no lines of ALSA's own); the plain-http notice once
// for the sample's one host; each social report on one line with its entries (no "(null)", no
// blank lines after the start-up); every walker's line time-stamped as the scripts' lines are;
// no type of the scripts' bindings left unregistered. The same run keeps the World screen's log
// quiet once started (LogRate.h). Read on the hidden screens' run (SampleNavPatrolTests.cpp),
// which starts on World and shows it past frame 520.
#include "tests/tools/sample/screens/LogRate.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace samplequietlog
{
struct Counts
{
    int alsa = 0, audio = 0, http = 0, nullField = 0, blankAfterStart = 0, scoreReports = 0, achievementReports = 0,
        rawDumpLines = 0, patrol = 0, patrolUnstamped = 0, unregistered = 0, lines = 0;
};

inline Counts Count(const std::string& log)
{
    Counts c;
    const std::regex stamped("^[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]+ \\[[0-9]+\\] ");
    std::vector<std::string> all;
    {
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
    }
    // A warning or an error is written as the engine's entry: its message, a line holding a
    // space, "(Filename: ... Line: N)" and an empty line. Those two are the entry's own, not blank
    // lines of a report (a slow machine's run logs such warnings: a video's audio outrunning
    // its frames).
    auto isTrailer = [&](size_t i) { return i < all.size() && all[i].rfind("(Filename: ", 0) == 0; };
    bool started = false;
    for (size_t i = 0; i < all.size(); ++i)
    {
        const std::string& line = all[i];
        ++c.lines;
        const bool isStamped = std::regex_search(line, stamped);
        started = started || isStamped;
        const bool entryBlank = (line == " " && isTrailer(i + 1)) || (line.empty() && i > 0 && isTrailer(i - 1));
        c.alsa += line.rfind("ALSA lib ", 0) == 0 ? 1 : 0;
        c.audio += line.rfind("Audio: ", 0) == 0 ? 1 : 0;
        c.http += line.find("You are using download over http") != std::string::npos ? 1 : 0;
        c.nullField += line.find("(null)") != std::string::npos ? 1 : 0;
        c.blankAfterStart += started && !entryBlank && line.find_first_not_of(" \t\r") == std::string::npos ? 1 : 0;
        c.scoreReports += line.rfind("GameCenter: scores loaded, ", 0) == 0 ? 1 : 0;
        c.achievementReports += line.rfind("GameCenter: achievements loaded, ", 0) == 0 ? 1 : 0;
        c.rawDumpLines += line.rfind("Nr ", 0) == 0 ? 1 : 0;
        if (line.find("NavPatrol: ") != std::string::npos)
        {
            ++c.patrol;
            c.patrolUnstamped += isStamped ? 0 : 1;
        }
        c.unregistered += line.find("is not registered, using the metatable of") != std::string::npos ? 1 : 0;
    }
    return c;
}

// The counts of a run's log `output`, and World's quiet stretch in it.
inline void ExpectLinesCountedByKind(const std::string& output)
{
    // The run reached what it counts: the social reports, the walkers' pauses, the requests.
    ASSERT_NE(output.find("SampleGameCenter: leaderboard High scores loaded true"), std::string::npos) << output;
    ASSERT_NE(output.find("Main: frame 900"), std::string::npos) << output;
    const Counts c = Count(output);
    EXPECT_EQ(c.alsa, 0) << output;
    EXPECT_EQ(c.audio, 1) << "one line of the sound output\n" << output;
    EXPECT_EQ(c.http, 1) << "the sample's requests all go to its one local host\n" << output;
    EXPECT_EQ(c.nullField, 0) << output;
    EXPECT_EQ(c.blankAfterStart, 0) << output;
    EXPECT_EQ(c.scoreReports, 1) << output;
    EXPECT_EQ(c.achievementReports, 1) << output;
    EXPECT_EQ(c.rawDumpLines, 0) << output;
    // On World the walkers' screen is hidden: each patrol logs its pause (they walk on Navigation).
    EXPECT_GE(c.patrol, 2) << "the walkers' pauses\n" << output;
    EXPECT_EQ(c.patrolUnstamped, 0) << output;
    EXPECT_EQ(c.unregistered, 0) << output;
    EXPECT_NE(output.find("GameCenter: scores loaded, 3: P1001 (no value); P1000 1200; P1002 (no value)"),
              std::string::npos)
        << output;
    // World, the screen it starts on, from frame 220 (start-up done) to 520: the row of
    // SampleScreenLog for World, read on this run (the first switch of screens and the sample's
    // first quality switch come after it).
    samplelograte::ExpectUnderFiveLinesASecond(output, 220, 520, "World");
}
} // namespace samplequietlog
