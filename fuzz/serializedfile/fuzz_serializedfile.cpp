// Serialized files come from downloads: the header, the metadata tables and the stored type
// trees are parsed from the input, then every listed object is read into a small object, which
// runs the type-tree reader over the stored tree (or the plain reader when the trees agree).
// Lights and render settings are read into their own classes and validated as a load does, so
// the values a file gives them (NaN ranges, unknown types and modes) meet the clamps; so are the
// built-in audio filters and reverb zones, whose presets then pick their table rows. Particle
// system renderers are read into their class, checked, their stream list laid out and a few
// particles written through the billboard writer their settings choose.
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "engine/audio/AudioFilters.h"
#include "engine/audio/AudioReverbZone.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/procedural/ProceduralModule.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightProbeProxyVolume.h"
#include "engine/lighting/ReflectionProbe.h"
#include "engine/lighting/LightingModule.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/GameObject.h"
#include "engine/object/BaseClasses.h"
#include "engine/object/ClassTypes.h"
#include "engine/text/layout/TextComponents.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "platform/audiokit/fmod.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/particles/legacy/LegacyParticleRenderer.h"
#include "engine/particles/legacy/LegacyParticles.h"
#include "engine/particles/render/ParticleVertexStreams.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/video/player/VideoClip.h"
#include "engine/video/player/VideoManager.h"
#include "engine/video/player/VideoPlayer.h"
#include "fuzz/serializedfile/FuzzHolder.h"
#include "fuzz/serializedfile/FuzzWindChecks.h"

namespace
{
bool Quiet(int, const char*, va_list)
{
    return false;
}

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitializeObjectModelRuntime();
    RegisterLightingClasses();
    UI::RegisterUIClasses();
    TextRendering::RegisterTextComponentClasses();
    AudioFilter::RegisterType();
    RegisterBuiltinAudioFilterClasses();
    AudioReverbZone::RegisterClass();
    RegisterMeshClass();
    RegisterRendererClasses();
    RegisterParticleSystemClasses();
    RegisterParticleSystemRendererClass();
    RegisterLegacyParticleClasses();
    // Procedural archives, materials and textures.
    RegisterProceduralClasses();
    RegisterWindFuzzClasses();
    RegisterVideoClasses();
    RegisterAndNumberNativeClasses();
    RegisterBasicTypeConversions();
    SetConsoleHook(Quiet);
}
// A read renderer's layout and its writer over three particles: the vertices stay inside the
// range its stride gives them.
void DrawReadParticleRenderer(ParticleSystemRenderer& renderer)
{
    ParticleRenderSettings settings = renderer.GetSettings();
    BuildVertexStreamLayout(settings);
    const bool meshMode = settings.m_RenderMode == kParticleRenderMesh && IsUsableParticleMesh(settings.resolvedMeshes[0]);
    if ((settings.m_RenderMode > kParticleRenderVertical && !meshMode) || settings.vertexStride == 0)
        return;
    ParticleBuffer* particles = QUARN_NEW(ParticleBuffer, kMemTempAlloc)();
    ParticleSystemModules* modules = QUARN_NEW(ParticleSystemModules, kMemTempAlloc)();
    modules->ResetAll();
    const size_t count = 3;
    particles->Reserve(count);
    particles->SetCount(count);
    for (size_t i = 0; i < count; ++i)
    {
        for (int a = 0; a < 3; ++a)
        {
            particles->position[a][i] = float(i) * 0.5f;
            particles->velocity[a][i] = a == 0 ? 1.0f : 0.0f;
            particles->animatedVelocity[a][i] = 0.0f;
        }
        particles->rotation[2][i] = 0.3f * float(i);
        particles->startSize[0][i] = 1.0f;
        particles->color[i] = ColorRGBA32(255, 255, 255, 255);
        particles->randomSeed[i] = uint32_t(i);
        particles->lifetimePercent[i] = 25.0f;
        particles->invStartLifetime[i] = 1.0f;
    }
    ParticleBuildRecord* record = QUARN_NEW(ParticleBuildRecord, kMemTempAlloc)();
    std::memset(static_cast<void*>(record), 0, sizeof(ParticleBuildRecord));
    record->worldToCamera.SetIdentity();
    record->worldToCamera.Get(2, 2) = -1.0f;
    record->cameraToWorld = record->worldToCamera;
    record->simulationToWorld.SetIdentity();
    record->simulationToCamera = record->worldToCamera;
    record->systemRotation.SetIdentity();
    record->systemScale = Vector3f(1, 1, 1);
    record->uvLayout = 1u | (1u << 12);
    record->orthographicSizeLimit[1] = -1.0f;
    record->renderSettings = settings;
    ParticleScratchArrays scratch = AllocateParticleScratch(count, false, settings.m_SortMode != 0);
    PrepareParticleDraw(*modules, scratch, *particles, *record, settings);
    if (meshMode)
    {
        // The read meshes' copies: vertices and indices stay inside the table's totals.
        ParticleMeshTable& table = record->meshTable;
        BuildMeshTable(renderer, table, *particles);
        const uint32_t last = table.chunkCount > 0 ? table.chunkCount - 1u : 0u;
        uint8_t* vertices = static_cast<uint8_t*>(
            QUARN_MALLOC(kMemTempAlloc, size_t(settings.vertexStride) * size_t(table.chunkEndVertex[last]) + 1));
        uint16_t* indices =
            static_cast<uint16_t*>(QUARN_MALLOC(kMemTempAlloc, sizeof(uint16_t) * (size_t(table.chunkEndIndex[last]) + 1)));
        if (table.meshCount == 1)
            GenerateSingleMeshParticles(table, *record, *particles, scratch, settings, *modules, vertices, indices);
        else if (table.meshCount > 1)
            GenerateMultiMeshParticles(table, *record, *particles, scratch, settings, *modules, vertices, indices);
        for (uint32_t k = 0; k < table.meshCount; ++k)
            table.meshes[k].meshData->Release();
        QUARN_FREE(kMemTempAlloc, indices);
        QUARN_FREE(kMemTempAlloc, vertices);
    }
    else
    {
        const size_t bytes = size_t(settings.vertexStride) * 4 * 4;
        uint8_t* out = static_cast<uint8_t*>(QUARN_MALLOC(kMemTempAlloc, bytes));
        WriteBillboardVertices(out, *record, settings, *modules, *particles, scratch);
        QUARN_FREE(kMemTempAlloc, out);
    }
    FreeParticleScratch(scratch);
    QUARN_DELETE(record, kMemTempAlloc);
    QUARN_DELETE(modules, kMemTempAlloc);
    QUARN_DELETE(particles, kMemTempAlloc);
}

