#include "tools/sample/SampleParticles.h"

#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleSystem.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/GameNames.h"
#include "tools/sample/SampleContent.h"

namespace samplecontent
{
bool AddSampleParticles(MadeObjects& level, SerializedFileWriter& writer)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kSparksObjectLocalID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kSparksTransformLocalID));
    ParticleSystem* system = static_cast<ParticleSystem*>(level.Make(&TypeStorage::ParticleSystem, kSparksSystemLocalID));
    if (go == nullptr || transform == nullptr || system == nullptr)
        return false;
    go->SetName(gamenames::kSampleSparksObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    transform->SetLocalPosition(Vector3f(-3.0f, 1.0f, -7.0f));
    go->AddComponentInternal(system);

    ParticleSystemSettings& settings = system->GetSettings();
    settings.lengthInSec = 2.0f;
    settings.looping = true;
    settings.playOnAwake = true;
    settings.autoRandomSeed = false;
    settings.randomSeed = 20261218u;
    ParticleSystemModules& modules = system->GetModules();
    modules.initial.startLifetime.Set(kMinMaxCurveTwoConstants, 1.5f);
    modules.initial.startLifetime.minScalar = 0.75f;
    modules.initial.startSpeed.Set(kMinMaxCurveConstant, 2.0f);
    modules.initial.startSize.Set(kMinMaxCurveConstant, 0.2f);
    modules.initial.startColor.Reset(kMinMaxGradientTwoColors);
    modules.initial.startColor.minColor = ColorRGBAf(1.0f, 0.55f, 0.1f, 1.0f);
    modules.initial.startColor.maxColor = ColorRGBAf(1.0f, 0.9f, 0.4f, 1.0f);
    modules.initial.maxNumParticles = 200;
    modules.emission.rateOverTime.Set(kMinMaxCurveConstant, 20.0f);
    modules.emission.m_BurstCount = 1;
    modules.emission.m_Bursts[0].time = 0.5f;
    modules.emission.m_Bursts[0].minCount = 10;
    modules.emission.m_Bursts[0].maxCount = 15;
    modules.emission.m_Bursts[0].cycleCount = 1;
    modules.shape.type = 4; // a cone
    modules.shape.angle = 20.0f;
    modules.size.enabled = true; // shrinking along the ramp

    writer.AddObject(kSparksObjectLocalID, *go);
    writer.AddObject(kSparksTransformLocalID, *transform);
    writer.AddObject(kSparksSystemLocalID, *system);
    if (Component* renderer = static_cast<Component*>(
            level.Make(&TypeStorage::ParticleSystemRenderer, kSparksRendererLocalID)))
    {
        go->AddComponentInternal(renderer);
        writer.AddObject(kSparksRendererLocalID, *renderer);
    }
    return true;
}
} // namespace samplecontent
