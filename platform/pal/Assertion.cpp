#include "platform/pal/Assertion.h"

#include "platform/pal/PalLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace pal
{
namespace assertion_detail
{
class LoggingAssertionHandler final : public AssertionHandler
{
public:
    void HandleFailure(const char* method, const char* file, int line, const char* description) override
    {
        Log(LogLevel::kError, "*** Assertion failure in %s, %s:%d: %s", method ? method : "?",
            file ? file : "<Unknown File>", line, description ? description : "");
    }
};

LoggingAssertionHandler g_LoggingHandler;
std::atomic<AssertionHandler*> g_Handler{&g_LoggingHandler};
} // namespace assertion_detail

AssertionHandler& GetAssertionHandler()
{
    return *assertion_detail::g_Handler.load();
}

void SetAssertionHandler(AssertionHandler* handler)
{
    assertion_detail::g_Handler.store(handler ? handler : &assertion_detail::g_LoggingHandler);
}

void ReportAssertionFailure(const char* method, const char* file, int line, const char* format, ...)
{
    char description[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(description, sizeof(description), format, args);
    va_end(args);
    GetAssertionHandler().HandleFailure(method, file ? file : "<Unknown File>", line, description);
}
} // namespace pal
