#include "engine/cloth/ClothModule.h"

#include <mutex>
#include "engine/cloth/Cloth.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/graphics/skinning/SkinnedMeshRendererManager.h"
#include "engine/graphics/skinning/SkinningDispatch.h"
#include "engine/object/Object.h"
#include "engine/physics/PhysicsGlue.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/jobs/JobQueue.h"
#include "platform/physkit/PhysKitCloth.h"

namespace clothmodule_detail
{
ClothModule* g_Module = nullptr;
physx::PxScene* g_Scene = nullptr;
std::mutex* g_Lock = nullptr;
CompletionTask* g_Task = nullptr;
dynamic_array<SkinnedMeshRenderer*>* g_Renderers = nullptr;
JobFence g_Fence;
float g_SmoothedStep = 0.0f;
uint32_t g_Random[4] = {1u, 1812433254u, 1900727103u, 3690981084u};
ClothJobProbe g_Probe = nullptr;
void* g_ProbeData = nullptr;

Cloth* AsCloth(void* cloth)
{
    return static_cast<Cloth*>(cloth);
}

bool RenderingReady()
{
    return IsPlayerRenderingEnabled() && IsGfxDevice() && GetGfxDevice()->IsValidState();
}

void StartHook()
{
    if (RenderingReady())
        ClothModule::StartFrame();
}
void SyncHook()
{
    if (RenderingReady())
        ClothModule::SyncFrame();
}

// The frame's job: skin the cloth renderers (each hands its vertices to its cloth), step the
// scene once for every cloth, read every cloth back.
void FrameJob(void* userData)
{
    physx::PxScene* scene = static_cast<physx::PxScene*>(userData);
    if (g_Probe != nullptr)
        g_Probe(g_ProbeData);
    if (g_Renderers == nullptr || g_Renderers->empty())
        return;
    SkinClothRenderers(*g_Renderers);
    if (physx::PxGetNbCloths(*scene) == 0)
    {
        std::lock_guard<std::mutex> hold(*g_Lock);
        scene->release();
        if (g_Scene == scene)
            g_Scene = nullptr;
        return;
    }
    const TimeManager* time = GetTimeManagerPtr();
    if (IsPlayMode() && time != nullptr && time->GetDeltaTime() > 0.0f && g_SmoothedStep > 0.0f)
    {
        g_Task->prepare(scene);
        scene->simulate(g_SmoothedStep, g_Task, nullptr, 0, true);
        g_Task->removeReference();
        g_Task->wait();
    }
    scene->fetchResults(true);
    const physx::PxU32 count = physx::PxGetNbCloths(*scene);
    physx::PxCloth* stackList[249];
    dynamic_array<physx::PxCloth*> heapList(kMemTempAlloc);
    physx::PxCloth** list = stackList;
    if (count > 249)
    {
        heapList.resize_uninitialized(count);
        list = heapList.data();
    }
    const physx::PxU32 listed = physx::PxGetCloths(*scene, list, count);
    for (physx::PxU32 i = 0; i < listed; ++i)
        if (Cloth* cloth = static_cast<Cloth*>(list[i]->userData))
            cloth->ReadBackParticles();
}

// The renderer's entries.
void SkinningStarted(void* cloth, SkinnedMeshRenderer& renderer)
{
    if (g_Module != nullptr)
        g_Module->RefreshIfMeshChanged(cloth, renderer);
}
void PrePassDone(void* cloth, SkinnedMeshRenderer&)
{
    AsCloth(cloth)->CaptureSkinningRecord();
    if (g_Module != nullptr)
        g_Module->UpdateColliders(cloth);
}
void SetVertices(void* cloth, const void* positions, const void* normals, const void* tangents, int32_t stride,
                 int32_t vertexCount, bool initial)
{
    // A buffer of another vertex count than the cloth's mesh would be read past its end.
    if (g_Module == nullptr || uint32_t(vertexCount) != AsCloth(cloth)->GetMeshVertexCount())
        return;
    g_Module->SetSkinnedVertices(cloth, positions, normals, tangents, stride, initial);
}
bool WorldBounds(void* cloth, float outMin[3], float outMax[3])
{
    Vector3f mn, mx;
    if (!AsCloth(cloth)->GetWorldBounds(mn, mx))
        return false;
    for (int k = 0; k < 3; ++k)
    {
        outMin[k] = mn[k];
        outMax[k] = mx[k];
    }
    return true;
}
void RendererDestroyed(void*, SkinnedMeshRenderer&)
{
    if (g_Module != nullptr)
        g_Module->SyncSimulation();
}

void ModuleStart()
{
    g_Lock = new std::mutex();
    g_Task = QUARN_NEW(CompletionTask, kMemPhysics)();
    g_Module = QUARN_NEW(ClothModule, kMemPhysics)();
    SeedClothRandom(1);
    g_SmoothedStep = 0.0f;
    SetIClothModule(g_Module);
    // The physics start-up may have run already (class initialisation comes first): then it
    // found no cloth module to initialise.
    if (GetPhysicsSDK() != nullptr)
        g_Module->Initialize();
}
void ModuleLateStart() {}
void ModuleStop()
{
    // A module stops only after its jobs have finished: the frame job, and the kit tasks the
    // step handed out (one may still be releasing the completion task after waking its waiter).
    SyncFence(g_Fence);
    WaitForKitJobs();
    if (GetIClothModule() == g_Module)
        SetIClothModule(nullptr);
    if (PlayerLoopCallbacks[kClothUpdate] == &StartHook)
        PlayerLoopCallbacks[kClothUpdate] = nullptr;
    if (PlayerLoopCallbacks[kClothPostUpdate] == &SyncHook)
        PlayerLoopCallbacks[kClothPostUpdate] = nullptr;
    SkinnedClothHooks& hooks = GetSkinnedClothHooks();
    if (hooks.setVertices == &SetVertices)
        hooks = SkinnedClothHooks();
    if (GetSkinnedMeshModuleHooks().clothRendererDestroyed == &RendererDestroyed)
        GetSkinnedMeshModuleHooks().clothRendererDestroyed = nullptr;
    QUARN_DELETE(g_Renderers, kMemDynamicArray);
    g_Renderers = nullptr;
    QUARN_DELETE(g_Module, kMemPhysics);
    g_Module = nullptr;
    QUARN_DELETE(g_Task, kMemPhysics);
    g_Task = nullptr;
    delete g_Lock;
    g_Lock = nullptr;
}
} // namespace clothmodule_detail

