#pragma once
// The UI module's scripting class cache: the managed Canvas class and its static
// "SendWillRenderCanvases", looked up once by name and rebuilt with the other caches.
#include "engine/scripting/ScriptingTypes.h"

namespace UI
{
struct UIScriptingClasses
{
    ScriptingClassPtr canvas = nullptr;
    ScriptingMethodPtr sendWillRenderCanvases = nullptr;
};
// Built (and registered with the cache list) on first use.
const UIScriptingClasses& GetUIScriptingClasses();
void BuildUIScriptingClasses();
void CleanupUIScriptingClasses();

// Calls the managed will-render event when the method exists; an exception it raises is logged
// by the invocation and the frame goes on.
void SendWillRenderCanvases();
} // namespace UI
