// Writes the seed corpus of the serialized-file fuzz target: small valid files of several
// format versions, both byte orders, with and without type trees, with externals and scripts.
#include <cstdio>
#include <cstring>
#include <string>
#include "engine/audio/AudioFilters.h"
#include "engine/audio/AudioReverbZone.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/FileSystem.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightProbeProxyVolume.h"
#include "engine/lighting/ReflectionProbe.h"
#include "engine/lighting/LightingModule.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/TypeTree.h"
#include "fuzz/serializedfile/FuzzHolder.h"
#include "fuzz/serializedfile/FuzzWindChecks.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/text/layout/TextComponents.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/particles/MinMaxCurve.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/particles/legacy/LegacyParticleRenderer.h"
#include "engine/particles/legacy/LegacyParticles.h"
#include "engine/video/player/VideoClip.h"
#include "engine/video/player/VideoManager.h"
#include "engine/video/player/VideoPlayer.h"
#include "tools/content/SerializedFileWriter.h"

namespace
{
// A particle system as files of older versions stored it: the settings of version 1 (a float
// start delay, no scaling mode), 3 (no automatic seed) or 4, an initial module of version 1
// (inherited velocity) or 2 (a float gravity factor), and an emission module of version 1 or 2
// (one rate curve with a kind and the four separate bursts) or 3 (a count naming them). Written
// under the particle system's class, so loading meets the conversions of those versions.
class OldParticleSystemSeed : public Component
{
public:
    OldParticleSystemSeed(int settings, int initial, int emission)
        : Component(kMemBaseObject), m_Settings(settings), m_Initial(initial), m_Emission(emission)
    {
    }
    const Type* GetTypeRecord() const override { return &TypeStorage::ParticleSystem; }
    void Transfer(BinaryWriteTransfer& transfer) override { Fields(transfer); }
    void Transfer(TypeTreeBuildTransfer& transfer) override { Fields(transfer); }

private:
    struct InitialPart
    {
        int version;
        static const char* GetTypeString() { return "InitialModule"; }
        template <class T>
        void Transfer(T& transfer)
        {
            transfer.SetVersion(version);
            bool enabled = true;
            transfer.Transfer(enabled, "enabled");
            transfer.Align();
            int32_t maxNumParticles = 300;
            transfer.Transfer(maxNumParticles, "maxNumParticles");
            float gravity = 0.5f, inherit = 0.75f;
            transfer.Transfer(gravity, "gravityModifier");
            if (version <= 1)
                transfer.Transfer(inherit, "inheritVelocity");
        }
    };
    struct EmissionPart
    {
        int version;
        static const char* GetTypeString() { return "EmissionModule"; }
        template <class T>
        void Transfer(T& transfer)
        {
            transfer.SetVersion(version);
            bool enabled = true;
            transfer.Transfer(enabled, "enabled");
            transfer.Align();
            int32_t count = 3;
            transfer.Transfer(count, "m_BurstCount");
            transfer.Align();
            if (version <= 2)
            {
                int32_t type = version == 1 ? 1 : 0;
                transfer.Transfer(type, "m_Type");
                MinMaxCurve rate;
                rate.Set(kMinMaxCurveConstant, 12.0f);
                transfer.Transfer(rate, "rate");
            }
            static const char* const kCount[4] = {"cnt0", "cnt1", "cnt2", "cnt3"};
            static const char* const kCountMax[4] = {"cntmax0", "cntmax1", "cntmax2", "cntmax3"};
            static const char* const kTime[4] = {"time0", "time1", "time2", "time3"};
            for (int i = 0; i < 4; ++i)
            {
                uint32_t low = uint32_t(5 + i), high = uint32_t(9 + i);
                float time = 0.25f * float(i);
                transfer.Transfer(low, kCount[i]);
                transfer.Transfer(high, kCountMax[i]);
                transfer.Transfer(time, kTime[i]);
            }
        }
    };

