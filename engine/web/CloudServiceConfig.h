#pragma once
// The dispatch settings of a cloud service (the connect client fills them).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

namespace QuarnEngine { namespace CloudWebService {
struct CloudServiceConfig
{
    uint32_t defaultFormat = 1;
    uint32_t maxEventsPerRequest = 1;
    uint32_t expirySeconds = 2592000;
    uint32_t maxContinuousRequests = 20;
    uint32_t pauseSeconds = 60;
    core::string headerKey{"header"};
    core::string commonKey{"common"};
    core::string eventsKey{"events"};
    core::string eventsUrl;
    core::string lineEventsUrl;
    // Not brace-initialised: the label would become an element.
    dynamic_array<int32_t> retryIntervals = dynamic_array<int32_t>(kMemDynamicArray);
};
}} // namespace QuarnEngine::CloudWebService