ClothModule* GetClothModule()
{
    return clothmodule_detail::g_Module;
}
physx::PxScene* GetExistingClothScene()
{
    return clothmodule_detail::g_Scene;
}
float GetClothSmoothedTimeStep()
{
    return clothmodule_detail::g_SmoothedStep;
}

uint32_t DrawClothRandomWord()
{
    uint32_t* s = clothmodule_detail::g_Random;
    const uint32_t t = s[0] ^ (s[0] << 11);
    s[0] = s[1];
    s[1] = s[2];
    s[2] = s[3];
    s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
    return s[3];
}
float DrawClothRandomFloat()
{
    return float(DrawClothRandomWord() & 0x7FFFFFu) / 8388607.0f;
}
void SeedClothRandom(uint32_t seed)
{
    uint32_t* s = clothmodule_detail::g_Random;
    s[0] = seed;
    for (int i = 1; i < 4; ++i)
        s[i] = s[i - 1] * 1812433253u + 1u;
}

void LockClothModule()
{
    if (clothmodule_detail::g_Lock != nullptr)
        clothmodule_detail::g_Lock->lock();
}
void UnlockClothModule()
{
    if (clothmodule_detail::g_Lock != nullptr)
        clothmodule_detail::g_Lock->unlock();
}

void SetClothJobProbe(ClothJobProbe probe, void* userData)
{
    clothmodule_detail::g_Probe = probe;
    clothmodule_detail::g_ProbeData = userData;
}

void* ClothModule::GetClothScene()
{
    namespace d = clothmodule_detail;
    if (d::g_Scene != nullptr)
        return d::g_Scene;
    physx::PxPhysics* physics = GetPhysicsSDK();
    if (physics == nullptr)
        return nullptr;
    physx::PxSceneDesc desc;
    desc.cpuDispatcher = GetPhysxJobDispatcher();
    desc.filterShader = &physx::PxDefaultSimulationFilterShader;
    d::g_Scene = physics->createScene(desc);
    if (d::g_Scene != nullptr)
    {
        const PhysicsManager* manager = GetPhysicsManagerPtr();
        const Vector3f g = manager != nullptr ? manager->GetGravity() : Vector3f(0.0f, -9.81f, 0.0f);
        d::g_Scene->setGravity(physx::PxVec3(g.x, g.y, g.z));
    }
    return d::g_Scene;
}

