#pragma once
// The internal calls of QuarnEngine.Renderer (besides the enabled flag, the first material and
// the probe query, registered with the mesh renderer's and the lighting module's calls) and of
// QuarnEngine.MaterialPropertyBlock, whose managed object keeps its native property sheet in
// its first field.
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class MaterialPropertyBlock : public managed::Object
{
    MANAGED_OBJECT(MaterialPropertyBlock)
public:
    // The native ShaderPropertySheet (one reference held), null before InitBlock and after
    // DestroyBlock.
    void* m_Ptr = nullptr;

protected:
    // Drops the sheet's reference, as DestroyBlock does.
    void Finalize() override;
};

// Makes the class record in "QuarnEngine.dll" (once).
void RegisterMaterialPropertyBlock();
} // namespace QuarnEngine

void RegisterRendererScriptingCalls();
