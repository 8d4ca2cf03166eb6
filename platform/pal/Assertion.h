#pragma once
// The assertion handler programming errors of the platform layer are reported through. The
// Linux handler logs the method, the source name (such as "Classes/Quarn/DisplayManager"), the
// line and the message and carries on; tests install a recording one
// (testing/RecordingAssertionHandler.h).

namespace pal
{
class AssertionHandler
{
public:
    virtual ~AssertionHandler() = default;
    // method: the reporting method's name; file: the source name ("<Unknown File>" when null).
    virtual void HandleFailure(const char* method, const char* file, int line, const char* description) = 0;
};

AssertionHandler& GetAssertionHandler();
// Null restores the logging handler. The caller keeps ownership.
void SetAssertionHandler(AssertionHandler* handler);

// Formats the description and hands it to the current handler.
void ReportAssertionFailure(const char* method, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
} // namespace pal
