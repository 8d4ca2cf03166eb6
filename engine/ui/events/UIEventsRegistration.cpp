#include "engine/ui/events/UIEventsRegistration.h"

#include "engine/ui/core/Graphic.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/events/EventDispatch.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/InputModules.h"
#include "engine/ui/events/Raycasters.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace uieventsregistration_detail
{
void RegisterAssembly(managed::Image& image)
{
    UIEvents::RegisterEventPayloadClasses(image);
    UIEvents::RegisterEventDispatchClasses(image);
    UIEvents::RegisterEventSystemClass(image);
    UIEvents::RegisterRaycasterClasses(image);
    UIEvents::RegisterInputModuleClasses(image);
}
} // namespace uieventsregistration_detail

namespace UIEvents
{
void RegisterUIEventsScripting()
{
    UICore::RegisterUICoreScripting();
    RegisterUIEventCalls();
    static bool queued = false;
    if (queued)
        return;
    queued = true;
    managed::AddAssemblyRegistration(UICore::kUIAssemblyName, &uieventsregistration_detail::RegisterAssembly);
}
} // namespace UIEvents
