#pragma once
// Installs a log sink that records the lines for the life of the object.
#include "platform/pal/PalLog.h"

#include <string>
#include <vector>

namespace pal
{
class RecordingLog
{
public:
    struct Line
    {
        LogLevel level;
        std::string message;
    };
    RecordingLog();
    ~RecordingLog();
    RecordingLog(const RecordingLog&) = delete;
    RecordingLog& operator=(const RecordingLog&) = delete;
    std::vector<Line> Lines() const;

private:
    static void Sink(LogLevel level, const char* message);
};
} // namespace pal
