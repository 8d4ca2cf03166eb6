#pragma once
// Start-up of the events tests: the foundation start-up plus the classes of this group.
#include "tests/engine/scripting/api/ApiTestSupport.h"

namespace eventstest
{
void EnsureStarted();
} // namespace eventstest