// A read system's texture-sheet frames, custom data and sub-emitter lists over a few particles:
// stored modes, tile counts and list lengths never lead past the arrays.
void RunReadParticleModules(ParticleSystem& system)
{
    ParticleSystemModules& m = system.GetModules();
    ParticleBuffer* particles = QUARN_NEW(ParticleBuffer, kMemTempAlloc)();
    const size_t count = 5;
    particles->Reserve(count);
    particles->SetCount(count);
    particles->EnableCustomData(0);
    particles->EnableCustomData(1);
    for (size_t i = 0; i < count; ++i)
    {
        particles->randomSeed[i] = uint32_t(i * 2654435761u);
        particles->lifetimePercent[i] = 20.0f * float(i);
        particles->invStartLifetime[i] = 1.0f;
    }
    float frames[8];
    m.uv.Update(*particles, frames);
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(frames[i]))
            __builtin_trap(); // every frame value is a number, whatever the curves hold
    m.customData.Update(*particles, 0, count);
    const size_t n = m.sub.GetSubEmittersCount() + m.sub.subEmitters.size();
    dynamic_array<ParticleSystem*> systems(kMemTempAlloc);
    systems.resize_initialized(n + 1, nullptr);
    int32_t births = 0, collisions = 0, deaths = 0;
    const size_t total = m.sub.ResolveSubEmitters(systems.data(), nullptr, births, collisions, deaths);
    if (total > m.sub.subEmitters.size() || size_t(births + collisions + deaths) != total)
        __builtin_trap();
    (void)m.sub.GetSubEmitter(1, 2);
    QUARN_DELETE(particles, kMemTempAlloc);
}

