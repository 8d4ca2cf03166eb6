#include "engine/terrain/bindings/TerrainBindings.h"

#include "engine/object/ClassTypes.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/terrain/DetailDatabase.h"
#include "engine/terrain/SplatDatabase.h"
#include "engine/terrain/Terrain.h"
#include "engine/terrain/TerrainData.h"
#include "engine/scripting/api/Behaviour.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace terrainbindings_detail
{
int32_t GetMaximumResolution()
{
    return kTerrainMaximumResolution;
}
int32_t GetMinimumDetailResolutionPerPatch()
{
    return kMinimumDetailResolutionPerPatch;
}
int32_t GetMaximumDetailResolutionPerPatch()
{
    return kMaximumDetailResolutionPerPatch;
}
int32_t GetMaximumDetailPatchCount()
{
    return kMaximumDetailPatchCount;
}
int32_t GetMinimumSplatResolution()
{
    return kMinimumSplatResolution;
}
int32_t GetMaximumSplatResolution()
{
    return kMaximumSplatResolution;
}

float GetAlphamapResolution(managed::Object* self)
{
    Object* native = self != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(self)) : nullptr;
    if (native == nullptr || !native->IsDerivedFrom(&TypeStorage::TerrainData))
        RaiseNullReferenceException();
    return float(static_cast<::TerrainData*>(native)->GetSplatDatabase().m_AlphamapResolution);
}

// The terrain component's terrain data as its managed object, or null when it does not resolve.
managed::Object* GetTerrainDataInternal(managed::Object* self)
{
    Object* native = self != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(self)) : nullptr;
    if (native == nullptr || !native->IsDerivedFrom(&TypeStorage::Terrain))
        RaiseNullReferenceException();
    ::TerrainData* data = static_cast<::Terrain*>(native)->GetTerrainData();
    return data != nullptr ? static_cast<managed::Object*>(GetScriptingWrapperForObject(data)) : nullptr;
}
} // namespace terrainbindings_detail

namespace QuarnEngine
{
void RegisterTerrainScriptingClasses()
{
    static const bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        managed::ClassBuilder<TerrainData>(*image, "QuarnEngine", "TerrainData").Parent(RegisterObjectClass());
        managed::ClassBuilder<Terrain>(*image, "QuarnEngine", "Terrain").Parent(RegisterBehaviourClass());
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine

void RegisterTerrainScriptingCalls()
{
    namespace d = terrainbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.TerrainData::Internal_GetMaximumResolution", &d::GetMaximumResolution);
    RegisterTypedInternalCall("QuarnEngine.TerrainData::Internal_GetMinimumDetailResolutionPerPatch",
                              &d::GetMinimumDetailResolutionPerPatch);
    RegisterTypedInternalCall("QuarnEngine.TerrainData::Internal_GetMaximumDetailResolutionPerPatch",
                              &d::GetMaximumDetailResolutionPerPatch);
    RegisterTypedInternalCall("QuarnEngine.TerrainData::Internal_GetMaximumDetailPatchCount",
                              &d::GetMaximumDetailPatchCount);
    RegisterTypedInternalCall("QuarnEngine.TerrainData::Internal_GetMinimumAlphamapResolution",
                              &d::GetMinimumSplatResolution);
    RegisterTypedInternalCall("QuarnEngine.TerrainData::Internal_GetMaximumAlphamapResolution",
                              &d::GetMaximumSplatResolution);
    RegisterTypedInternalCall("QuarnEngine.TerrainData::Internal_GetMinimumBaseMapResolution",
                              &d::GetMinimumSplatResolution);
    RegisterTypedInternalCall("QuarnEngine.TerrainData::Internal_GetMaximumBaseMapResolution",
                              &d::GetMaximumSplatResolution);
    RegisterTypedInternalCall("QuarnEngine.TerrainData::GetAlphamapResolutionInternal", &d::GetAlphamapResolution);
    RegisterTypedInternalCall("QuarnEngine.Terrain::GetTerrainDataInternal", &d::GetTerrainDataInternal);
    static bool queued = false;
    if (!queued)
    {
        queued = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll",
                                         [](managed::Image&) { QuarnEngine::RegisterTerrainScriptingClasses(); });
    }
}
