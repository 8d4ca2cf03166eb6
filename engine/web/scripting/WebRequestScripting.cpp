#include "engine/web/scripting/WebRequestScripting.h"

#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/web/scripting/ManagedWebRequest.h"
#include "engine/web/scripting/PlayerConnection.h"
#include "engine/web/scripting/WebDownload.h"
#include "engine/web/scripting/WebForm.h"
#include "engine/web/scripting/WebRequestBindings.h"

void RegisterWebRequestScriptingCalls()
{
    RegisterWebRequestBindings();
}

void RegisterWebRequestScriptingClasses()
{
    static const bool registered = [] {
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterWebForm();
        QuarnEngine::RegisterManagedWebRequest();
        QuarnEngine::RegisterWebDownload();
        QuarnEngine::RegisterPlayerConnection();
        return true;
    }();
    (void)registered;
}

void RegisterWebRequestScripting()
{
    RegisterWebRequestScriptingCalls();
    RegisterWebRequestScriptingClasses();
}

namespace webrequestscripting_detail
{
void RegisterAtStartUp(void*)
{
    RegisterWebRequestScriptingCalls();
    static bool queued = false;
    if (!queued)
    {
        queued = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll", [](managed::Image&) { RegisterWebRequestScriptingClasses(); });
    }
}
RegisterRuntimeInitializeAndCleanup g_WebRequestScriptingRegistration(RegisterAtStartUp, nullptr);
} // namespace webrequestscripting_detail