    template <class T>
    void Fields(T& transfer)
    {
        Component::Transfer(transfer);
        transfer.SetVersion(m_Settings);
        float lengthInSec = 4.0f, simulationSpeed = 1.5f;
        bool looping = true, prewarm = false, playOnAwake = true, unscaled = false, autoSeed = false, rigidbody = true;
        transfer.Transfer(lengthInSec, "lengthInSec");
        transfer.Transfer(simulationSpeed, "simulationSpeed");
        transfer.Transfer(looping, "looping");
        transfer.Transfer(prewarm, "prewarm");
        transfer.Transfer(playOnAwake, "playOnAwake");
        transfer.Transfer(unscaled, "useUnscaledTime");
        if (m_Settings > 3)
            transfer.Transfer(autoSeed, "autoRandomSeed");
        transfer.Transfer(rigidbody, "useRigidbodyForVelocity");
        transfer.Align();
        if (m_Settings <= 1)
        {
            float delay = 0.5f;
            transfer.Transfer(delay, "startDelay");
        }
        else
        {
            MinMaxCurve delay;
            delay.Set(kMinMaxCurveConstant, 0.5f);
            transfer.Transfer(delay, "startDelay");
        }
        bool moveWithTransform = true;
        transfer.Transfer(moveWithTransform, "moveWithTransform");
        transfer.Align();
        if (m_Settings > 1)
        {
            int32_t scalingMode = 1;
            transfer.Transfer(scalingMode, "scalingMode");
        }
        uint32_t seed = 4242u;
        transfer.Transfer(seed, "randomSeed");
        InitialPart initial{m_Initial};
        transfer.Transfer(initial, "InitialModule");
        EmissionPart emission{m_Emission};
        transfer.Transfer(emission, "EmissionModule");
    }

