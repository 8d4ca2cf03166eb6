// The managed Canvas class's static will-render event. Listeners are combined into one chain
// that is swapped with a compare-and-swap, so adding from any thread never loses a listener.
#include <mutex>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "engine/ui/canvas/bindings/CanvasBindings.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"

namespace canvasevents_detail
{
std::mutex g_Lock;
managed::Ref<managed::Delegate> g_WillRender;

managed::Ref<managed::Delegate> Load()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    return g_WillRender;
}

bool CompareExchange(const managed::Ref<managed::Delegate>& expected, const managed::Ref<managed::Delegate>& value)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    if (g_WillRender.Get() != expected.Get())
        return false;
    g_WillRender = value;
    return true;
}

void AddWillRenderListener(managed::Delegate* listener)
{
    for (;;)
    {
        managed::Ref<managed::Delegate> current = Load();
        managed::Ref<managed::Delegate> combined =
            managed::Delegate::Combine(current, managed::Ref<managed::Delegate>(listener));
        if (CompareExchange(current, combined))
            return;
    }
}

void RemoveWillRenderListener(managed::Delegate* listener)
{
    for (;;)
    {
        managed::Ref<managed::Delegate> current = Load();
        managed::Ref<managed::Delegate> reduced =
            managed::Delegate::Remove(current, managed::Ref<managed::Delegate>(listener));
        if (CompareExchange(current, reduced))
            return;
    }
}

// Raises the event when it has listeners; an exception leaves through the caller (the engine's
// invocation catches and logs it).
void SendWillRenderCanvases()
{
    managed::Ref<managed::Delegate> listeners = Load();
    if (listeners)
        listeners->Call(nullptr);
}

void UpdateCanvasesNow()
{
    SendWillRenderCanvases();
}

void RegisterMembers(managed::Image& image)
{
    QuarnEngine::RegisterSpatialApiClasses();
    managed::Class* canvas = image.FindClass("QuarnEngine", "Canvas");
    if (canvas == nullptr)
        return;
    static bool added = false;
    if (added)
        return;
    added = true;
    managed::AddMethod(canvas, "AddWillRenderListener", &AddWillRenderListener);
    managed::AddMethod(canvas, "RemoveWillRenderListener", &RemoveWillRenderListener);
    managed::AddMethod(canvas, "SendWillRenderCanvases", &SendWillRenderCanvases, managed::kMethodPrivate);
    managed::AddMethod(canvas, "UpdateCanvasesNow", &UpdateCanvasesNow);
    managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&g_WillRender));
}
} // namespace canvasevents_detail

namespace UI
{
managed::Delegate* GetWillRenderCanvasesListeners()
{
    return canvasevents_detail::Load().Get();
}

void RegisterCanvasEventMembers()
{
    static bool queued = false;
    if (queued)
        return;
    queued = true;
    managed::AddAssemblyRegistration("QuarnEngine.dll", &canvasevents_detail::RegisterMembers);
}
} // namespace UI
