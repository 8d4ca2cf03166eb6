#include "engine/files/scenes/SceneCleanup.h"

#include <ctime>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/DelayedCallManager.h"
#include "engine/scripting/ScriptingRuntime.h"

namespace scenecleanup_detail
{
// Bits of the flags word: keep across scene loads (15) and persistent (20).
constexpr uint32_t kUnloadExemptBits = 0x108000u;

uint64_t MonotonicNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}
} // namespace scenecleanup_detail

SceneCleanupHooks& GetSceneCleanupHooks()
{
    static SceneCleanupHooks hooks;
    return hooks;
}

float UnloadSceneGameObjects()
{
    SceneCleanupHooks& hooks = GetSceneCleanupHooks();
    if (hooks.finishGraphicsWork != nullptr)
        hooks.finishGraphicsWork();
    const uint64_t start = scenecleanup_detail::MonotonicNanoseconds();

    dynamic_array<int32_t> ids(kMemTempAlloc);
    {
        ObjectArray all(kMemTempAlloc);
        FindObjectsOfType(TypeOf<GameObject>(), all, true);
        for (Object* o : all)
            if ((o->GetFlagsWord() & scenecleanup_detail::kUnloadExemptBits) == 0)
                ids.push_back(o->GetInstanceID());
    }
    for (int32_t id : ids)
    {
        Object* o = FindObjectInInstanceIDMap(id);
        if (o == nullptr || !o->Is<GameObject>())
            continue;
        Transform* t = static_cast<GameObject*>(o)->QueryTransform();
        if (t == nullptr || t->GetParent() == nullptr)
            DestroyObjectImmediate(o, true);
    }
    for (int32_t id : ids)
        if (Object* o = FindObjectInInstanceIDMap(id))
            DestroyObjectImmediate(o, true);

    if (RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr())
        manager->UnloadAllLoadedScenes();
    EngineCallbacks::Get()[kSceneUnloadedCallbacks].Invoke<>();

    const float ms = float(double(scenecleanup_detail::MonotonicNanoseconds() - start) * 1e-9 * 1000.0);
    LogStringMsg("UnloadTime: %f ms\n", ms);
    return ms;
}

void AfterSceneLoadCleanup()
{
    SceneCleanupHooks& hooks = GetSceneCleanupHooks();
    EngineCallbacks::Get()[kDidFinishSceneLoadCallbacks].Invoke<>();
    if (hooks.releaseUnusedTemporaryRenderTextures != nullptr)
        hooks.releaseUnusedTemporaryRenderTextures();
    if (hooks.releaseUnusedGraphicsResources != nullptr)
        hooks.releaseUnusedGraphicsResources();
    ClearLogOnceMessages();
    ScriptingGarbageCollect();
    if (hooks.updateCameraManager != nullptr)
        hooks.updateCameraManager();
    if (GameManager* physics = GetGameManager(kPhysicsManagerSlot))
        physics->PostLoad(kDefaultAwakeFromLoad);
    if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
        delayed->Update(16);
    if (hooks.reapplyQualityLevel != nullptr)
        hooks.reapplyQualityLevel();
}
