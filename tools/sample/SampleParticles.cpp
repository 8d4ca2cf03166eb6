#include "tools/sample/SampleParticles.h"

#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/legacy/LegacyParticleRenderer.h"
#include "engine/particles/legacy/LegacyParticles.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "tools/content/SerializedFileWriter.h"
#include "game/GameNames.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleShaders.h"

namespace sampleparticles_detail
{
std::string Join(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}
} // namespace sampleparticles_detail

namespace samplecontent
{
uint8_t SampleSoftDotTexel(int32_t x, int32_t y)
{
    // Texel rows run upwards: the top row of cells (frames 0 and 1) is y 16 to 31.
    const int32_t column = (x & 31) / 16, row = 1 - (y & 31) / 16;
    const float scale = 1.0f - 0.2f * float(row * 2 + column);
    const float dx = (float(x & 15) - 7.5f) / (7.5f * scale);
    const float dy = (float(y & 15) - 7.5f) / (7.5f * scale);
    const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
    const float falloff = (1.0f - r) * (1.0f - r);
    return uint8_t(255.0f * falloff + 0.5f);
}

bool WriteSampleParticleAssets(const std::string& dataFolder)
{
    namespace d = sampleparticles_detail;
    if (!FastPropertyName::IsInitialized())
        return false;
    PersistentManager& pm = GetPersistentManager();
    const int32_t textureID = pm.GetInstanceIDFromPathAndLocalID(kSampleParticlesFile, kSampleSoftDotTextureLocalID);
    const int32_t materialID = pm.GetInstanceIDFromPathAndLocalID(kSampleParticlesFile, kSampleSparksMaterialLocalID);
    const int32_t shaderID = pm.GetInstanceIDFromPathAndLocalID(kSampleShadersFile, kSampleParticleShaderLocalID);
    Object* texObject = Object::Produce(&TypeStorage::Texture2D, textureID, kMemBaseObject, 0);
    Object* matObject = Object::Produce(&TypeStorage::Material, materialID, kMemBaseObject, kCreateObjectDefault);
    bool ok = texObject != nullptr && matObject != nullptr;
    if (ok)
    {
        Texture2D* texture = static_cast<Texture2D*>(texObject);
        texture->Reset();
        texture->SetName("SoftDot");
        const int32_t size = 32;
        ok = texture->InitTexture(size, size, kTexFormatRGBA32, 0, 1, -1, 0);
        if (ok)
        {
            uint8_t* pixels = texture->GetImageData()->pixels;
            for (int32_t y = 0; y < size; ++y)
                for (int32_t x = 0; x < size; ++x)
                {
                    uint8_t* texel = pixels + (size_t(y) * size + size_t(x)) * 4;
                    texel[0] = texel[1] = texel[2] = texel[3] = SampleSoftDotTexel(x, y);
                }
            texture->GetSettingsForWrite().m_WrapU = 1;
            texture->GetSettingsForWrite().m_WrapV = 1;
        }
        Material* material = static_cast<Material*>(matObject);
        material->SetName("Sample Sparks");
        QuarnTexEnv env;
        env.m_Texture = PPtr<Texture>(textureID);
        material->GetSavedProperties().InsertTexEnv(FastPropertyName::FromName("_MainTex"), env);
        // The shader lives in the shaders file: the reference becomes an external of this one.
        material->SetShaderReference(shaderID);
    }
    if (ok)
    {
        SerializedFileWriter writer;
        writer.SetStreamPathName(kSampleParticlesFile);
        writer.AddObject(kSampleSoftDotTextureLocalID, *texObject);
        writer.AddObject(kSampleSparksMaterialLocalID, *matObject);
        ok = writer.WriteToFile(d::Join(dataFolder, kSampleParticlesFile).c_str());
    }
    if (!ok)
        WriteLogEntry("The sample particles' texture and material cannot be written", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
    if (matObject != nullptr)
        DeleteObject(matObject);
    if (texObject != nullptr)
        DeleteObject(texObject);
    pm.UnloadStream(kSampleParticlesFile);
    return ok;
}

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
    // Sparks swirl in a slow three-dimensional turbulence, sink under a small force, drift
    // sideways over their life and are held below a top speed.
    modules.noise.enabled = true;
    // The scene's wind zones blow the sparks downwind.
    modules.externalForces.enabled = true;
    modules.externalForces.multiplier = 0.6f;
    modules.noise.strength.Set(kMinMaxCurveConstant, 0.8f);
    modules.noise.frequency = 0.7f;
    modules.noise.octaves = 2;
    modules.noise.scrollSpeed.Set(kMinMaxCurveConstant, 0.3f);
    modules.force.enabled = true;
    modules.force.y.Set(kMinMaxCurveConstant, -1.2f);
    modules.velocity.enabled = true;
    modules.velocity.x.Set(kMinMaxCurveCurve, 0.6f);
    modules.velocity.y.Set(kMinMaxCurveCurve, 0.0f);
    modules.velocity.z.Set(kMinMaxCurveCurve, 0.0f);
    modules.clampVelocity.enabled = true;
    modules.clampVelocity.magnitude.Set(kMinMaxCurveConstant, 3.0f);
    modules.clampVelocity.dampen = 0.25f;

    // Sparks that sink to the floor bounce off the scene's colliders (world collision in 3D,
    // every spark queried every step).
    modules.collision.enabled = true;
    modules.collision.type = 1;
    modules.collision.collisionMode = 0;
    modules.collision.quality = 0;
    modules.collision.radiusScale = 0.5f;
    modules.collision.m_Bounce.Set(kMinMaxCurveConstant, 0.5f);
    modules.collision.m_EnergyLossOnCollision.Set(kMinMaxCurveConstant, 0.1f);

    // The dots shrink over the spark's life through the sheet's four frames.
    modules.uv.enabled = true;
    modules.uv.tilesX = modules.uv.tilesY = 2;

    // Embers: a child system that only the sparks' deaths feed, three small fading dots each. It
    // is made first: the sparks' sub-emitter list names it, and objects are written in local
    // identifier order.
    GameObject* embersObject = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kEmbersObjectLocalID));
    Transform* embersTransform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kEmbersTransformLocalID));
    ParticleSystem* embers = static_cast<ParticleSystem*>(level.Make(&TypeStorage::ParticleSystem, kEmbersSystemLocalID));
    const bool withEmbers = embersObject != nullptr && embersTransform != nullptr && embers != nullptr;
    if (withEmbers)
    {
        embersObject->SetName(gamenames::kSampleEmbersObjectName);
        embersObject->SetSelfActive(true);
        embersObject->AddComponentInternal(embersTransform);
        embersTransform->SetParent(transform, LocalValuesStay);
        embersObject->AddComponentInternal(embers);
        ParticleSystemSettings& es = embers->GetSettings();
        es.lengthInSec = 1.0f;
        es.looping = true;
        es.playOnAwake = true;
        es.autoRandomSeed = false;
        es.randomSeed = 20261219u;
        es.moveWithTransform = 1; // embers stay where their spark died
        ParticleSystemModules& em = embers->GetModules();
        em.initial.startLifetime.Set(kMinMaxCurveConstant, 0.5f);
        em.initial.startSpeed.Set(kMinMaxCurveConstant, 1.2f);
        em.initial.startSize.Set(kMinMaxCurveConstant, 0.07f);
        em.initial.maxNumParticles = 300;
        em.emission.rateOverTime.Set(kMinMaxCurveConstant, 0.0f);
        em.emission.m_BurstCount = 1;
        em.emission.m_Bursts[0].time = 0.0f;
        em.emission.m_Bursts[0].minCount = 3;
        em.emission.m_Bursts[0].maxCount = 3;
        em.emission.m_Bursts[0].cycleCount = 1;
        em.shape.type = 0; // a sphere
        em.shape.radius.value = 0.05f;
        em.size.enabled = true;
        // The sparks' deaths feed the embers, which take their colour.
        modules.sub.enabled = true;
        SubEmitterData death;
        death.emitter.instanceID = embers->GetInstanceID();
        death.type = 2;
        death.properties = 1;
        modules.sub.subEmitters.push_back(death);
    }

    writer.AddObject(kSparksObjectLocalID, *go);
    writer.AddObject(kSparksTransformLocalID, *transform);
    writer.AddObject(kSparksSystemLocalID, *system);
    const int32_t materialID =
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleParticlesFile, kSampleSparksMaterialLocalID);
    // Drawn with the soft dot, added onto the scene; slot 1 (trails) stays empty.
    auto addRenderer = [&](GameObject& owner, long long localID) {
        if (Component* renderer = static_cast<Component*>(level.Make(&TypeStorage::ParticleSystemRenderer, localID)))
        {
            owner.AddComponentInternal(renderer);
            ParticleSystemRenderer* particles = static_cast<ParticleSystemRenderer*>(static_cast<Renderer*>(renderer));
            particles->SetMaterialCount(2);
            particles->SetMaterial(materialID, 0);
            writer.AddObject(localID, *renderer);
        }
    };
    addRenderer(*go, kSparksRendererLocalID);
    if (withEmbers)
    {
        writer.AddObject(kEmbersObjectLocalID, *embersObject);
        writer.AddObject(kEmbersTransformLocalID, *embersTransform);
        writer.AddObject(kEmbersSystemLocalID, *embers);
        addRenderer(*embersObject, kEmbersRendererLocalID);
    }
    // Tumbling cubes: mesh particles, each a small copy of the sample cube turning as it rises.
    GameObject* cubesObject = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kCubesObjectLocalID));
    Transform* cubesTransform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kCubesTransformLocalID));
    ParticleSystem* cubes = static_cast<ParticleSystem*>(level.Make(&TypeStorage::ParticleSystem, kCubesSystemLocalID));
    if (cubesObject != nullptr && cubesTransform != nullptr && cubes != nullptr)
    {
        cubesObject->SetName(gamenames::kSampleCubesObjectName);
        cubesObject->SetSelfActive(true);
        cubesObject->AddComponentInternal(cubesTransform);
        cubesTransform->SetLocalPosition(Vector3f(-1.5f, 0.5f, -7.0f));
        cubesObject->AddComponentInternal(cubes);
        ParticleSystemSettings& cs = cubes->GetSettings();
        cs.lengthInSec = 4.0f;
        cs.looping = true;
        cs.playOnAwake = true;
        cs.autoRandomSeed = false;
        cs.randomSeed = 20261220u;
        ParticleSystemModules& cm = cubes->GetModules();
        cm.initial.startLifetime.Set(kMinMaxCurveConstant, 3.0f);
        cm.initial.startSpeed.Set(kMinMaxCurveConstant, 0.6f);
        cm.initial.startSize.Set(kMinMaxCurveConstant, 0.2f);
        cm.initial.startRotation.Set(kMinMaxCurveConstant, 0.6f);
        cm.initial.maxNumParticles = 40;
        cm.emission.rateOverTime.Set(kMinMaxCurveConstant, 3.0f);
        cm.shape.type = 0;
        cm.shape.radius.value = 0.3f;
        writer.AddObject(kCubesObjectLocalID, *cubesObject);
        writer.AddObject(kCubesTransformLocalID, *cubesTransform);
        writer.AddObject(kCubesSystemLocalID, *cubes);
        if (Component* renderer = static_cast<Component*>(level.Make(&TypeStorage::ParticleSystemRenderer, kCubesRendererLocalID)))
        {
            cubesObject->AddComponentInternal(renderer);
            ParticleSystemRenderer* particles = static_cast<ParticleSystemRenderer*>(static_cast<Renderer*>(renderer));
            particles->SetMaterialCount(1);
            particles->SetMaterial(materialID, 0);
            particles->GetSettings().m_RenderMode = kParticleRenderMesh;
            particles->GetSettings().m_RenderAlignment = kParticleAlignWorld;
            particles->SetMeshID(0, GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleMeshesFile,
                                                                                          kSampleCubeMeshLocalID));
            writer.AddObject(kCubesRendererLocalID, *renderer);
        }
    }
    return true;
}