// Stored legacy components at work: emitters emit (a mesh emitter without its mesh starts at
// the emitter), an animator ages and colours a few particles, a renderer builds its sheet and
// writes the quads of every mode.
void RunReadLegacyParticles(Object& object)
{
    LegacyParticleArray particles(kMemTempAlloc);
    LegacyEmitterInfo info;
    for (int k = 0; k < 6; ++k)
    {
        LegacyParticle p;
        std::memset(static_cast<void*>(&p), 0, sizeof(p));
        p.position = Vector3f(float(k), 1.0f, 2.0f);
        p.velocity = Vector3f(1.0f, float(k) - 2.0f, 0.5f);
        p.size = 0.5f + float(k);
        p.rotation = float(k) * 0.3f;
        p.energy = float(k);
        p.startEnergy = 3.0f;
        particles.push_back(p);
    }
    if (object.IsDerivedFrom(&TypeStorage::ParticleEmitter))
    {
        ParticleEmitter& e = static_cast<ParticleEmitter&>(object);
        e.Emit(8, 60.0f);
        e.TimedEmit(0.02f);
        if (e.GetParticles().size() > kLegacyMaxParticles)
            __builtin_trap();
    }
    else if (object.Is<ParticleAnimator>())
    {
        ParticleAnimator& a = static_cast<ParticleAnimator&>(object);
        if (!(a.damping >= 0.0f && a.damping <= 1.0f))
            __builtin_trap();
        a.AnimateParticles(particles, info, 0.02f);
    }
    else if (object.Is<ParticleRenderer>())
    {
        ParticleRenderer& r = static_cast<ParticleRenderer&>(object);
        r.BuildUVFrames();
        Matrix4x4f view;
        view.SetIdentity();
        view.Get(2, 2) = -1.0f;
        const float rotation[4] = {0, 0, 0, 1};
        for (int mode = 0; mode <= kLegacyRenderVerticalBillboard; ++mode)
        {
            LegacyParticleRenderData record;
            r.FillRenderData(record, view, Vector3f(0, 0, 1), rotation, mode % 2 == 0, 100.0f, 20.0f);
            record.renderMode = mode;
            record.particleCount = int32_t(particles.size());
            record.particles = particles.data();
            record.uvFrameCount = r.GetUVFrameCount();
            record.uvFrames = r.GetUVFrames();
            std::vector<LegacyParticleVertex> out(particles.size() * 4);
            BuildLegacyParticleQuads(out.data(), record, particles.data(), record.uvFrames);
        }
    }
}

