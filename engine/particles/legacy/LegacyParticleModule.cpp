// Registration of the legacy family's six classes and its module: the frame step in the
// player loop's legacy slot and after a loaded scene's integration, and the random streams
// reset with every scene load.
#include <new>
#include "engine/core/log/CallbackArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/particles/legacy/LegacyParticleRenderer.h"
#include "engine/particles/legacy/LegacyParticles.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"

namespace legacymodule_detail
{
template <class T>
Object* Produce(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) T(label);
}

void ReseedStreams()
{
    ResetLegacyParticleRandomStreams();
}

void OnMeshFilterChanged(void* receiver, int, MessageData&)
{
    static_cast<MeshParticleEmitter*>(receiver)->OnMeshChanged();
}

void InitializeMeshEmitterClass()
{
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::MeshParticleEmitter, Messages::kOnMeshFilterChanged,
                                                &OnMeshFilterChanged, Messages::kOnMeshFilterChanged.parameterType);
}

// The streams are seeded at start and again at every scene load.
void InitializeStreamClass()
{
    ResetLegacyParticleRandomStreams();
    CallbackArray& loaded = EngineCallbacks::Get().At(kSceneLoadedCallbacks);
    loaded.Unregister(&ReseedStreams);
    loaded.Register(&ReseedStreams);
}

void CleanupStreamClass()
{
    EngineCallbacks::Get().At(kSceneLoadedCallbacks).Unregister(&ReseedStreams);
}

void ModuleLateInitialize() {}

void ModuleInitialize()
{
    InitializeLegacyParticles();
}

void ModuleCleanup()
{
    CleanupLegacyParticles();
}
} // namespace legacymodule_detail

void InitializeLegacyParticles()
{
    PlayerLoopCallbacks[kLegacyParticleUpdate] = &UpdateAllLegacyParticles;
    // A freshly loaded scene gets one step of its own.
    CallbackArray& loaded = EngineCallbacks::Get().At(kSceneLoadedCallbacks);
    loaded.Unregister(&UpdateAllLegacyParticles);
    loaded.Register(&UpdateAllLegacyParticles);
}

void CleanupLegacyParticles()
{
    if (PlayerLoopCallbacks[kLegacyParticleUpdate] == &UpdateAllLegacyParticles)
        PlayerLoopCallbacks[kLegacyParticleUpdate] = nullptr;
    EngineCallbacks::Get().At(kSceneLoadedCallbacks).Unregister(&UpdateAllLegacyParticles);
}

void RegisterLegacyParticleClasses()
{
    namespace d = legacymodule_detail;
    ClassImplementation emitter;
    emitter.size = int32_t(sizeof(ParticleEmitter));
    emitter.initializeClass = &d::InitializeStreamClass;
    emitter.cleanupClass = &d::CleanupStreamClass;
    SetClassImplementation(TypeStorage::ParticleEmitter, emitter);

    ClassImplementation ellipsoid;
    ellipsoid.factory = &d::Produce<EllipsoidParticleEmitter>;
    ellipsoid.size = int32_t(sizeof(EllipsoidParticleEmitter));
    SetClassImplementation(TypeStorage::EllipsoidParticleEmitter, ellipsoid);

    ClassImplementation mesh;
    mesh.factory = &d::Produce<MeshParticleEmitter>;
    mesh.size = int32_t(sizeof(MeshParticleEmitter));
    mesh.initializeClass = &d::InitializeMeshEmitterClass;
    SetClassImplementation(TypeStorage::MeshParticleEmitter, mesh);

    ClassImplementation animator;
    animator.factory = &d::Produce<ParticleAnimator>;
    animator.size = int32_t(sizeof(ParticleAnimator));
    SetClassImplementation(TypeStorage::ParticleAnimator, animator);

    ClassImplementation collider;
    collider.factory = &d::Produce<WorldParticleCollider>;
    collider.size = int32_t(sizeof(WorldParticleCollider));
    SetClassImplementation(TypeStorage::WorldParticleCollider, collider);

    RegisterParticleRendererClass();
}

void RegisterLegacyParticlesModule(ModuleCallbacks& callbacks)
{
    namespace d = legacymodule_detail;
    RegisterLegacyParticleClasses();
    callbacks.initializeLate.Register(&d::ModuleLateInitialize);
    callbacks.initialize.Register(&d::ModuleInitialize);
    callbacks.cleanup.Register(&d::ModuleCleanup);
}
