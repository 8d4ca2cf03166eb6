#pragma once
// One logged exception as crash reporting posts it: fourteen members filled from the session,
// the device, the build and the graphics device, with the message and the stack trace cut to
// their limits, the JSON text, and the two hashes that count repeats of the same error.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/String.h"

class JSONWriteTransfer;

namespace QuarnEngine { namespace Connect {
struct ErrorReportKey
{
    uint64_t messageHash = 0;
    uint64_t stackTraceHash = 0;
    friend bool operator==(const ErrorReportKey& l, const ErrorReportKey& r)
    {
        return l.messageHash == r.messageHash && l.stackTraceHash == r.stackTraceHash;
    }
    friend bool operator<(const ErrorReportKey& l, const ErrorReportKey& r)
    {
        return l.messageHash != r.messageHash ? l.messageHash < r.messageHash : l.stackTraceHash < r.stackTraceHash;
    }
};

// The largest length `length` bytes of `text` can be cut to without splitting a UTF-8
// sequence: `length` itself when the byte after it starts a sequence (or is ASCII).
size_t Utf8CutLength(const char* text, size_t size, size_t length);

class ErrorReportRecord
{
public:
    // A message of this many bytes or more is cut to kMessageKept.
    static constexpr size_t kMessageLimit = 256;
    static constexpr size_t kMessageKept = 255;
    static constexpr size_t kStackTraceKept = 65535;
    // Bytes of each text the key hashes cover.
    static constexpr size_t kMessageHashBytes = 255;
    static constexpr size_t kStackTraceHashBytes = 4096;

    ErrorReportRecord(const core::string& projectId, uint64_t sessionId, const core::string& message,
                      const core::string& stackTrace);

    // The fourteen members, in order, into the writer's current object.
    void WriteFields(JSONWriteTransfer& writer);
    // The record as one compact JSON object (invalid UTF-8 in the texts becomes U+FFFD).
    core::string ToJson();
    // The key of the texts as given to the constructor.
    static ErrorReportKey HashKey(const core::string& message, const core::string& stackTrace);

    core::string project_id;
    core::string deviceid;
    core::string clouduserid;
    core::string sdk_ver;
    uint32_t platformid = 0;
    uint64_t sessionid = 0;
    core::string message;
    core::string stack_trace;
    core::string version;
    core::string build_guid;
    core::string os;
    core::string cpu;
    core::string gfx;
    uint32_t counter = 0;
};
}} // namespace QuarnEngine::Connect
