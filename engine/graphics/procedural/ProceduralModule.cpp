#include "engine/graphics/procedural/ProceduralModule.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/graphics/procedural/ProceduralMaterial.h"
#include "engine/graphics/procedural/ProceduralTexture.h"
#include "engine/graphics/procedural/SubstanceArchive.h"
#include "engine/graphics/procedural/SubstanceSystem.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"

namespace proceduralmodule_detail
{
bool SystemExists()
{
    return GetSubstanceSystem() != nullptr;
}
bool SystemPending()
{
    SubstanceSystem* s = GetSubstanceSystem();
    return s != nullptr && s->IsProcessing();
}
void SystemUpdate(bool blocking)
{
    if (SubstanceSystem* s = GetSubstanceSystem())
        s->Update(blocking);
}
void SystemLoadStarted()
{
    if (SubstanceSystem* s = GetSubstanceSystem())
        s->CountStartedLoad();
}
void SystemWaitForAll()
{
    if (SubstanceSystem* s = GetSubstanceSystem())
        s->WaitForAll();
}
} // namespace proceduralmodule_detail

void RegisterProceduralClasses()
{
    namespace d = proceduralmodule_detail;
    RegisterSubstanceArchiveClass();
    RegisterProceduralMaterialClass();
    RegisterProceduralTextureClass();
    PreloadManagerHooks& hooks = GetPreloadManagerHooks();
    hooks.proceduralMaterialsExist = &d::SystemExists;
    hooks.proceduralMaterialsPending = &d::SystemPending;
    hooks.updateProceduralMaterials = &d::SystemUpdate;
    hooks.proceduralLoadStarted = &d::SystemLoadStarted;
    hooks.waitForProceduralMaterials = &d::SystemWaitForAll;
}

void RegisterProceduralMaterialsModule(ModuleCallbacks&)
{
    RegisterProceduralClasses();
}