    int m_Settings, m_Initial, m_Emission;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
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
    RegisterWindFuzzClasses();
    RegisterVideoClasses();
    RegisterAndNumberNativeClasses();
    struct Seed
    {
        int version;
        bool bigEndian;
        bool trees;
        int objects;
    };
    const Seed seeds[] = {{17, false, true, 2}, {17, false, false, 1}, {17, true, true, 3}, {16, false, true, 2},
                          {15, true, true, 1},  {14, false, false, 2}, {13, false, true, 1}, {12, true, true, 2}};
    int written = 0;
    for (const Seed& seed : seeds)
    {
        SerializedFileWriter writer;
        writer.SetVersion(seed.version);
        writer.SetBigEndian(seed.bigEndian);
        writer.SetWriteTypeTrees(seed.trees);
        uint32_t guid[4] = {1, 2, 3, 4};
        writer.AddExternal("library/shared.assets", guid, 2);
        int16_t script = writer.AddScriptType(1, 7);
        FuzzHolder* holders[4];
        for (int i = 0; i < seed.objects; ++i)
        {
            holders[i] = QUARN_NEW(FuzzHolder, kMemBaseObject)(kMemBaseObject);
            holders[i]->m_Value = 100 + i;
            holders[i]->m_Name = i % 2 == 0 ? "seed" : "";
            for (int k = 0; k < i + 1; ++k)
                holders[i]->m_Values.push_back(float(k) * 0.5f);
            holders[i]->m_Big = int64_t(1) << (20 + i);
            writer.AddObject(1 + 2 * i, *holders[i], i == 2 ? script : int16_t(-1));
        }
        dynamic_array<uint8_t> bytes;
        bool ok = writer.Write(bytes);
        for (int i = 0; i < seed.objects; ++i)
            QUARN_DELETE(holders[i], kMemBaseObject);
        if (!ok)
            return 1;
        std::string path = std::string(argv[1]) + "/v" + std::to_string(seed.version) + (seed.bigEndian ? "_be" : "_le") +
                           (seed.trees ? "_trees" : "_plain") + ".assets";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ++written;
    }
    // A light and a render settings object, with their type trees and without.
    for (bool trees : {true, false})
    {
        SerializedFileWriter writer;
        writer.SetVersion(17);
        writer.SetWriteTypeTrees(trees);
        Light* light = static_cast<Light*>(Object::Produce(&TypeStorage::Light, 0, kMemBaseObject, kCreateObjectDefault));
        light->Reset();
        light->SetType(kLightSpot);
        light->SetSpotAngle(45.0f);
        light->SetRange(12.0f);
        light->SetDrawHalo(true);
        light->SetAreaSize(Vector2f(2.0f, 1.0f));
        RenderSettings* settings = static_cast<RenderSettings*>(
            Object::Produce(&TypeStorage::RenderSettings, 0, kMemBaseObject, kCreateObjectDefault));
        settings->Reset();
        settings->SetFogMode(kFogLinear);
        settings->SetUseFog(true);
        settings->SetLinearFogStart(10.0f);
        settings->SetLinearFogEnd(30.0f);
        settings->SetAmbientMode(kAmbientTrilight);
        writer.AddObject(1, *light);
        writer.AddObject(2, *settings);
        dynamic_array<uint8_t> bytes;
        const bool ok = writer.Write(bytes);
        DestroyObjectImmediate(light, true);
        DestroyObjectImmediate(settings, true);
        if (!ok)
            return 1;
        const std::string path = std::string(argv[1]) + (trees ? "/lighting_v17_le_trees.assets" : "/lighting_v17_le_plain.assets");
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ++written;
    }
    // A reflection probe and a light probe proxy volume, with their type trees and without.
    for (bool trees : {true, false})
    {
        SerializedFileWriter writer;
        writer.SetVersion(17);
        writer.SetWriteTypeTrees(trees);
        ReflectionProbe* probe = static_cast<ReflectionProbe*>(
            Object::Produce(&TypeStorage::ReflectionProbe, 0, kMemBaseObject, kCreateObjectDefault));
        probe->Reset();
        probe->GetFields().m_Mode = 1;
        probe->GetFields().m_RefreshMode = 1;
        probe->GetFields().m_TimeSlicingMode = 1;
        probe->GetFields().m_Resolution = 64;
        probe->GetFields().m_BoxSize = Vector3f(6.0f, 4.0f, 6.0f);
        probe->GetFields().m_BoxProjection = true;
        probe->GetFields().m_Importance = 3;
        LightProbeProxyVolume* volume = static_cast<LightProbeProxyVolume*>(
            Object::Produce(&TypeStorage::LightProbeProxyVolume, 0, kMemBaseObject, kCreateObjectDefault));
        volume->Reset();
        volume->SetBoundingBoxMode(LightProbeProxyVolume::kBoxCustom);
        volume->SetBoundingBoxSize(Vector3f(4.0f, 2.0f, 4.0f));
        volume->SetResolutionMode(1);
        volume->SetCustomResolution(4, 2, 4);
        writer.AddObject(1, *probe);
        writer.AddObject(2, *volume);
        dynamic_array<uint8_t> bytes;
        const bool ok = writer.Write(bytes);
        DestroyObjectImmediate(probe, true);
        DestroyObjectImmediate(volume, true);
        if (!ok)
            return 1;
        const std::string path =
            std::string(argv[1]) + (trees ? "/probes_v17_le_trees.assets" : "/probes_v17_le_plain.assets");
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ++written;
    }
    // A canvas, a canvas group and a canvas renderer, with their type trees and without.
    for (bool trees : {true, false})
    {
        SerializedFileWriter writer;
        writer.SetVersion(17);
        writer.SetWriteTypeTrees(trees);
        UI::Canvas* canvas =
            static_cast<UI::Canvas*>(Object::Produce(&TypeStorage::Canvas, 0, kMemBaseObject, kCreateObjectDefault));
        canvas->Reset();
        canvas->SetRenderMode(UI::kScreenSpaceCamera);
        canvas->SetPlaneDistance(25.0f);
        canvas->SetSortingOrder(3);
        canvas->SetAdditionalShaderChannels(9);
        UI::CanvasGroup* group = static_cast<UI::CanvasGroup*>(
            Object::Produce(&TypeStorage::CanvasGroup, 0, kMemBaseObject, kCreateObjectDefault));
        group->Reset();
        group->SetAlpha(0.5f);
        group->SetIgnoreParentGroups(true);
        UI::CanvasRenderer* renderer = static_cast<UI::CanvasRenderer*>(
            Object::Produce(&TypeStorage::CanvasRenderer, 0, kMemBaseObject, kCreateObjectDefault));
        renderer->Reset();
        writer.AddObject(1, *canvas);
        writer.AddObject(2, *group);
        writer.AddObject(3, *renderer);
        dynamic_array<uint8_t> bytes;
        const bool ok = writer.Write(bytes);
        DestroyObjectImmediate(canvas, true);
        DestroyObjectImmediate(group, true);
        DestroyObjectImmediate(renderer, true);
        if (!ok)
            return 1;
        const std::string path = std::string(argv[1]) + (trees ? "/canvas_v17_le_trees.assets" : "/canvas_v17_le_plain.assets");
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ++written;
    }
    // A text mesh and a GUI text, with their type trees and without.
    for (bool trees : {true, false})
    {
        SerializedFileWriter writer;
        writer.SetVersion(17);
        writer.SetWriteTypeTrees(trees);
        auto* mesh = static_cast<TextRenderingPrivate::TextMesh*>(
            Object::Produce(&TypeStorage::TextMesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->Reset();
        mesh->SetFieldsNoApply(core::string("<b>Seed</b>\tlabel"), 4, 1, 0.5f);
        auto* gui = static_cast<TextRenderingPrivate::GUIText*>(
            Object::Produce(&TypeStorage::GUIText, 0, kMemBaseObject, kCreateObjectDefault));
        gui->Reset();
        gui->m_Text = core::string("Score: <color=#F00>10</color>");
        gui->m_Anchor = 4;
        gui->m_PixelOffset = Vector2f(3.0f, -2.0f);
        gui->m_FontSize = 20;
        writer.AddObject(1, *mesh);
        writer.AddObject(2, *gui);
        dynamic_array<uint8_t> bytes;
        const bool ok = writer.Write(bytes);
        DestroyObjectImmediate(mesh, true);
        DestroyObjectImmediate(gui, true);
        if (!ok)
            return 1;
        const std::string path = std::string(argv[1]) + (trees ? "/text_v17_le_trees.assets" : "/text_v17_le_plain.assets");
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ++written;
    }
    // The six built-in audio filters and a reverb zone, with their type trees and without.
    for (bool trees : {true, false})
    {
        SerializedFileWriter writer;
        writer.SetVersion(17);
        writer.SetWriteTypeTrees(trees);
        const Type* types[] = {&TypeStorage::AudioChorusFilter,   &TypeStorage::AudioDistortionFilter,
                               &TypeStorage::AudioEchoFilter,     &TypeStorage::AudioHighPassFilter,
                               &TypeStorage::AudioLowPassFilter,  &TypeStorage::AudioReverbFilter,
                               &TypeStorage::AudioReverbZone};
        Object* objects[7] = {};
        bool made = true;
        for (int i = 0; i < 7; ++i)
        {
            objects[i] = Object::Produce(types[i], 0, kMemBaseObject, kCreateObjectDefault);
            made = made && objects[i] != nullptr;
            if (objects[i] != nullptr)
                objects[i]->Reset();
        }
        if (made)
        {
            static_cast<AudioEchoFilter*>(objects[2])->m_Delay = 250;
            Keyframe keys[2] = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.05f)};
            static_cast<AudioLowPassFilter*>(objects[4])->lowpassLevelCustomCurve.Assign(keys, keys + 2);
            static_cast<AudioReverbFilter*>(objects[5])->m_ReverbPreset = 2;
            AudioReverbZone* zone = static_cast<AudioReverbZone*>(objects[6]);
            zone->m_ReverbPreset = 27;
            zone->m_Room = -500;
            for (int i = 0; i < 7; ++i)
                writer.AddObject(1 + i, *objects[i]);
        }
        dynamic_array<uint8_t> bytes;
        const bool ok = made && writer.Write(bytes);
        for (Object* object : objects)
            if (object != nullptr)
                DestroyObjectImmediate(object, true);
        if (!ok)
            return 1;
        const std::string path =
            std::string(argv[1]) + (trees ? "/audio_filters_zone_v17_le_trees.assets" : "/audio_filters_zone_v17_le_plain.assets");
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ++written;
    }
    // Particle system renderers: every stream kind in one custom list (stretched), and a list
    // with an unknown kind in horizontal mode with sorting and a mask interaction; and a system
    // with the texture-sheet, custom data, sub-emitter, trail and lights modules on.
    for (bool trees : {true, false})
    {
        SerializedFileWriter writer;
        writer.SetVersion(17);
        writer.SetWriteTypeTrees(trees);
        ParticleSystemRenderer* every = static_cast<ParticleSystemRenderer*>(
            Object::Produce(&TypeStorage::ParticleSystemRenderer, 0, kMemBaseObject, kCreateObjectDefault));
        every->Reset();
        ParticleRenderSettings& s = every->GetSettings();
        s.m_RenderMode = kParticleRenderStretched;
        s.m_UseCustomVertexStreams = true;
        for (int k = 0; k < kParticleMaxStreams; ++k)
            s.m_VertexStreams[k] = uint8_t(k);
        s.m_VertexStreams[kParticleMaxStreams] = kParticleStreamListEnd;
        ParticleSystemRenderer* odd = static_cast<ParticleSystemRenderer*>(
            Object::Produce(&TypeStorage::ParticleSystemRenderer, 0, kMemBaseObject, kCreateObjectDefault));
        odd->Reset();
        ParticleRenderSettings& o = odd->GetSettings();
        o.m_RenderMode = kParticleRenderHorizontal;
        o.m_SortMode = 1;
        o.m_UseCustomVertexStreams = true;
        const uint8_t list[6] = {0, 50, 3, 4, 10, kParticleStreamListEnd};
        std::memcpy(o.m_VertexStreams, list, sizeof(list));
        o.m_Pivot = Vector3f(0.5f, 0.25f, 0.0f);
        odd->SetMaskInteraction(1);
        // A system with sprite-mode texture sheets (entries naming nothing), custom data in both
        // modes, a sub-emitter list of all kinds, trails and lights.
        ParticleSystem* system = static_cast<ParticleSystem*>(
            Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        system->Reset();
        ParticleSystemModules& m = system->GetModules();
        m.uv.enabled = true;
        m.uv.mode = 1;
        m.uv.tilesX = 3;
        m.uv.tilesY = 2;
        m.uv.animationType = 1;
        m.uv.sprites.resize_initialized(3);
        m.uv.sprites[1].sprite.instanceID = 77;
        m.customData.enabled = true;
        m.customData.mode[0] = 1;
        m.customData.mode[1] = 2;
        m.customData.vectorComponentCount[0] = 3;
        m.sub.enabled = true;
        for (int k = 0; k < 5; ++k)
        {
            SubEmitterData e;
            e.emitter.instanceID = k == 2 ? 0 : 100 + k;
            e.type = k % 3;
            e.properties = k;
            m.sub.subEmitters.push_back(e);
        }
        m.trail.enabled = true;
        m.trail.worldSpace = true;
        m.lights.enabled = true;
        m.lights.ratio = 0.5f;
        writer.AddObject(1, *every);
        writer.AddObject(2, *odd);
        writer.AddObject(3, *system);
        dynamic_array<uint8_t> bytes;
        const bool ok = writer.Write(bytes);
        DestroyObjectImmediate(every, true);
        DestroyObjectImmediate(odd, true);
        DestroyObjectImmediate(system, true);
        if (!ok)
            return 1;
        const std::string path =
            std::string(argv[1]) + (trees ? "/particle_renderer_v17_le_trees.assets" : "/particle_renderer_v17_le_plain.assets");
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ++written;
    }
    // The legacy family: both emitters (one systematic on a strip with a degenerate join, one
    // shell with tangents), an animator with autodestruct, a world collider and a stretched
    // renderer with a 4 x 2 sheet.
    for (bool trees : {true, false})
    {
        SerializedFileWriter writer;
        writer.SetVersion(17);
        writer.SetWriteTypeTrees(trees);
        auto make = [](const Type& type) {
            Object* o = Object::Produce(&type, 0, kMemBaseObject, kCreateObjectDefault);
            o->Reset();
            return o;
        };
        EllipsoidParticleEmitter* ellipsoid = static_cast<EllipsoidParticleEmitter*>(make(TypeStorage::EllipsoidParticleEmitter));
        ellipsoid->m_MinEmitterRange = 0.5f;
        ellipsoid->tangentVelocity = Vector3f(1, 0, 2);
        ellipsoid->oneShot = true;
        MeshParticleEmitter* mesh = static_cast<MeshParticleEmitter*>(make(TypeStorage::MeshParticleEmitter));
        mesh->m_Systematic = true;
        mesh->m_InterpolateTriangles = true;
        mesh->m_MaxNormalVelocity = 2.0f;
        ParticleAnimator* animator = static_cast<ParticleAnimator*>(make(TypeStorage::ParticleAnimator));
        animator->SetAutodestruct(true);
        animator->sizeGrow = 0.5f;
        animator->rndForce = Vector3f(1, 1, 1);
        WorldParticleCollider* collider = static_cast<WorldParticleCollider*>(make(TypeStorage::WorldParticleCollider));
        collider->m_SendCollisionMessage = true;
        collider->m_CollidesWith = 0x21u;
        ParticleRenderer* renderer = static_cast<ParticleRenderer*>(make(TypeStorage::ParticleRenderer));
        renderer->m_StretchParticles = kLegacyRenderStretched;
        renderer->m_XTile = 4;
        renderer->m_YTile = 2;
        renderer->m_Cycles = 2.0f;
        Object* objects[5] = {ellipsoid, mesh, animator, collider, renderer};
        for (int k = 0; k < 5; ++k)
            writer.AddObject(k + 1, *objects[k]);
        dynamic_array<uint8_t> bytes;
        const bool ok = writer.Write(bytes);
        for (Object* o : objects)
            DestroyObjectImmediate(o, true);
        if (!ok)
            return 1;
        const std::string path =
            std::string(argv[1]) + (trees ? "/legacy_particles_v17_le_trees.assets" : "/legacy_particles_v17_le_plain.assets");
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ++written;
    }
    // Particle systems of older versions, one version set per file (a file keeps one type tree
    // per class).
    struct OldParticleVersions
    {
        int settings, initial, emission;
        const char* name;
    };
    for (const OldParticleVersions& v : {OldParticleVersions{1, 1, 1, "/particle_system_v1_trees.assets"},
                                         OldParticleVersions{3, 2, 2, "/particle_system_v3_trees.assets"},
                                         OldParticleVersions{4, 2, 3, "/particle_system_v4_trees.assets"}})
    {
        SerializedFileWriter writer;
        writer.SetVersion(17);
        writer.SetWriteTypeTrees(true);
        OldParticleSystemSeed* old = QUARN_NEW(OldParticleSystemSeed, kMemBaseObject)(v.settings, v.initial, v.emission);
        writer.AddObject(1, *old);
        dynamic_array<uint8_t> bytes;
        const bool ok = writer.Write(bytes);
        QUARN_DELETE(old, kMemBaseObject);
        if (!ok)
            return 1;
        FILE* f = std::fopen((std::string(argv[1]) + v.name).c_str(), "wb");
        if (f == nullptr)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ++written;
    }
    // A wind asset with non-zero oscillation rows, a spherical wind zone and a tree, in both byte
    // orders with type trees and little-endian without.
    for (int form = 0; form < 3; ++form)
    {
        SerializedFileWriter writer;
        writer.SetVersion(17);
        writer.SetBigEndian(form == 1);
        writer.SetWriteTypeTrees(form != 2);
        SpeedTreeWindAsset* asset = static_cast<SpeedTreeWindAsset*>(
            Object::Produce(&TypeStorage::SpeedTreeWindAsset, 0, kMemBaseObject, kCreateObjectDefault));
        asset->SetName("seed wind");
        for (int r = 0; r < 10; ++r)
            for (int j = 0; j < 10; ++j)
                asset->GetWind().m_sParams.m_afOscillation[r][j] = 0.1f * float(r + j);
        asset->GetWind().m_abOptions[kWindOptionBranchDirectional1] = true;
        WindZone* zone = static_cast<WindZone*>(Object::Produce(&TypeStorage::WindZone, 0, kMemBaseObject, kCreateObjectDefault));
        zone->SetMode(WindZone::kSpherical);
        zone->SetRadius(8.0f);
        Tree* tree = static_cast<Tree*>(Object::Produce(&TypeStorage::Tree, 0, kMemBaseObject, kCreateObjectDefault));
        writer.AddObject(1, *asset);
        writer.AddObject(2, *zone);
        writer.AddObject(3, *tree);
        dynamic_array<uint8_t> bytes;
        const bool ok = writer.Write(bytes);
        DestroyObjectImmediate(asset, true);
        DeleteObject(zone);
        DeleteObject(tree);
        if (!ok)
            return 1;
        const char* const names[3] = {"/wind_v17_le_trees.assets", "/wind_v17_be_trees.assets", "/wind_v17_le_plain.assets"};
        FILE* f = std::fopen((std::string(argv[1]) + names[form]).c_str(), "wb");
        if (f == nullptr)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ++written;
    }
    // A video clip with three audio tracks in a resource region and two players (a clip source
    // in render-texture mode; a URL source with surrounding blanks and an aspect value past the
    // six), little- and big-endian, with trees and without.
    for (int variant = 0; variant < 3; ++variant)
    {
        SerializedFileWriter writer;
        writer.SetVersion(17);
        writer.SetWriteTypeTrees(variant != 1);
        writer.SetBigEndian(variant == 2);
        VideoClip* clip = static_cast<VideoClip*>(Object::Produce(&TypeStorage::VideoClip, 0, kMemBaseObject, kCreateObjectDefault));
        VideoPlayer* fromClip =
            static_cast<VideoPlayer*>(Object::Produce(&TypeStorage::VideoPlayer, 0, kMemBaseObject, kCreateObjectDefault));
        VideoPlayer* fromUrl =
            static_cast<VideoPlayer*>(Object::Produce(&TypeStorage::VideoPlayer, 0, kMemBaseObject, kCreateObjectDefault));
        if (clip == nullptr || fromClip == nullptr || fromUrl == nullptr)
            return 1;
        clip->Reset();
        clip->SetName("bars");
        clip->m_OriginalPath = "Assets/bars.webm";
        clip->m_Width = 160;
        clip->m_Height = 96;
        clip->m_FrameRate = 30.0;
        clip->m_FrameCount = 90;
        clip->m_Format = 4;
        for (uint16_t c : {uint16_t(2), uint16_t(1), uint16_t(6)})
            clip->m_AudioChannelCount.push_back(c);
        for (uint32_t r : {44100u, 48000u, 22050u})
            clip->m_AudioSampleRate.push_back(r);
        for (const char* l : {"en", "fr", ""})
            clip->m_AudioLanguage.push_back(core::string(l));
        clip->m_ExternalResources.source = "samplevideo.resource";
        clip->m_ExternalResources.offset = 64;
        clip->m_ExternalResources.size = 4096;
        fromClip->Reset();
        fromClip->ResetToDefaults();
        fromClip->m_RenderMode = VideoPlayer::kRenderTexture;
        fromClip->m_AspectRatio = VideoPlayer::kFitOutside;
        fromUrl->Reset();
        fromUrl->ResetToDefaults();
        fromUrl->m_DataSource = 1;
        fromUrl->m_Url = "  https://example.invalid/clip.webm\t";
        fromUrl->m_AspectRatio = 9;
        fromUrl->m_ControlledAudioTrackCount = 3;
        fromUrl->CheckConsistency();
        writer.AddObject(1, *clip);
        writer.AddObject(2, *fromClip);
        writer.AddObject(3, *fromUrl);
        dynamic_array<uint8_t> bytes;
        const bool ok = writer.Write(bytes);
        DestroyObjectImmediate(fromUrl, true);
        DestroyObjectImmediate(fromClip, true);
        DestroyObjectImmediate(clip, true);
        if (!ok)
            return 1;
        const char* names[3] = {"/video_v17_le_trees.assets", "/video_v17_le_plain.assets", "/video_v17_be_trees.assets"};
        FILE* f = std::fopen((std::string(argv[1]) + names[variant]).c_str(), "wb");
        if (f == nullptr)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ++written;
    }
    std::printf("%d seeds written\n", written);
    return 0;
}