bool AddSampleTrailsAndLegacyParticles(MadeObjects& level, SerializedFileWriter& writer)
{
    const int32_t materialID =
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleParticlesFile, kSampleSparksMaterialLocalID);
    // The comet: a few slow particles circling out of a small sphere, each dragging a ribbon.
    GameObject* comet = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kCometObjectLocalID));
    Transform* cometTransform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kCometTransformLocalID));
    ParticleSystem* system = static_cast<ParticleSystem*>(level.Make(&TypeStorage::ParticleSystem, kCometSystemLocalID));
    if (comet == nullptr || cometTransform == nullptr || system == nullptr)
        return false;
    comet->SetName(gamenames::kSampleCometObjectName);
    comet->SetSelfActive(true);
    comet->AddComponentInternal(cometTransform);
    cometTransform->SetLocalPosition(Vector3f(1.5f, 1.2f, -7.0f));
    comet->AddComponentInternal(system);
    ParticleSystemSettings& settings = system->GetSettings();
    settings.lengthInSec = 3.0f;
    settings.looping = true;
    settings.playOnAwake = true;
    settings.autoRandomSeed = false;
    settings.randomSeed = 20261221u;
    settings.moveWithTransform = 1; // trails stay where their particle passed
    ParticleSystemModules& modules = system->GetModules();
    modules.initial.startLifetime.Set(kMinMaxCurveConstant, 2.0f);
    modules.initial.startSpeed.Set(kMinMaxCurveConstant, 1.0f);
    modules.initial.startSize.Set(kMinMaxCurveConstant, 0.15f);
    modules.initial.startColor.Reset(kMinMaxGradientColor);
    modules.initial.startColor.maxColor = ColorRGBAf(0.4f, 0.8f, 1.0f, 1.0f);
    modules.initial.maxNumParticles = 20;
    modules.emission.rateOverTime.Set(kMinMaxCurveConstant, 3.0f);
    modules.shape.type = 0;
    modules.shape.radius.value = 0.1f;
    modules.force.enabled = true;
    modules.force.y.Set(kMinMaxCurveConstant, -0.6f);
    modules.trail.enabled = true;
    modules.trail.minVertexDistance = 0.05f;
    modules.trail.lifetime.Set(kMinMaxCurveConstant, 0.4f);
    modules.trail.widthOverTrail.Set(kMinMaxCurveConstant, 0.6f);
    writer.AddObject(kCometObjectLocalID, *comet);
    writer.AddObject(kCometTransformLocalID, *cometTransform);
    writer.AddObject(kCometSystemLocalID, *system);
    if (Component* renderer = static_cast<Component*>(level.Make(&TypeStorage::ParticleSystemRenderer, kCometRendererLocalID)))
    {
        comet->AddComponentInternal(renderer);
        ParticleSystemRenderer* particles = static_cast<ParticleSystemRenderer*>(static_cast<Renderer*>(renderer));
        // Slot 0 the particles, slot 1 the trails.
        particles->SetMaterialCount(2);
        particles->SetMaterial(materialID, 0);
        particles->SetMaterial(materialID, 1);
        writer.AddObject(kCometRendererLocalID, *renderer);
    }

    // The legacy puffs: an ellipsoid emitter whose puffs rise, grow and fade through the
    // animator's five keys, drawn by the legacy renderer through the soft-dot sheet.
    GameObject* puffs = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kPuffsObjectLocalID));
    Transform* puffsTransform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kPuffsTransformLocalID));
    EllipsoidParticleEmitter* emitter =
        static_cast<EllipsoidParticleEmitter*>(level.Make(&TypeStorage::EllipsoidParticleEmitter, kPuffsEmitterLocalID));
    ParticleAnimator* animator =
        static_cast<ParticleAnimator*>(level.Make(&TypeStorage::ParticleAnimator, kPuffsAnimatorLocalID));
    if (puffs == nullptr || puffsTransform == nullptr || emitter == nullptr || animator == nullptr)
        return true; // the legacy classes are optional in a tool without them
    puffs->SetName(gamenames::kSampleLegacyPuffsObjectName);
    puffs->SetSelfActive(true);
    puffs->AddComponentInternal(puffsTransform);
    puffsTransform->SetLocalPosition(Vector3f(3.0f, 0.3f, -7.0f));
    puffs->AddComponentInternal(emitter);
    emitter->m_Ellipsoid = Vector3f(0.3f, 0.1f, 0.3f);
    emitter->minSize = 0.15f;
    emitter->maxSize = 0.3f;
    emitter->minEnergy = 1.5f;
    emitter->maxEnergy = 2.5f;
    emitter->minEmission = 8.0f;
    emitter->maxEmission = 12.0f;
    emitter->localVelocity = Vector3f(0.0f, 0.8f, 0.0f);
    emitter->rndVelocity = Vector3f(0.2f, 0.1f, 0.2f);
    emitter->rndRotation = true;
    emitter->rndAngularVelocity = 45.0f;
    puffs->AddComponentInternal(animator);
    animator->sizeGrow = 0.4f;
    animator->damping = 0.7f;
    animator->force = Vector3f(0.0f, -0.1f, 0.0f);
    for (int k = 0; k < 5; ++k)
        animator->colorAnimation[k] = ColorRGBA32(255, uint8_t(220 - 30 * k), uint8_t(160 - 30 * k),
                                                  animator->colorAnimation[k].a);
    writer.AddObject(kPuffsObjectLocalID, *puffs);
    writer.AddObject(kPuffsTransformLocalID, *puffsTransform);
    writer.AddObject(kPuffsEmitterLocalID, *emitter);
    writer.AddObject(kPuffsAnimatorLocalID, *animator);
    if (Component* renderer = static_cast<Component*>(level.Make(&TypeStorage::ParticleRenderer, kPuffsRendererLocalID)))
    {
        puffs->AddComponentInternal(renderer);
        ParticleRenderer* legacy = static_cast<ParticleRenderer*>(static_cast<Renderer*>(renderer));
        legacy->SetMaterialCount(1);
        legacy->SetMaterial(materialID, 0);
        legacy->m_XTile = legacy->m_YTile = 2;
        legacy->m_MaxParticleSize = 0.25f;
        writer.AddObject(kPuffsRendererLocalID, *renderer);
    }
    return true;
}
} // namespace samplecontent
