#pragma once
// The client's log lines in a stretch of its frames, on the log's own clock: a line's frame and
// time are its "HH:MM:SS.mmm [N]" stamp; a line without one (a warning's stack) counts with the
// line before it. Shared by the runs that read how quiet a shown screen keeps the log.
#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace samplelograte
{
struct Stretch
{
    long lines = 0;
    double first = -1; // the first counted line's time, in seconds
    double past = -1; // the time of the first line after the stretch (the run went past it)
    std::string counted;
};

// Calls `each(line, frame, seconds)` for every line of the log, with the frame and time of the
// last stamp at or before it. The stamp's frame goes round at 1000 (a stamp below the one before
// it): the frames passed on count on across it.
template <typename Each> void ForEachLine(const std::string& log, Each each)
{
    const std::regex stamp("^([0-9]+):([0-9]+):([0-9]+)\\.([0-9]+) \\[([0-9]+)\\] ");
    long frame = 0, previous = 0, rounds = 0;
    double seconds = 0;
    size_t at = 0;
    while (at < log.size())
    {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(at, end - at);
        std::smatch m;
        if (std::regex_search(line, m, stamp))
        {
            seconds = std::stol(m[1].str()) * 3600.0 + std::stol(m[2].str()) * 60.0 + std::stol(m[3].str()) +
                      std::stol(m[4].str()) / 1000.0;
            const long stamped = std::stol(m[5].str());
            rounds += stamped < previous ? 1 : 0;
            previous = stamped;
            frame = rounds * 1000 + stamped;
        }
        if (!each(line, frame, seconds))
            return;
        at = end + 1;
    }
}

// The frame of the first line holding `text` (-1 if none).
inline long FrameOf(const std::string& log, const std::string& text)
{
    long found = -1;
    ForEachLine(log, [&](const std::string& line, long frame, double) {
        if (line.find(text) == std::string::npos)
            return true;
        found = frame;
        return false;
    });
    return found;
}

// The lines stamped (or following a line stamped) with a frame in [from, to], and the time of the
// first line after them.
inline Stretch Count(const std::string& log, long from, long to)
{
    Stretch s;
    ForEachLine(log, [&](const std::string& line, long frame, double seconds) {
        if (frame > to)
        {
            s.past = seconds;
            return false;
        }
        if (frame >= from)
        {
            if (s.first < 0)
                s.first = seconds;
            ++s.lines;
            s.counted += line + "\n";
        }
        return true;
    });
    return s;
}

// From frame `from` to `to` (300 frames: some 5 s at the client's 60 a second, more when the
// machine is slower), fewer than 5 lines a second, over the time from the stretch's first line to
// the first line after it. `what` names the screen in a failure.
inline void ExpectUnderFiveLinesASecond(const std::string& log, long from, long to, const std::string& what)
{
    const Stretch s = Count(log, from, to);
    ASSERT_GE(s.first, 0.0) << what << ": no line from frame " << from << "\n" << log;
    ASSERT_GE(s.past, 0.0) << what << ": the run ended before frame " << to << "\n" << log;
    const double span = s.past - s.first;
    EXPECT_GT(span, 5.0) << what << "\n" << log;
    if (span > 0)
    {
        EXPECT_LT(double(s.lines) / span, 5.0) << what << ": " << s.lines << " lines in " << span << " s:\n" << s.counted;
    }
}
} // namespace samplelograte