void ClothModule::SetGravity(const Vector3f& gravity)
{
    if (clothmodule_detail::g_Scene != nullptr)
        clothmodule_detail::g_Scene->setGravity(physx::PxVec3(gravity.x, gravity.y, gravity.z));
}

void ClothModule::SetSkinnedVertices(void* cloth, const void* positions, const void* normals, const void*, int32_t stride,
                                     bool readBack)
{
    Cloth* c = clothmodule_detail::AsCloth(cloth);
    c->SetSkinnedVertices(positions, normals, stride);
    if (readBack)
        c->ReadBackParticles();
}

bool ClothModule::RefreshIfMeshChanged(void* cloth, SkinnedMeshRenderer& renderer)
{
    Cloth* c = clothmodule_detail::AsCloth(cloth);
    Mesh* mesh = renderer.GetSharedMesh();
    if (mesh != nullptr && mesh->GetInstanceID() == c->GetCachedMeshID() && mesh->GetVertexCount() == c->GetMeshVertexCount())
        return false;
    c->Initialize();
    return true;
}

void ClothModule::SyncSimulation()
{
    SyncFrame();
}

void ClothModule::UpdateColliders(void* cloth)
{
    clothmodule_detail::AsCloth(cloth)->UpdateCollisionSpheres();
}

void ClothModule::Initialize()
{
    namespace d = clothmodule_detail;
    if (physx::PxPhysics* physics = GetPhysicsSDK())
        physx::PxRegisterCloth(*physics);
    PlayerLoopCallbacks[kClothUpdate] = &d::StartHook;
    PlayerLoopCallbacks[kClothPostUpdate] = &d::SyncHook;
    SkinnedClothHooks& hooks = GetSkinnedClothHooks();
    hooks.skinningStarted = &d::SkinningStarted;
    hooks.prePassDone = &d::PrePassDone;
    hooks.setVertices = &d::SetVertices;
    hooks.worldBounds = &d::WorldBounds;
    GetSkinnedMeshModuleHooks().clothRendererDestroyed = &d::RendererDestroyed;
}

void ClothModule::ForgetScene()
{
    clothmodule_detail::g_Scene = nullptr;
}

void ClothModule::ReleaseScene()
{
    namespace d = clothmodule_detail;
    std::lock_guard<std::mutex> hold(*d::g_Lock);
    if (d::g_Scene == nullptr)
        return;
    d::g_Scene->fetchResults(false);
    d::g_Scene->release();
    d::g_Scene = nullptr;
}

void ClothModule::StartFrame()
{
    namespace d = clothmodule_detail;
    const TimeManager* time = GetTimeManagerPtr();
    const float dt = time != nullptr ? time->GetDeltaTime() : 0.0f;
    d::g_SmoothedStep = d::g_SmoothedStep == 0.0f ? dt : dt * 0.7f + d::g_SmoothedStep * 0.3f;
    if (d::g_Scene == nullptr)
        return;
    if (d::g_Renderers == nullptr)
        d::g_Renderers = QUARN_NEW(dynamic_array<SkinnedMeshRenderer*>, kMemDynamicArray)(kMemDynamicArray);
    d::g_Renderers->clear();
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->GatherClothRenderers(*d::g_Renderers);
    d::g_Fence.Clear();
    ScheduleJob(d::g_Fence, &d::FrameJob, d::g_Scene);
}

void ClothModule::SyncFrame()
{
    namespace d = clothmodule_detail;
    // The frame's job fills the renderer list: it is read only once the job is done.
    SyncFence(d::g_Fence);
    if (d::g_Renderers == nullptr || d::g_Renderers->empty())
    {
        d::g_Fence.Clear();
        return;
    }
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->UploadClothResults(*d::g_Renderers);
    d::g_Renderers->clear_dealloc();
}

void RegisterClothModule(ModuleCallbacks& callbacks)
{
    callbacks.initializeLate.Register(&clothmodule_detail::ModuleLateStart);
    callbacks.initialize.Register(&clothmodule_detail::ModuleStart);
    callbacks.cleanup.Register(&clothmodule_detail::ModuleStop);
}

static void RegisterClothClass(void*)
{
    Cloth::RegisterClass();
}
static RegisterRuntimeInitializeAndCleanup s_ClothClassRegistration(RegisterClothClass, nullptr);
