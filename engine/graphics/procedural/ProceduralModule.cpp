#include "engine/graphics/procedural/ProceduralModule.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/graphics/procedural/ProceduralMaterial.h"
#include "engine/graphics/procedural/ProceduralTexture.h"
#include "engine/graphics/procedural/SubstanceArchive.h"
#include "engine/graphics/procedural/SubstanceSystem.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/startup/CoreFrameSteps.h"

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
// The core step of player-loop slot 83: once a frame, without blocking.
void FrameUpdate()
{
    if (SubstanceSystem* s = GetSubstanceSystem())
        s->Update(false);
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

// The classes must be registered before the program numbers its classes, which happens before
// the module list runs: a runtime initialiser does it (as for the cloth class).
void RegisterAtStartup(void*)
{
    RegisterProceduralClasses();
}
RegisterRuntimeInitializeAndCleanup g_ProceduralRegistration(RegisterAtStartup, nullptr);
} // namespace proceduralmodule_detail

void RegisterProceduralClasses()
{
    namespace d = proceduralmodule_detail;
    RegisterSubstanceArchiveClass();
    RegisterProceduralMaterialClass();
    RegisterProceduralTextureClass();
    InstallProceduralMaterialBehaviours();
    PreloadManagerHooks& hooks = GetPreloadManagerHooks();
    hooks.proceduralMaterialsExist = &d::SystemExists;
    hooks.proceduralMaterialsPending = &d::SystemPending;
    hooks.updateProceduralMaterials = &d::SystemUpdate;
    hooks.proceduralLoadStarted = &d::SystemLoadStarted;
    hooks.waitForProceduralMaterials = &d::SystemWaitForAll;
    CoreFrameHooks frame = GetCoreFrameHooks();
    frame.updateProceduralMaterials = &d::FrameUpdate;
    SetCoreFrameHooks(frame);
}

void RegisterProceduralMaterialsModule(ModuleCallbacks&)
{
    RegisterProceduralClasses();
}
