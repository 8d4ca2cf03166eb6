#include "tests/engine/scripting/api/events/EventsTestSupport.h"
#include "engine/scripting/api/EventsApiRegistration.h"

namespace eventstest
{
void EnsureStarted()
{
    static bool started = []
    {
        apitest::EnsureApiStarted();
        QuarnEngine::RegisterEventsApiClasses();
        return true;
    }();
    (void)started;
}
} // namespace eventstest