// Reads a light, render settings, canvas, canvas group or canvas renderer object into its own
// class, then validates and derives as loading does; false for any other class.
bool ReadIntoOwnClass(SerializedFile& file, const SerializedFile::ObjectInfo& info)
{
    const Type* type = nullptr;
    SerializedFile::LocalSerializedObjectIdentifier script;
    MemLabelId label = kMemBaseObject;
    file.GetProduceData(info, type, script, label);
    const bool ui = type == &TypeStorage::Canvas || type == &TypeStorage::CanvasGroup ||
                    type == &TypeStorage::CanvasRenderer;
    const bool text = type == &TypeStorage::TextMesh || type == &TypeStorage::GUIText;
    const bool audio = type == &TypeStorage::AudioChorusFilter || type == &TypeStorage::AudioDistortionFilter ||
                       type == &TypeStorage::AudioEchoFilter || type == &TypeStorage::AudioHighPassFilter ||
                       type == &TypeStorage::AudioLowPassFilter || type == &TypeStorage::AudioReverbFilter ||
                       type == &TypeStorage::AudioReverbZone;
    const bool particles = type == &TypeStorage::ParticleSystemRenderer;
    const bool system = type == &TypeStorage::ParticleSystem;
    const bool probes = type == &TypeStorage::ReflectionProbe || type == &TypeStorage::LightProbeProxyVolume;
    const bool legacy = type == &TypeStorage::EllipsoidParticleEmitter || type == &TypeStorage::MeshParticleEmitter ||
                        type == &TypeStorage::ParticleAnimator || type == &TypeStorage::WorldParticleCollider ||
                        type == &TypeStorage::ParticleRenderer;
    const bool wind = IsWindFuzzClass(type);
    const bool video = type == &TypeStorage::VideoClip || type == &TypeStorage::VideoPlayer;
    if (type != &TypeStorage::Light && type != &TypeStorage::RenderSettings && !ui && !text && !audio && !particles &&
        !probes && !system && !legacy && !wind && !video)
        return false;
    Object* object = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return false;
    object->Reset();
    file.ReadObject(info, false, *object);
    object->CheckConsistency();
    if (audio)
    {
        // A stored preset picks a table row only within the table.
        if (type == &TypeStorage::AudioReverbFilter)
            static_cast<AudioReverbFilter*>(object)->ApplyPreset();
        else if (type == &TypeStorage::AudioReverbZone)
        {
            AudioReverbZone* zone = static_cast<AudioReverbZone*>(object);
            zone->ApplyPresetToFields();
            FMOD_REVERB_PROPERTIES properties;
            zone->GetReverbProperties(zone->m_ReverbPreset, properties);
        }
        else if (type == &TypeStorage::AudioLowPassFilter)
            (void)static_cast<AudioLowPassFilter*>(object)->lowpassLevelCustomCurve.Evaluate(0.5f);
    }
    else if (system)
    {
        // Old stored forms meet their conversions: the burst records stay the eight there are.
        const ParticleSystemModules& modules = static_cast<ParticleSystem*>(object)->GetModules();
        const int32_t bursts = modules.emission.m_BurstCount;
        if (bursts < 0 || bursts > EmissionModule::kMaxBursts)
            __builtin_trap();
        for (int32_t i = 0; i < bursts; ++i)
            (void)modules.emission.m_Bursts[i].minCount;
        RunReadParticleModules(*static_cast<ParticleSystem*>(object));
    }
    else if (legacy)
        RunReadLegacyParticles(*object);
    else if (wind)
        CheckReadWindObject(*object);
    else if (video)
    {
        if (type == &TypeStorage::VideoPlayer)
        {
            // The checked track arrays agree with the track count; any stored aspect value places
            // a finite quad or nothing.
            VideoPlayer* player = static_cast<VideoPlayer*>(object);
            const size_t tracks = player->m_ControlledAudioTrackCount;
            if (player->m_DataSource != 0 && tracks > 64)
                __builtin_trap();
            if (player->m_EnabledAudioTracks.size() < tracks || player->m_DirectAudioMutes.size() < tracks ||
                player->m_DirectAudioVolumes.size() < tracks || player->m_TargetAudioSources.size() < tracks)
                __builtin_trap();
            float x0 = 0, y0 = 0, w = 0, h = 0;
            if (VideoPlayer::ComputePlacement(player->m_AspectRatio, 160.0f, 96.0f, 256.0f, 0.0f, 0.0f, x0, y0, w, h) &&
                !(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(w) && std::isfinite(h)))
                __builtin_trap();
        }
        else
        {
            VideoClip* clip = static_cast<VideoClip*>(object);
            (void)clip->GetAudioTrackCount();
            (void)clip->m_ExternalResources.source.size();
        }
    }
    else if (particles)
    {
        ParticleSystemRenderer* renderer = static_cast<ParticleSystemRenderer*>(object);
        renderer->UpdateCachedMeshes();
        DrawReadParticleRenderer(*renderer);
    }
    else if (text)
    {
        // Stored text components: their fields are read; the mesh is made only in a scene.
        if (type == &TypeStorage::TextMesh)
            (void)static_cast<TextRenderingPrivate::TextMesh*>(object)->GetText().size();
    }
    else if (ui)
    {
        // Values a file gives a canvas meet its setters' rules when read back.
        if (type == &TypeStorage::Canvas)
        {
            UI::Canvas* canvas = static_cast<UI::Canvas*>(object);
            (void)canvas->GetRenderMode();
            (void)canvas->GetSortingOrder();
            (void)canvas->GetNormalizedSortingGridSize();
        }
    }
    else if (type == &TypeStorage::ReflectionProbe)
    {
        // Stored values meet the load-time limits; the capture texture's size stays bounded.
        ReflectionProbe* probe = static_cast<ReflectionProbe*>(object);
        (void)probe->GetBounds();
        (void)probe->GetTexture();
        const int32_t resolution = probe->GetFields().m_Resolution;
        if (resolution < 2)
            __builtin_trap();
    }
    else if (type == &TypeStorage::LightProbeProxyVolume)
    {
        // The grid never exceeds 32 probes per axis, whatever the stored sizes and modes.
        LightProbeProxyVolume* volume = static_cast<LightProbeProxyVolume*>(object);
        volume->UpdateBoundingBox();
        volume->UpdateResolution();
        for (int axis = 0; axis < 3; ++axis)
            if (volume->GetResolution(axis) < 1 || volume->GetResolution(axis) > 32 ||
                volume->GetCustomResolution(axis) < 1 || volume->GetCustomResolution(axis) > 32)
                __builtin_trap();
        (void)volume->GetProbePosition(volume->GetResolution(0) - 1, 0, volume->GetResolution(2) - 1);
    }
    else if (type == &TypeStorage::Light)
    {
        static_cast<Light*>(object)->RefreshDerivedState();
    }
    else
    {
        RenderSettings* settings = static_cast<RenderSettings*>(object);
        settings->UpdateAmbientProbe();
        settings->ApplyFog();
        settings->UpdateIndirectSpecularColor();
    }
    DestroyObjectImmediate(object, true);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InitializeOnce();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    for (uint32_t options : {0u, uint32_t(kIsBuiltinResourcesFile)})
    {
        SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
        MemoryCacheReader* reader = QUARN_NEW(MemoryCacheReader, kMemSerialization)(bytes);
        if (file->InitializeRead(reader, true, "fuzz.assets", options) == kSerializedFileSuccess)
        {
            size_t budget = 64;
            for (const SerializedFile::ObjectInfo& info : file->GetObjects())
            {
                if (budget-- == 0)
                    break;
                if (ReadIntoOwnClass(*file, info))
                    continue;
                FuzzHolder* target = QUARN_NEW(FuzzHolder, kMemBaseObject)(kMemBaseObject);
                file->ReadObject(info.localIdentifierInFile, false, *target);
                QUARN_DELETE(target, kMemBaseObject);
            }
        }
        file->Release();
    }
    return 0;
}
