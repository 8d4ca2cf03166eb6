#pragma once
// The draw-mesh entry of the scripting API: QuarnEngine.Graphics::Internal_DrawMeshMatrix and
// Internal_GetMaxDrawMeshInstanceCount (registered by RegisterGraphicsScriptingCalls).
#include <cstdint>

class ShaderPropertySheet;
namespace managed
{
class Object;
}

// What the entry reaches in the property-block class, which comes later: the native sheet of a
// managed block (null: the block is not attached).
struct DrawMeshBindingHooks
{
    ShaderPropertySheet* (*propertyBlockSheet)(managed::Object* block) = nullptr;
};
DrawMeshBindingHooks& GetDrawMeshBindingHooks();

void RegisterDrawMeshScriptingCalls();
