#include "tools/sample/SampleParticleLanding.h"

#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleParticles.h"
#include "tools/sample/SamplePhysics2D.h"

namespace samplecontent
{
bool AddSampleParticleLanding(MadeObjects& level, SerializedFileWriter& writer)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kLandingObjectLocalID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kLandingTransformLocalID));
    ParticleSystem* system = static_cast<ParticleSystem*>(level.Make(&TypeStorage::ParticleSystem, kLandingSystemLocalID));
    if (go == nullptr || transform == nullptr || system == nullptr)
        return false;
    go->SetName(kSampleLandingObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    // On the 2D ground's top, under the falling box.
    transform->SetLocalPosition(Vector3f(kPhysics2DX, 0.0f, 0.0f));
    go->AddComponentInternal(system);

    ParticleSystemSettings& settings = system->GetSettings();
    settings.lengthInSec = 3.0f;
    settings.looping = true;
    settings.playOnAwake = true;
    settings.autoRandomSeed = false;
    settings.randomSeed = 20261219u;
    settings.moveWithTransform = 1; // the burst stays where the box landed
    ParticleSystemModules& modules = system->GetModules();
    modules.initial.startLifetime.Set(kMinMaxCurveConstant, 2.5f);
    modules.initial.startSpeed.Set(kMinMaxCurveTwoConstants, 4.0f);
    modules.initial.startSpeed.minScalar = 2.0f;
    modules.initial.startSize.Set(kMinMaxCurveConstant, 0.15f);
    modules.initial.startColor.Reset(kMinMaxGradientTwoColors);
    modules.initial.startColor.minColor = ColorRGBAf(0.3f, 0.8f, 1.0f, 1.0f);
    modules.initial.startColor.maxColor = ColorRGBAf(0.8f, 1.0f, 1.0f, 1.0f);
    modules.initial.gravityModifier.Set(kMinMaxCurveConstant, 1.0f);
    modules.initial.maxNumParticles = 120;
    modules.emission.rateOverTime.Set(kMinMaxCurveConstant, 0.0f);
    modules.emission.m_BurstCount = 0;
    // Upward in a wide cone: the script's emit parameters give the place, the shape the spread.
    modules.shape.type = 4;
    modules.shape.angle = 35.0f;
    modules.shape.m_Rotation = Vector3f(-90.0f, 0.0f, 0.0f);
    // They fall back onto the 2D ground and bounce, losing a third of their speed each time.
    CollisionModule& collision = modules.collision;
    collision.enabled = true;
    collision.type = 1;          // the physics world
    collision.collisionMode = 1; // 2D
    collision.quality = 0;
    collision.radiusScale = 1.0f;
    collision.m_Bounce.Set(kMinMaxCurveConstant, 0.65f);
    collision.m_Dampen.Set(kMinMaxCurveConstant, 0.1f);
    collision.minKillSpeed = 0.0f;
    collision.collisionMessages = false;

    writer.AddObject(kLandingObjectLocalID, *go);
    writer.AddObject(kLandingTransformLocalID, *transform);
    writer.AddObject(kLandingSystemLocalID, *system);
    if (Component* renderer = static_cast<Component*>(level.Make(&TypeStorage::ParticleSystemRenderer, kLandingRendererLocalID)))
    {
        go->AddComponentInternal(renderer);
        ParticleSystemRenderer* particles = static_cast<ParticleSystemRenderer*>(static_cast<Renderer*>(renderer));
        particles->SetMaterialCount(2);
        particles->SetMaterial(
            GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleParticlesFile, kSampleSparksMaterialLocalID), 0);
        writer.AddObject(kLandingRendererLocalID, *renderer);
    }
    return true;
}
} // namespace samplecontent
