#include "engine/ui/canvas/CanvasScriptingCache.h"

#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"

namespace canvasscriptingcache_detail
{
UI::UIScriptingClasses g_Classes;
bool g_Built = false;
} // namespace canvasscriptingcache_detail

namespace UI
{
void BuildUIScriptingClasses()
{
    namespace d = canvasscriptingcache_detail;
    d::g_Classes.canvas = LookupCacheClass(false, "QuarnEngine.dll", "QuarnEngine", "Canvas");
    d::g_Classes.sendWillRenderCanvases =
        LookupCacheMethod(false, "QuarnEngine.dll", "QuarnEngine", "Canvas", "SendWillRenderCanvases");
    d::g_Built = true;
}

void CleanupUIScriptingClasses()
{
    namespace d = canvasscriptingcache_detail;
    d::g_Classes = UIScriptingClasses();
    d::g_Built = false;
}

const UIScriptingClasses& GetUIScriptingClasses()
{
    namespace d = canvasscriptingcache_detail;
    if (!d::g_Built)
    {
        RegisterScriptingClassCache(&BuildUIScriptingClasses, &CleanupUIScriptingClasses);
        BuildUIScriptingClasses();
    }
    return d::g_Classes;
}

void SendWillRenderCanvases()
{
    ScriptingMethodPtr method = GetUIScriptingClasses().sendWillRenderCanvases;
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    ScriptingExceptionPtr exception = nullptr;
    invocation.logException = true;
    invocation.Invoke(&exception, false);
}
} // namespace UI
