#pragma once
// The scripting classes of billboards (QuarnEngine.BillboardAsset and QuarnEngine.BillboardRenderer,
// registered in "QuarnEngine.dll") and the renderer's internal calls.
#include "engine/scripting/api/ModuleClasses.h"

namespace QuarnEngine
{
class BillboardAsset : public Object
{
    MANAGED_OBJECT(BillboardAsset)
};

class BillboardRenderer : public Renderer
{
    MANAGED_OBJECT(BillboardRenderer)
};

// Registers the classes (once); the engine assembly's opening calls it.
void RegisterBillboardScriptingClasses();
} // namespace QuarnEngine

// Registers the internal calls and queues the classes for the engine assembly. Running it again
// is harmless.
void RegisterBillboardScriptingCalls();
