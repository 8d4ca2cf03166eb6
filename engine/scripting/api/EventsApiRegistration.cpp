#include "engine/scripting/api/EventsApiRegistration.h"
#include "engine/scripting/api/Application.h"
#include "engine/scripting/api/Assert.h"
#include "engine/scripting/api/AttributeHelperEngine.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/EventCalls.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/NativeEventEntryPoints.h"
#include "engine/scripting/api/QuarnEvent.h"
#include <mutex>
#include "platform/managed/Class.h"

namespace QuarnEngine
{
void RegisterEventsApiClasses()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       RegisterEventCalls();
                       RegisterQuarnEvents();
                       managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
                       Assertions::RegisterAssertions(image);
                       RegisterApplication(image);
                       RegisterAttributeHelperEngine(image);
                       RegisterNativeEntryPoints(image);
                       RegisterNativeEventEntryPoints(image);
                       RegisterEngineRecords(image);
                   });
}
} // namespace QuarnEngine
