// The GI run-time manager over the sample's first scene data: the module's start-up, the update
// steps in synchronous mode, systems and probe sets added from the lighting settings' mapping,
// atlas records, probe output reaching the light probes, and the refusals of bad mappings.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <limits>
#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/lighting/LightProbes.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightManager.h"
#include "engine/lighting/LightingServices.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/lighting/ReflectionProbes.h"
#include "engine/lighting/gi/EnlightenRuntimeManager.h"
#include "engine/lighting/gi/GIDataFiles.h"
#include "engine/lighting/gi/GIDebugView.h"
#include "engine/lighting/gi/GIKitGlue.h"
#include "engine/lighting/gi/HLRTManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/player/PlayerLoop.h"
#include "tests/engine/files/FilesTestSupport.h"
#include "tests/engine/lighting/LightingTestSupport.h"
#include "tools/sample/SampleGI.h"

namespace giruntime_tests
{
using samplecontent::SampleGIInputSystemHash;
using samplecontent::SampleGIProbeSetHash;
using samplecontent::SampleGISystemHash;

// The kit allocator with a count of the live allocations of each name.
class TrackingKitAllocator : public GIKitAllocator
{
public:
    void* Allocate(size_t size, size_t alignment, const char* annotation) override
    {
        void* p = GIKitAllocator::Allocate(size, alignment, annotation);
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (p != nullptr)
            m_Live[p] = annotation != nullptr ? annotation : "";
        return p;
    }
    void Free(void* ptr, const char* annotation) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Live.erase(ptr);
        }
        GIKitAllocator::Free(ptr, annotation);
    }
    int Live(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        int n = 0;
        for (const auto& e : m_Live)
            n += e.second == name;
        return n;
    }

private:
    std::mutex m_Mutex;
    std::map<void*, std::string> m_Live;
};

class GIRuntimeTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        lightingtestsupport::UseNullDevice();
        GetGraphicsCaps().supportsTextureFormat[kTexFormatRGB9e5Float] = true;
        UpdateGIOutputFormat();
        ASSERT_TRUE(samplecontent::WriteSampleGIData(m_Dir));
        m_Folder = m_Dir + "/" + samplecontent::kSampleGIFolder;
        m_Settings = static_cast<LightmapSettings*>(Object::Produce(&TypeStorage::LightmapSettings, 0, kMemBaseObject, kCreateObjectDefault));
        m_Settings->Reset();
        SetManagerPtr(kLightmapSettingsSlot, m_Settings);
        m_Probes = static_cast<LightProbes*>(Object::Produce(&TypeStorage::LightProbes, 0, kMemBaseObject, kCreateObjectDefault));
        m_Probes->Reset();
        m_Probes->GetData().m_Positions.resize_initialized(3, Vector3f(0, 0, 0));
        // The sample's probe set holds probes 1 and 2 of the asset.
        m_Probes->GetData().m_ProbeSets.push_back(ProbeSetIndex{SampleGIProbeSetHash(), 1, 2});
        m_Settings->SetLightProbesID(m_Probes->GetInstanceID());
        SetSampleMapping(m_Settings->GetEnlightenSceneMapping());
        InitializeGIModule();
        m_Manager = GetEnlightenRuntimeManager();
        ASSERT_NE(m_Manager, nullptr);
        m_Log.Reset();
    }
    void TearDown() override
    {
        CleanupGIModule();
        SetManagerPtr(kLightmapSettingsSlot, nullptr);
        DeleteObject(m_Settings);
        DeleteObject(m_Probes);
        GIOutputFormats[0] = kTexFormatRGB9e5Float;
        lightingtestsupport::ClearDevice();
        FilesTest::TearDown();
    }
    // One system in one 16 x 16 atlas at (4, 2), one renderer (instance id 77), the probe set.
    static void SetSampleMapping(EnlightenSceneMapping& m, int32_t atlasSize = 16, int32_t offsetX = 4, int32_t offsetY = 2)
    {
        m.Clear();
        EnlightenSystemInformation s;
        s.rendererIndex = 0;
        s.rendererSize = 1;
        s.atlasIndex = 0;
        s.atlasOffsetX = offsetX;
        s.atlasOffsetY = offsetY;
        s.inputSystemHash = SampleGIInputSystemHash();
        s.radiositySystemHash = SampleGISystemHash();
        m.m_Systems.push_back(s);
        EnlightenSystemAtlasInformation a;
        a.atlasSize = atlasSize;
        a.atlasHash = Hash128(uint64_t(0xA71A5), uint64_t(1));
        a.firstSystemId = 0;
        m.m_SystemAtlases.push_back(a);
        EnlightenRendererInformation r;
        r.renderer = 77;
        r.systemId = 0;
        m.m_Renderers.push_back(r);
        m.m_Probesets.push_back(SampleGIProbeSetHash());
        m.RebuildRendererMap();
    }
    int Errors(const std::string& message) const { return LogCapture::Count(message); }
    std::string HashText(const Hash128& h) const { return Hash128ToString(h).c_str(); }
    AtlasTextureRecord* Record()
    {
        return m_Manager->m_AtlasTextures.empty() ? nullptr : m_Manager->m_AtlasTextures.begin()->second;
    }

    std::string m_Folder;
    LightmapSettings* m_Settings = nullptr;
    LightProbes* m_Probes = nullptr;
    EnlightenRuntimeManager* m_Manager = nullptr;
};

TEST_F(GIRuntimeTest, ModuleStartUpFillsTheHooksAndCleanUpRemovesThem)
{
    EXPECT_EQ(GetIEnlighten(), m_Manager);
    EXPECT_EQ(PlayerLoopCallbacks[kGIUpdate], &GIPlayerLoopUpdate);
    EXPECT_NE(GetLightmapSettingsHooks().giSceneLoaded, nullptr);
    EXPECT_NE(GetLightmapSettingsHooks().giRebuildSystems, nullptr);
    ASSERT_NE(GetLightmapSettingsHooks().realtimeLightmapFormat, nullptr);
    EXPECT_EQ(GetLightmapSettingsHooks().realtimeLightmapFormat(), 22);
    EXPECT_NE(GetReflectionProbeCaptureHooks().isGIDataReady, nullptr);
    // The graphics start-up event sets the output format from the device's RGB9e5 support.
    GetGraphicsCaps().supportsTextureFormat[kTexFormatRGB9e5Float] = false;
    EngineCallbacks::Get()[kInitializedEngineGraphicsCallbacks].Invoke();
    EXPECT_FALSE(IsGIOutputRGB9e5());
    EXPECT_EQ(GetLightmapSettingsHooks().realtimeLightmapFormat(), kTexFormatRGBA32);
    GetGraphicsCaps().supportsTextureFormat[kTexFormatRGB9e5Float] = true;
    EngineCallbacks::Get()[kInitializedEngineGraphicsCallbacks].Invoke();
    EXPECT_TRUE(IsGIOutputRGB9e5());
    CleanupGIModule();
    EXPECT_EQ(GetIEnlighten(), nullptr);
    EXPECT_EQ(GetEnlightenRuntimeManager(), nullptr);
    EXPECT_EQ(PlayerLoopCallbacks[kGIUpdate], nullptr);
    EXPECT_EQ(GetLightmapSettingsHooks().giSceneLoaded, nullptr);
    EXPECT_EQ(GetReflectionProbeCaptureHooks().isGIDataReady, nullptr);
    // Albedo and emission come from the renderers' meta pass while the module is up.
    EXPECT_EQ(GetGIAlbedoRenderHooks().renderSystemAlbedo, nullptr);
    InitializeGIModule();
    EXPECT_NE(GetGIAlbedoRenderHooks().renderSystemAlbedo, nullptr);
    m_Manager = GetEnlightenRuntimeManager();
}

TEST_F(GIRuntimeTest, WorkerCountFollowsTheTierPercentage)
{
    GraphicsSettings& g = lightingtestsupport::UseGraphicsSettings(false);
    struct Case
    {
        int32_t percent;
        uint32_t processors;
        uint32_t expected;
    } cases[] = {{100, 6, 6}, {25, 2, 1}, {50, 8, 4}, {0, 8, 1}, {250, 4, 4}, {-10, 4, 1}, {30, 5, 1}, {40, 5, 2}};
    for (const Case& c : cases)
    {
        for (int tier = 0; tier < 3; ++tier)
            g.GetTierSettingsForWrite(tier).realtimeGICPUUsage = c.percent;
        EXPECT_EQ(GetGIWorkerThreadCount(c.processors), c.expected) << c.percent << "% of " << c.processors;
    }
    lightingtestsupport::ClearProjectSettings();
}

TEST_F(GIRuntimeTest, SceneFoldersJoinGIAndTheFileName)
{
    EXPECT_STREQ(GetSceneGIDataFolder("Levels/A.scene").c_str(), "Levels/GI/A");
    EXPECT_STREQ(GetSceneGIDataFolder("Assets/Maps/Town.scene").c_str(), "Assets/Maps/GI/Town");
    EXPECT_STREQ(GetSceneGIDataFolder("Start.scene").c_str(), "GI/Start");
}

TEST_F(GIRuntimeTest, UpdateDoesNothingBeforeDataOrWithRealtimeOff)
{
    m_Manager->m_AlbedoRenderQueue.insert(SampleGIInputSystemHash());
    m_Manager->Update();
    EXPECT_EQ(m_Manager->m_UpdateCount, 0u) << "no update manager yet";
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    m_Settings->GetGISettings().m_EnableRealtimeLightmaps = false;
    m_Manager->m_AlbedoRenderQueue.insert(Hash128(uint64_t(5), uint64_t(5)));
    m_Manager->Update();
    EXPECT_EQ(m_Manager->m_UpdateCount, 0u);
    EXPECT_EQ(m_Manager->m_AlbedoRenderQueue.size(), 2u) << "the queue waits for real-time GI";
    m_Settings->GetGISettings().m_EnableRealtimeLightmaps = true;
    m_Manager->Update();
    EXPECT_EQ(m_Manager->m_UpdateCount, 1u);
    EXPECT_TRUE(m_Manager->m_AlbedoRenderQueue.empty());
}

TEST_F(GIRuntimeTest, SampleDataAddsTheSystemAndProbeSetAndPublishesTheAtlas)
{
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    EXPECT_TRUE(m_Log.Entries().empty()) << m_Log.Entries()[0].message;
    ASSERT_EQ(m_Manager->m_AddedSystems.size(), 1u);
    EXPECT_EQ(m_Manager->m_AddedSystems.begin()->second, SampleGIInputSystemHash());
    EXPECT_TRUE(m_Manager->IsSystemInUpdateManager(SampleGISystemHash()));
    ASSERT_EQ(m_Manager->m_AddedProbeSets.size(), 1u);
    ASSERT_EQ(m_Manager->m_AtlasTextures.size(), 1u);
    AtlasTextureRecord* record = Record();
    EXPECT_EQ(record->useCount.load(), 2) << "irradiance and directionality attached";
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_NE(record->textureIds[slot], 0) << slot;
    Texture2D* irradiance = m_Manager->GetSystemOutputTexture(SampleGISystemHash(), 0);
    ASSERT_NE(irradiance, nullptr);
    EXPECT_EQ(irradiance->GetDataWidth(), 16);
    EXPECT_STREQ(irradiance->GetName(), "Quarn GI (16x16) Irradiance RGB9e5");
    EXPECT_EQ(irradiance->GetTextureFormat(), kTexFormatRGB9e5Float);
    // The RGBX texture is copied into the third texture at the system's offset.
    Texture2D* third = m_Manager->GetSystemOutputTexture(SampleGISystemHash(), 2);
    ASSERT_NE(third, nullptr);
    const uint32_t* texels = reinterpret_cast<const uint32_t*>(third->GetImageData()->GetLevelData(0, 0));
    EXPECT_EQ(texels[2 * 16 + 4], 0xFF4D80E6u);
    EXPECT_EQ(texels[2 * 16 + 4 + 4], 0xFFCCCCCCu);
    EXPECT_EQ(texels[0], 0u);
    const SharedLightmapData& shared = m_Settings->GetSharedData();
    ASSERT_EQ(shared.dynamicCount, 1);
    EXPECT_EQ(shared.dynamic[0].lightmap, irradiance->GetTextureID());
    // The probe output reaches the light probes (three probes, the set at 1 and 2).
    EXPECT_EQ(m_Probes->GetRealtimeCoefficients(), m_Manager->m_PublishedProbeOutput.data());
    EXPECT_EQ(m_Probes->GetRealtimeCoefficientCount(), 3u);
    EXPECT_EQ(m_Manager->m_AlbedoRenderQueue.count(SampleGIInputSystemHash()), 1u);
}

TEST_F(GIRuntimeTest, SynchronousUpdateWritesTheAtlasAndTheProbes)
{
    m_Manager->m_SynchronousUpdate = true;
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    EXPECT_FALSE(m_Manager->IsOutputReady());
    m_Manager->Update();
    m_Manager->m_UpdateManager->FlushCommands();
    EXPECT_GE(m_Manager->m_LastFrameTicks, 1u);
    EXPECT_EQ(m_Manager->m_AlbedoUploadCount, 1u);
    // Step 10 of the next frame uploads what the last update wrote.
    m_Manager->Update();
    m_Manager->m_UpdateManager->FlushCommands();
    EXPECT_GE(m_Manager->m_OutputTextureVersion, 1u);
    Texture2D* irradiance = m_Manager->GetSystemOutputTexture(SampleGISystemHash(), 0);
    ASSERT_NE(irradiance, nullptr);
    const uint32_t* texels = reinterpret_cast<const uint32_t*>(irradiance->GetImageData()->GetLevelData(0, 0));
    // The solver's values sit in the system's block at (4, 2), 8 x 4; the rest of the atlas stays 0.
    const Enlighten::CpuSystem* system = static_cast<const Enlighten::CpuSystem*>(
        m_Manager->m_UpdateManager->FindSystem(Geo::GeoGuid{SampleGIInputSystemHash().hashData.u64[0], SampleGIInputSystemHash().hashData.u64[1]}));
    ASSERT_NE(system, nullptr);
    EXPECT_GE(system->GetUpdateCount(), 2u);
    EXPECT_EQ(texels[0], 0u);
    EXPECT_EQ(texels[15 * 16 + 15], 0u);
    // Without lights, environment or emission the block is written black.
    float before = 0.0f;
    for (int y = 2; y < 6; ++y)
        for (int x = 4; x < 12; ++x)
        {
            float rgb[3];
            Enlighten::DecodeRGB9E5(texels[y * 16 + x], rgb);
            before = std::max(before, rgb[0] + rgb[1] + rgb[2]);
        }
    EXPECT_EQ(before, 0.0f);
    int lit = 0;
    // The floor's animated emission turns red; the ceiling takes its light, the floor the
    // ceiling's bounce.
    const ColorRGBAf red(1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(UpdateDynamicEmissive(GIEmissiveKeys{samplecontent::SampleGIFloorInstanceHash(), SampleGIInputSystemHash()},
                                      m_Manager->m_LoadedData.m_RadiosityData[SampleGISystemHash()], red));
    m_Manager->m_AlbedoUploadQueue.insert(SampleGIInputSystemHash());
    for (int frame = 0; frame < 3; ++frame)
    {
        m_Manager->Update();
        m_Manager->m_UpdateManager->FlushCommands();
    }
    m_Manager->Update();
    float maxRed = 0.0f, maxGreen = 0.0f;
    for (int y = 2; y < 6; ++y)
        for (int x = 4; x < 12; ++x)
        {
            float rgb[3];
            Enlighten::DecodeRGB9E5(texels[y * 16 + x], rgb);
            lit += rgb[0] > 0.0f;
            maxRed = std::max(maxRed, rgb[0]);
            maxGreen = std::max(maxGreen, rgb[1]);
        }
    EXPECT_EQ(system->GetUpdateCount(), m_Manager->m_UpdateCount) << "a synchronous frame leaves no solve running";
    EXPECT_EQ(lit, 32) << "every texel of the block receives the red bounce";
    EXPECT_GT(maxRed, 0.0f);
    EXPECT_EQ(maxGreen, 0.0f);
    EXPECT_TRUE(m_Manager->IsOutputReady());
    // The probes between the quads take the red radiance: probe 0 (not in the set) stays 0.
    const SphericalHarmonicsL2* sh = m_Probes->GetRealtimeCoefficients();
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(sh[0].sh[0], 0.0f);
    EXPECT_GT(sh[1].sh[0], 0.0f) << "red DC term";
    EXPECT_EQ(sh[1].sh[9], 0.0f) << "green DC term";
    EXPECT_GT(m_Manager->m_ProbeChangeNotifications, 0u);
}

TEST_F(GIRuntimeTest, SynchronousUpdateWithoutSystemsTicksOnce)
{
    m_Settings->GetEnlightenSceneMapping().Clear();
    m_Manager->m_SynchronousUpdate = true;
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    m_Manager->Update();
    EXPECT_EQ(m_Manager->m_LastFrameTicks, 1u);
    EXPECT_EQ(m_Manager->m_UpdateCount, 1u);
}

TEST_F(GIRuntimeTest, UnchangedMappingChangesNothingAndAnEmptyOneRemovesEverything)
{
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    AtlasTextureRecord* record = Record();
    const int32_t irradiance = record->textureIds[0];
    m_Manager->m_AlbedoRenderQueue.clear();
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    EXPECT_EQ(Record(), record);
    EXPECT_EQ(record->textureIds[0], irradiance);
    EXPECT_EQ(record->useCount.load(), 2);
    EXPECT_EQ(m_Manager->m_AlbedoRenderQueue.size(), 1u) << "every system renders its albedo again";

    m_Settings->GetEnlightenSceneMapping().Clear();
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    EXPECT_TRUE(m_Manager->m_AddedSystems.empty());
    EXPECT_TRUE(m_Manager->m_AddedProbeSets.empty());
    EXPECT_TRUE(m_Manager->m_LoadedData.m_RadiosityData.empty());
    EXPECT_TRUE(m_Manager->m_LoadedData.m_ProbeSetData.empty());
    EXPECT_EQ(m_Settings->GetSharedData().dynamicCount, 0);
    EXPECT_EQ(Record()->useCount.load(), 0) << "the destroyed system gave its uses back";
    m_Manager->Update();
    EXPECT_TRUE(m_Manager->m_AtlasTextures.empty()) << "released at the end of the frame";
    EXPECT_EQ(FindObjectInInstanceIDMap(irradiance), nullptr);
}

TEST_F(GIRuntimeTest, MissingFilesAndBadMappingsAreRefusedWithTheirErrors)
{
    const std::string system = HashText(SampleGISystemHash());
    {
        // No data folder: loading fails and the system is not added.
        m_Manager->UpdateFromLightingData((m_Dir + "/Nowhere").c_str());
        EXPECT_EQ(Errors("Failed loading Enlighten system data for hash: 0x" + system), 1);
        EXPECT_EQ(Errors("Error adding Enlighten system data: " + system + ". RadiosityData is missing."), 1);
        EXPECT_EQ(Errors("Error adding Enlighten probeset " + HashText(SampleGIProbeSetHash()) + ": Data not available."), 1);
        EXPECT_TRUE(m_Manager->m_AddedSystems.empty());
    }
    struct Case
    {
        const char* what;
        int32_t atlasSize, offsetX, offsetY;
    } cases[] = {
        {"block past the right edge", 8, 4, 0},
        {"block past the bottom", 16, 0, 14},
        {"negative offset", 16, -1, 0},
        {"empty atlas", 0, 0, 0},
        // The system fits, but the atlas named for it would be 3 GB of textures.
        {"an atlas of 16384 for a 16-texel system", 16384, 4, 2},
        {"twice the GI atlas cap", 2 * kMaxGIAtlasSize, 4, 2},
    };
    for (const Case& c : cases)
    {
        m_Log.Reset();
        SetSampleMapping(m_Settings->GetEnlightenSceneMapping(), c.atlasSize, c.offsetX, c.offsetY);
        m_Manager->UpdateFromLightingData(m_Folder.c_str());
        EXPECT_EQ(m_Manager->GetSystemOutputTexture(SampleGISystemHash(), 0), nullptr) << c.what;
        EXPECT_TRUE(m_Manager->m_AtlasTextures.empty() || Record()->useCount.load() == 0) << c.what;
        EXPECT_EQ(Errors("GI output for inputsystem: " + HashText(SampleGIInputSystemHash()) + " (" + system + ") is missing."), 1)
            << c.what;
        const std::string named = "Enlighten system " + HashText(SampleGIInputSystemHash()) + " names an atlas of " +
                                  std::to_string(c.atlasSize) + " texels a side; atlases of more than " +
                                  std::to_string(kMaxGIAtlasSize) + " are refused.";
        // Said for each output the system attaches.
        EXPECT_EQ(Errors(named) > 0, c.atlasSize > kMaxGIAtlasSize) << c.what;
        m_Settings->GetEnlightenSceneMapping().Clear();
        m_Manager->UpdateFromLightingData(m_Folder.c_str());
        m_Manager->Update();
    }
    // An atlas index past the table: no atlas, nothing indexed.
    m_Log.Reset();
    SetSampleMapping(m_Settings->GetEnlightenSceneMapping());
    m_Settings->GetEnlightenSceneMapping().m_Systems[0].atlasIndex = 3;
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    EXPECT_EQ(m_Manager->GetSystemOutputTexture(SampleGISystemHash(), 0), nullptr);
    EXPECT_TRUE(m_Manager->m_AtlasTextures.empty());
}

// An atlas's three textures are made at its stated side, so a stated side is bounded by the
// outputs placed in it: the sample's 8 x 4 system could name an atlas of 4096 (16.8 million
// texels a texture) and have it made. Real atlases, as the sample and the tests place the system,
// pass unchanged; sides far beyond the outputs are refused with a message, the system not shown.
TEST_F(GIRuntimeTest, AnAtlasIsBoundedByTheOutputsPlacedInIt)
{
    const std::string system = HashText(SampleGIInputSystemHash());
    struct Case
    {
        const char* what;
        int32_t atlasSize, offsetX, offsetY;
        int repeats; // times the mapping names the system in the atlas
        bool made;
    } cases[] = {
        {"the sample's own atlas of 8 at (0, 0)", samplecontent::kSampleGIAtlasSize, 0, 0, 1, true},
        {"the tests' atlas of 16 at (4, 2)", 16, 4, 2, 1, true},
        {"a small scene's atlas of the floor side, 128, at (100, 60)", kMinGIAtlasSizeAllowed, 100, 60, 1, true},
        {"an atlas of 4096 for the 8 x 4 system", kMaxGIAtlasSize, 4, 2, 1, false},
        {"an atlas of 256 for it", 256, 4, 2, 1, false},
        {"an atlas of 1024 with the system at its far corner", 1024, 1016, 1020, 1, false},
        {"an atlas of 4096 naming the system 20,000 times", kMaxGIAtlasSize, 4, 2, 20000, false},
    };
    for (const Case& c : cases)
    {
        m_Log.Reset();
        EnlightenSceneMapping& mapping = m_Settings->GetEnlightenSceneMapping();
        SetSampleMapping(mapping, c.atlasSize, c.offsetX, c.offsetY);
        for (int k = 1; k < c.repeats; ++k)
            mapping.m_Systems.push_back(mapping.m_Systems[0]);
        m_Manager->UpdateFromLightingData(m_Folder.c_str());
        Texture2D* irradiance = m_Manager->GetSystemOutputTexture(SampleGISystemHash(), 0);
        const std::string refused = "Enlighten system " + system + " names an atlas of " + std::to_string(c.atlasSize) +
                                    " texels a side for outputs of 32 texels (the longest side 8); an atlas of more than " +
                                    std::to_string(kMinGIAtlasSizeAllowed) + " for them is refused.";
        if (c.made)
        {
            ASSERT_NE(irradiance, nullptr) << c.what;
            EXPECT_EQ(irradiance->GetDataWidth(), c.atlasSize) << c.what;
            EXPECT_EQ(Errors("names an atlas of"), 0) << c.what;
        }
        else
        {
            EXPECT_EQ(irradiance, nullptr) << c.what;
            EXPECT_TRUE(m_Manager->m_AtlasTextures.empty() || Record()->textureIds[0] == 0) << c.what;
            // Said for each output the system attaches.
            EXPECT_EQ(Errors(refused), 2) << c.what;
        }
        m_Settings->GetEnlightenSceneMapping().Clear();
        m_Manager->UpdateFromLightingData(m_Folder.c_str());
        m_Manager->Update();
    }
}

// The side allowed for outputs of real shapes, as a packer that fills half of a power-of-two
// square places them; a side past twice the packed square's is refused.
TEST(GIAtlasSize, AllowedSidesAdmitRealPackingsOfTheirOutputs)
{
    struct Case
    {
        const char* what;
        int64_t longest;
        uint64_t texels;
        int64_t packed; // a real atlas side for them
        int64_t allowed;
    } cases[] = {
        {"one tiny system", 8, 32, 8, kMinGIAtlasSizeAllowed},
        {"forty systems of 32 x 32", 32, 40 * 1024, 256, 512},
        {"a strip of 300 x 20", 300, 6000, 512, 1024},
        {"a hundred systems of 64 x 48, half the square filled", 64, 100 * 64 * 48, 1024, 2048},
        {"one system of 1,100 x 900", 1100, 1100 * 900, 2048, 4096},
        {"nothing loaded", 0, 0, 0, kMinGIAtlasSizeAllowed},
    };
    for (const Case& c : cases)
    {
        const int64_t allowed = GIAtlasSizeAllowed(c.longest, c.texels);
        EXPECT_EQ(allowed, c.allowed) << c.what;
        EXPECT_LE(c.packed, allowed) << c.what;
    }
}

// A second system (or probe set) whose core carries a GUID already added is refused: it would
// take over the first one's kit entry, output textures and atlas uses.
TEST_F(GIRuntimeTest, ASecondSystemOrProbeSetUnderAnAddedGUIDIsRefused)
{
    // Copies of the sample's files under hashes that sort after the originals.
    const Hash128 twin(~uint64_t(0), uint64_t(1)), twinProbes(~uint64_t(0), uint64_t(2));
    auto copy = [&](const Hash128& from, const Hash128& to, GIDataKind kind) {
        const std::string ext = GetGIDataExtension(kind).c_str();
        const std::string source = m_Folder + "/" + MakeGIDataFileName(from, ext.c_str()).c_str();
        const std::string target = m_Folder + "/" + MakeGIDataFileName(to, ext.c_str()).c_str();
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    };
    for (GIDataKind kind : {kGIInputWorkspace, kGIVisibility, kGISystemCore, kGIMaterialData, kGIRGBXTexture, kGITexelGrid})
        copy(SampleGISystemHash(), twin, kind);
    for (GIDataKind kind : {kGIProbeSetCore, kGIProbePositions})
        copy(SampleGIProbeSetHash(), twinProbes, kind);
    // The kit's allocations from here on are tracked, by the name each object is made with.
    TrackingKitAllocator tracker;
    InstallGIKit(&tracker);
    EnlightenSceneMapping& m = m_Settings->GetEnlightenSceneMapping();
    SetSampleMapping(m);
    EnlightenSystemInformation second = m.m_Systems[0];
    second.radiositySystemHash = twin;
    second.atlasOffsetY = 8;
    m.m_Systems.push_back(second);
    m.m_Probesets.push_back(twinProbes);
    m_Probes->GetData().m_ProbeSets.push_back(ProbeSetIndex{twinProbes, 1, 2});
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    EXPECT_EQ(Errors("Error adding Enlighten system " + HashText(twin) + ": its GUID " + HashText(SampleGIInputSystemHash()) +
                     " is already used by " + HashText(SampleGISystemHash()) + "."),
              1);
    EXPECT_EQ(Errors("Error adding Enlighten probeset " + HashText(twinProbes) + ": its GUID " + HashText(SampleGIProbeSetHash()) +
                     " is already used by " + HashText(SampleGIProbeSetHash()) + "."),
              1);
    EXPECT_EQ(m_Manager->m_AddedSystems.size(), 1u);
    EXPECT_EQ(m_Manager->m_AtlasedSystems.size(), 1u);
    EXPECT_EQ(m_Manager->m_AddedProbeSets.size(), 1u);
    EXPECT_TRUE(m_Manager->IsSystemInUpdateManager(SampleGISystemHash()));
    EXPECT_FALSE(m_Manager->IsSystemInUpdateManager(twin));
    EXPECT_EQ(m_Manager->m_LoadedData.m_RadiosityData.count(twin), 0u) << "the refused system's data is dropped";
    EXPECT_NE(m_Manager->GetSystemOutputTexture(SampleGISystemHash(), 0), nullptr);
    ASSERT_NE(Record(), nullptr);
    EXPECT_EQ(Record()->useCount.load(), 2) << "only the added system holds the atlas";
    EXPECT_EQ(tracker.Live("QuarnGPUTexture"), 2) << "one system's two output textures";

    // Everything goes with an empty mapping, the output textures included.
    m.Clear();
    m_Probes->GetData().m_ProbeSets.resize_uninitialized(1);
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    m_Manager->Update();
    EXPECT_TRUE(m_Manager->m_AddedSystems.empty());
    EXPECT_TRUE(m_Manager->m_AtlasTextures.empty());
    EXPECT_EQ(tracker.Live("QuarnGPUTexture"), 0);
    EXPECT_EQ(tracker.Live("QuarnGPUTextureUpdater"), 0);
    // The module's own allocator takes over again before the tracker goes.
    CleanupGIModule();
    InitializeGIModule();
    m_Manager = GetEnlightenRuntimeManager();
}

// Animated emission on one renderer: only its quad's points emit, the other quad's keep their
// emission, and the state goes with the system's data (a reload starts from the precomputed 0).
TEST_F(GIRuntimeTest, AnimatedEmissionOfOneRendererLightsOnlyItsPointsAndGoesWithTheSystem)
{
    // The floor is the mapping's renderer 0 (a null renderer stands for it), the ceiling 77.
    auto map = [&](const Hash128& floorInstance) {
        EnlightenSceneMapping& m = m_Settings->GetEnlightenSceneMapping();
        SetSampleMapping(m);
        m.m_Renderers[0].instanceHash = samplecontent::SampleGICeilingInstanceHash();
        EnlightenRendererInformation floor;
        floor.renderer = 0;
        floor.systemId = 0;
        floor.instanceHash = floorInstance;
        m.m_Renderers.push_back(floor);
        m.m_Systems[0].rendererSize = 2;
        m.RebuildRendererMap();
    };
    auto emission = [&]() {
        std::vector<float> out;
        auto it = m_Manager->m_LoadedData.m_RadiosityData.find(SampleGISystemHash());
        if (it != m_Manager->m_LoadedData.m_RadiosityData.end() && it->second.emissiveBuffer != nullptr)
            out.assign(it->second.emissiveBuffer->Colours(), it->second.emissiveBuffer->Colours() + it->second.emissiveBuffer->numPoints * 4);
        return out;
    };
    map(samplecontent::SampleGIFloorInstanceHash());
    m_Manager->m_SynchronousUpdate = true;
    EXPECT_FALSE(m_Manager->UpdateRendererEmissive(nullptr, ColorRGBAf(1, 0, 0, 1))) << "the system's data is not loaded yet";
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    m_Manager->Update();
    m_Manager->m_AlbedoUploadQueue.clear();

    ASSERT_TRUE(m_Manager->UpdateRendererEmissive(nullptr, ColorRGBAf(1, 0, 0, 1)));
    EXPECT_EQ(m_Manager->m_AlbedoUploadQueue.count(SampleGIInputSystemHash()), 1u);
    for (int frame = 0; frame < 3; ++frame)
        m_Manager->Update();
    std::vector<float> e = emission();
    ASSERT_EQ(e.size(), 32u * 4u);
    // Points 0..15 are the floor, 16..31 the ceiling.
    for (int p = 0; p < 32; ++p)
    {
        EXPECT_FLOAT_EQ(e[p * 4 + 0], p < 16 ? 1.0f : 0.0f) << p;
        EXPECT_FLOAT_EQ(e[p * 4 + 1], 0.0f) << p;
    }
    // The ceiling receives the floor's red.
    float ceiling[3] = {0, 0, 0};
    Texture2D* irradiance = m_Manager->GetSystemOutputTexture(SampleGISystemHash(), 0);
    ASSERT_NE(irradiance, nullptr);
    const uint32_t* texels = reinterpret_cast<const uint32_t*>(irradiance->GetImageData()->GetLevelData(0, 0));
    for (int y = 2; y < 6; ++y)
        for (int x = 8; x < 12; ++x)
        {
            float rgb[3];
            Enlighten::DecodeRGB9E5(texels[y * 16 + x], rgb);
            for (int c = 0; c < 3; ++c)
                ceiling[c] += rgb[c];
        }
    EXPECT_GT(ceiling[0], 0.0f);
    EXPECT_EQ(ceiling[1], 0.0f);

    // The mapping's renderer whose instance the data's materials do not list changes nothing.
    map(Hash128(uint64_t(9), uint64_t(9)));
    m_Manager->m_AlbedoUploadQueue.clear();
    EXPECT_FALSE(m_Manager->UpdateRendererEmissive(nullptr, ColorRGBAf(0, 1, 0, 1)));
    EXPECT_TRUE(m_Manager->m_AlbedoUploadQueue.empty());

    // Unloaded (with an upload still queued, which goes with it) and loaded again: nothing emits
    // until a colour is set again.
    map(samplecontent::SampleGIFloorInstanceHash());
    ASSERT_TRUE(m_Manager->UpdateRendererEmissive(nullptr, ColorRGBAf(0, 0, 1, 1)));
    m_Settings->GetEnlightenSceneMapping().Clear();
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    EXPECT_TRUE(m_Manager->m_LoadedData.m_RadiosityData.empty());
    m_Log.Reset();
    m_Manager->Update();
    EXPECT_EQ(Errors("Failed to issue albedo update."), 0);
    map(samplecontent::SampleGIFloorInstanceHash());
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    m_Manager->Update();
    e = emission();
    ASSERT_EQ(e.size(), 32u * 4u);
    for (int p = 0; p < 32; ++p)
        EXPECT_FLOAT_EQ(e[p * 4 + 0] + e[p * 4 + 1] + e[p * 4 + 2], 0.0f) << p;
    // The animated colour is sRGB: mid grey reaches the kit linear.
    ASSERT_TRUE(UpdateDynamicEmissive(GIEmissiveKeys{samplecontent::SampleGIFloorInstanceHash(), SampleGIInputSystemHash()},
                                      m_Manager->m_LoadedData.m_RadiosityData[SampleGISystemHash()], ColorRGBAf(0.5f, 0.5f, 0.5f, 1)));
    // The buffer takes the colour at the update's albedo upload.
    m_Manager->m_AlbedoUploadQueue.insert(SampleGIInputSystemHash());
    m_Manager->Update();
    e = emission();
    EXPECT_NEAR(e[0], 0.2140f, 1e-4f);
    EXPECT_NEAR(e[2], 0.2140f, 1e-4f);
    EXPECT_EQ(e[16 * 4], 0.0f);
}

// A non-finite emission colour made the whole system's irradiance 0 (NaN) or saturated it
// (infinity): it is refused with a message and the emission the system had stays.
TEST_F(GIRuntimeTest, ANonFiniteEmissionColourIsRefusedWithAMessage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    RadiosityData* data = nullptr;
    m_Manager->m_SynchronousUpdate = true;
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    m_Manager->Update();
    data = &m_Manager->m_LoadedData.m_RadiosityData[SampleGISystemHash()];
    const GIEmissiveKeys keys{samplecontent::SampleGIFloorInstanceHash(), SampleGIInputSystemHash()};
    ASSERT_TRUE(UpdateDynamicEmissive(keys, *data, ColorRGBAf(1, 0, 0, 1)));
    m_Manager->m_AlbedoUploadQueue.insert(SampleGIInputSystemHash());
    m_Manager->Update();
    ASSERT_NE(data->emissiveBuffer, nullptr);
    const std::vector<float> before(data->emissiveBuffer->Colours(),
                                    data->emissiveBuffer->Colours() + data->emissiveBuffer->numPoints * 4);
    ASSERT_FLOAT_EQ(before[0], 1.0f);
    const ColorRGBAf refused[] = {ColorRGBAf(nan, 0, 0, 1), ColorRGBAf(inf, 0, 0, 1), ColorRGBAf(0, -inf, 0, 1),
                                  ColorRGBAf(0, 0, 0, nan)};
    for (const ColorRGBAf& colour : refused)
    {
        m_Log.Reset();
        EXPECT_FALSE(UpdateDynamicEmissive(keys, *data, colour)) << colour.r << " " << colour.g << " " << colour.a;
        m_Manager->m_AlbedoUploadQueue.insert(SampleGIInputSystemHash());
        m_Manager->Update();
        const std::vector<float> after(data->emissiveBuffer->Colours(),
                                       data->emissiveBuffer->Colours() + data->emissiveBuffer->numPoints * 4);
        EXPECT_EQ(after, before) << colour.r << " " << colour.g << " " << colour.a;
        bool named = false;
        for (const auto& entry : m_Log.Entries())
            named = named || entry.message.find("is not finite; it is not applied") != std::string::npos;
        EXPECT_TRUE(named);
    }
}

TEST_F(GIRuntimeTest, ProbeSetsTheLightProbesDoNotListAreSkippedSilently)
{
    m_Probes->GetData().m_ProbeSets.clear();
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    EXPECT_TRUE(m_Manager->m_AddedProbeSets.empty());
    EXPECT_TRUE(m_Log.Entries().empty());
    // A set that would run past the light probes' array, or whose probe count differs from the
    // kit's, is refused.
    const ProbeSetIndex refused[] = {{SampleGIProbeSetHash(), 2, 2}, {SampleGIProbeSetHash(), 0, 3}, {SampleGIProbeSetHash(), 1, 1},
                                     {SampleGIProbeSetHash(), -1, 2}};
    for (const ProbeSetIndex& set : refused)
    {
        m_Log.Reset();
        m_Probes->GetData().m_ProbeSets.clear();
        m_Probes->GetData().m_ProbeSets.push_back(set);
        m_Manager->UpdateFromLightingData(m_Folder.c_str());
        EXPECT_TRUE(m_Manager->m_AddedProbeSets.empty()) << set.m_Offset << "+" << set.m_Size;
        // Refused at the mapping's step and once more when the added sets follow the loaded ones.
        EXPECT_EQ(Errors("Error adding Enlighten probe set: Failed to allocate probe set " + HashText(SampleGIProbeSetHash()) + "."), 2)
            << set.m_Offset << "+" << set.m_Size;
    }
}

TEST_F(GIRuntimeTest, ProbeCountChangeResizesTheOutputAndTheProbesTakeIt)
{
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    EXPECT_EQ(m_Manager->m_ProbeOutput.size(), 3u);
    m_Probes->GetData().m_Positions.resize_initialized(5, Vector3f(0, 0, 0));
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    EXPECT_EQ(m_Manager->m_ProbeOutput.size(), 5u);
    EXPECT_EQ(m_Probes->GetRealtimeCoefficientCount(), 5u);
    EXPECT_EQ(m_Manager->m_AddedProbeSets.size(), 1u) << "re-added over the new array";
    CleanupGIModule();
    EXPECT_EQ(m_Probes->GetRealtimeCoefficients(), nullptr) << "the manager's array is detached when it goes";
    InitializeGIModule();
    m_Manager = GetEnlightenRuntimeManager();
}

// The asset the output was handed to stops reading it when another asset (or none) becomes
// current, as at a scene change, before the manager resizes or frees the array under it.
TEST_F(GIRuntimeTest, LightProbesNoLongerCurrentLetGoOfTheOutput)
{
    struct Row
    {
        const char* what;
        int32_t nextProbeCount; // -1: no light probes current
        bool destroyManager;
    } rows[] = {
        {"another asset with more probes", 7, false},
        {"another asset with as many probes", 3, false},
        {"no light probes", -1, false},
        {"another asset, then the manager goes", 3, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        m_Settings->SetLightProbesID(m_Probes->GetInstanceID());
        m_Manager->UpdateFromLightingData(m_Folder.c_str());
        ASSERT_EQ(m_Probes->GetRealtimeCoefficients(), m_Manager->m_PublishedProbeOutput.data());
        LightProbes* next = nullptr;
        if (row.nextProbeCount >= 0)
        {
            next = static_cast<LightProbes*>(Object::Produce(&TypeStorage::LightProbes, 0, kMemBaseObject, kCreateObjectDefault));
            next->Reset();
            next->GetData().m_Positions.resize_initialized(size_t(row.nextProbeCount), Vector3f(0, 0, 0));
            next->GetData().m_ProbeSets.push_back(ProbeSetIndex{SampleGIProbeSetHash(), 1, 2});
        }
        m_Settings->SetLightProbesID(next != nullptr ? next->GetInstanceID() : 0);
        m_Manager->UpdateFromLightingData(m_Folder.c_str());
        EXPECT_EQ(m_Probes->GetRealtimeCoefficients(), nullptr) << "the old asset would read the array the manager owns";
        EXPECT_EQ(m_Probes->GetRealtimeCoefficientCount(), 0u);
        if (next != nullptr)
        {
            EXPECT_EQ(next->GetRealtimeCoefficients(), m_Manager->m_PublishedProbeOutput.data());
            EXPECT_EQ(next->GetRealtimeCoefficientCount(), size_t(row.nextProbeCount));
        }
        if (row.destroyManager)
        {
            CleanupGIModule();
            EXPECT_EQ(next->GetRealtimeCoefficients(), nullptr) << "the attached asset is let go with the manager";
            InitializeGIModule();
            m_Manager = GetEnlightenRuntimeManager();
        }
        m_Settings->SetLightProbesID(m_Probes->GetInstanceID());
        m_Manager->UpdateFromLightingData(m_Folder.c_str());
        EXPECT_EQ(m_Probes->GetRealtimeCoefficients(), m_Manager->m_PublishedProbeOutput.data()) << "taken again when current again";
        if (next != nullptr)
        {
            EXPECT_EQ(next->GetRealtimeCoefficients(), nullptr);
            DeleteObject(next);
        }
    }
}

TEST_F(GIRuntimeTest, SettingsChangesRecreateTheUpdateManagerWithEverySystem)
{
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    HLRTManager* first = m_Manager->m_UpdateManager;
    m_Manager->Update();
    EXPECT_EQ(m_Manager->m_UpdateManager, first);
    struct Change
    {
        const char* what;
        void (*apply)(LightmapSettings&);
    } changes[] = {
        {"output format", [](LightmapSettings&) { GIOutputFormats[0] = kTexFormatRGBA32; }},
        {"lightmaps mode", [](LightmapSettings& s) { s.SetLightmapsMode(s.GetLightmapsMode() == 0 ? 1 : 0); }},
    };
    for (const Change& c : changes)
    {
        c.apply(*m_Settings);
        m_Manager->Update();
        EXPECT_EQ(m_Manager->m_AddedSystems.size(), 1u) << c.what;
        EXPECT_EQ(m_Manager->m_AddedProbeSets.size(), 1u) << c.what;
        EXPECT_TRUE(m_Manager->IsSystemInUpdateManager(SampleGISystemHash())) << c.what;
        EXPECT_FALSE(m_Manager->UpdateManagerSettingsChanged()) << c.what;
    }
    EXPECT_EQ(m_Manager->m_OutputFormat, uint32_t(kTexFormatRGBA32));
}

TEST_F(GIRuntimeTest, WorkerPropertiesAreSentOnlyWhenTheyChange)
{
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    m_Manager->m_UpdateManager->FlushCommands();
    const Enlighten::WorkerProperties& sent = m_Manager->m_UpdateManager->GetWorker().GetProperties();
    EXPECT_EQ(sent.m_Limit, 2);
    EXPECT_FLOAT_EQ(sent.m_Fifth, 0.2f);
    EXPECT_EQ(sent.m_Flags & 0x40, 0);
    m_Settings->GetGISettings().m_BounceScale = 0.25f;
    m_Manager->UpdateWorkerProperties(false);
    m_Manager->m_UpdateManager->FlushCommands();
    EXPECT_FLOAT_EQ(m_Manager->m_UpdateManager->GetWorker().GetProperties().m_BounceScale, 0.25f);
}

TEST_F(GIRuntimeTest, QueuesHoldEachSystemOnceAndRendererLookupsFollowTheMapping)
{
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    m_Manager->m_AlbedoRenderQueue.clear();
    EXPECT_TRUE(m_Manager->UpdateRendererAlbedo(77));
    EXPECT_TRUE(m_Manager->UpdateRendererAlbedo(77));
    EXPECT_FALSE(m_Manager->UpdateRendererAlbedo(78));
    EXPECT_EQ(m_Manager->m_AlbedoRenderQueue.size(), 1u);
    EXPECT_FALSE(m_Manager->UpdateRendererEmissive(nullptr, ColorRGBAf(1, 1, 1, 1))) << "no renderer counts as id 0";
    m_Manager->m_SynchronousUpdate = true;
    m_Manager->Update();
    EXPECT_EQ(m_Manager->m_AlbedoUploadCount, 1u) << "rendered and uploaded once";
    m_Manager->Update();
    EXPECT_EQ(m_Manager->m_AlbedoUploadCount, 1u);
}

TEST_F(GIRuntimeTest, AtlasRecordStillInUseAtClearKeepsItsTexturesUntilItsSystemGoes)
{
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    AtlasTextureRecord* record = Record();
    const int32_t irradiance = record->textureIds[0];
    // A user the kit has not destroyed yet (as a system still queued for removal would be).
    record->useCount.fetch_add(2);
    m_Manager->Clear();
    EXPECT_EQ(Errors("Attempting to release atlas texture that is in use. Cannot release texture."), 1);
    EXPECT_TRUE(m_Manager->m_AtlasTextures.empty());
    EXPECT_NE(FindObjectInInstanceIDMap(irradiance), nullptr) << "the in-use record keeps its textures";
    EXPECT_EQ(record->useCount.load(), 2) << "the record is alive: the late user gives its uses back into it";
    record->useCount.fetch_sub(2);
    m_Manager->Update();
    m_Settings->GetEnlightenSceneMapping().Clear();
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    m_Manager->Update();
    EXPECT_EQ(FindObjectInInstanceIDMap(irradiance), nullptr) << "freed once its counts reached 0";
}
} // namespace giruntime_tests

namespace giruntime_tests
{
// A white directional light shining straight down (its forward axis turned to -y).
Light* MakeDownLight()
{
    Light* light = lightingtestsupport::MakeLight(kLightDirectional, "Sun");
    light->GetGameObject().GetTransform().SetRotation(Quaternionf(std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f)));
    return light;
}

// Synchronous frames of the first scene's data until the solve has run, then the summed
// irradiance of the ceiling (the right half of the system's block, x 8..11 of the atlas).
bool SolveAndReadCeiling(EnlightenRuntimeManager& manager, const std::string& folder, float ceiling[3])
{
    manager.m_SynchronousUpdate = true;
    manager.UpdateFromLightingData(folder.c_str());
    for (int frame = 0; frame < 4; ++frame)
    {
        manager.Update();
        manager.m_UpdateManager->FlushCommands();
    }
    manager.Update();
    Texture2D* irradiance = manager.GetSystemOutputTexture(SampleGISystemHash(), 0);
    if (irradiance == nullptr)
        return false;
    const uint32_t* texels = reinterpret_cast<const uint32_t*>(irradiance->GetImageData()->GetLevelData(0, 0));
    for (int y = 2; y < 6; ++y)
        for (int x = 8; x < 12; ++x)
        {
            float rgb[3];
            Enlighten::DecodeRGB9E5(texels[y * 16 + x], rgb);
            for (int c = 0; c < 3; ++c)
                ceiling[c] += rgb[c];
        }
    return true;
}

TEST_F(GIRuntimeTest, TheSunOnTheWarmFloorBouncesOntoTheCeiling)
{
    Light* sun = MakeDownLight();
    // The ceiling gathers the floor's warm bounce.
    float ceiling[3] = {0, 0, 0};
    ASSERT_TRUE(SolveAndReadCeiling(*m_Manager, m_Folder, ceiling));
    EXPECT_EQ(m_Manager->m_Lights.size(), 1u);
    EXPECT_GT(ceiling[0], 0.0f);
    EXPECT_GT(ceiling[0], ceiling[1] * 1.5f) << "red over green, as the floor's albedo";
    EXPECT_GT(ceiling[1], ceiling[2]);
    lightingtestsupport::DestroyLight(sun);
}

TEST_F(GIRuntimeTest, LightsAreSentOnlyWhenTheyChange)
{
    Light* sun = MakeDownLight();
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    m_Manager->UpdateLights();
    ASSERT_EQ(m_Manager->m_Lights.size(), 1u);
    const Hash128 first = m_Manager->m_Lights.begin()->first;
    EXPECT_EQ(m_Manager->m_Lights.begin()->second, sun->GetInstanceID());
    m_Manager->UpdateLights();
    EXPECT_EQ(m_Manager->m_Lights.begin()->first, first) << "unchanged";
    struct Change
    {
        const char* what;
        void (*apply)(Light&);
        size_t expected;
    } changes[] = {
        {"intensity", [](Light& l) { l.SetIntensity(2.0f); }, 1},
        {"colour", [](Light& l) { l.SetColor(ColorRGBAf(1, 0, 0, 1)); }, 1},
        {"bounce", [](Light& l) { l.SetBounceIntensity(0.5f); }, 1},
        {"moved (directional: direction only)", [](Light& l) { lightingtestsupport::MoveLight(&l, Vector3f(5, 5, 5)); }, 1},
        {"intensity 0 drops it", [](Light& l) { l.SetIntensity(0.0f); }, 0},
        {"raised again", [](Light& l) { l.SetIntensity(1.0f); }, 1},
    };
    Hash128 previous = first;
    for (const Change& c : changes)
    {
        c.apply(*sun);
        m_Manager->UpdateLights();
        ASSERT_EQ(m_Manager->m_Lights.size(), c.expected) << c.what;
        if (c.expected == 0)
            continue;
        const Hash128 now = m_Manager->m_Lights.begin()->first;
        if (std::string(c.what).find("moved") == 0)
            EXPECT_EQ(now, previous) << c.what;
        else
            EXPECT_NE(now, previous) << c.what;
        previous = now;
    }
    lightingtestsupport::DestroyLight(sun);
    m_Manager->UpdateLights();
    EXPECT_TRUE(m_Manager->m_Lights.empty());
}

// Lights of a large world: the light hash tells apart lamps placed apart, however far from the
// origin, and a transform with non-finite values hashes the same each frame.
TEST_F(GIRuntimeTest, LightHashesTellFarLampsApartAndStayStable)
{
    struct Row
    {
        const char* what;
        Vector3f a, b;
    } rows[] = {
        {"near the origin", Vector3f(1, 2, 3), Vector3f(1, 2, 3.5f)},
        {"3000 km out in x", Vector3f(3e6f, 0, 0), Vector3f(3.001e6f, 0, 0)},
        {"3000 km out in -z", Vector3f(0, 0, -3e6f), Vector3f(0, 0, -3.001e6f)},
        {"10 000 km out, 10 m apart", Vector3f(1e7f, 5, 0), Vector3f(1e7f + 10.0f, 5, 0)},
        {"high up, apart in x", Vector3f(100, 2.5e6f, 0), Vector3f(200, 2.5e6f, 0)},
    };
    Light* lamp = lightingtestsupport::MakeLight(kLightPoint, "Lamp");
    // As the manager's light update does: the light's shared record takes its transform.
    const auto place = [lamp](const Vector3f& p) {
        lightingtestsupport::MoveLight(lamp, p);
        GetLightManager()->SyncChangedLights();
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        place(row.a);
        const Hash128 ha = ComputeLightHash(*lamp);
        EXPECT_EQ(ComputeLightHash(*lamp), ha);
        place(row.b);
        EXPECT_NE(ComputeLightHash(*lamp), ha);
    }
    for (float bad : {std::nanf(""), INFINITY, -INFINITY, 3e38f})
    {
        SCOPED_TRACE(bad);
        place(Vector3f(bad, 0, 0));
        const Hash128 h = ComputeLightHash(*lamp);
        EXPECT_EQ(ComputeLightHash(*lamp), h);
        place(Vector3f(0, 0, 0));
        EXPECT_NE(ComputeLightHash(*lamp), h);
    }
    lightingtestsupport::DestroyLight(lamp);
}

TEST_F(GIRuntimeTest, EnvironmentFollowsTheAmbientSettings)
{
    RenderSettings& render = lightingtestsupport::UseRenderSettings();
    std::vector<float> cube(6 * 8 * 8 * 4, -1.0f);
    // Flat: every texel the linear sky colour.
    render.SetAmbientMode(3);
    render.SetAmbientSkyColor(ColorRGBAf(0.5f, 0.0f, 1.0f, 0.25f));
    ASSERT_TRUE(FillEnvironmentCube(8, cube.data()));
    EXPECT_NEAR(cube[0], GammaToLinearGI(0.5f), 1e-6f);
    EXPECT_EQ(cube[1], 0.0f);
    EXPECT_NEAR(cube[2], 1.0f, 1e-6f);
    EXPECT_EQ(cube[3], 0.25f) << "alpha as stored";
    EXPECT_EQ(cube[cube.size() - 4], cube[0]);
    const Hash128 flat = ComputeEnvironmentHash();
    // Trilight: sky up (face 2), ground down (face 3), equator around.
    render.SetAmbientMode(1);
    render.SetAmbientEquatorColor(ColorRGBAf(0, 1, 0, 1));
    render.SetAmbientGroundColor(ColorRGBAf(0, 0, 1, 1));
    ASSERT_TRUE(FillEnvironmentCube(8, cube.data()));
    const size_t face = 8 * 8 * 4;
    EXPECT_EQ(cube[0 * face + 1], 1.0f);
    EXPECT_NEAR(cube[2 * face + 0], GammaToLinearGI(128.0f / 255.0f), 1e-6f) << "8-bit sky";
    EXPECT_EQ(cube[3 * face + 2], 1.0f);
    EXPECT_EQ(cube[5 * face + 1], 1.0f);
    EXPECT_EQ(cube[2 * face + 3], 1.0f);
    EXPECT_NE(ComputeEnvironmentHash(), flat);
    EXPECT_FALSE(FillEnvironmentCube(8, nullptr));

    // Sent once per change; baked environment lighting clears it.
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    const Hash128 sent = m_Manager->UpdateEnvironment();
    EXPECT_EQ(sent, ComputeEnvironmentHash());
    EXPECT_EQ(m_Manager->m_EnvironmentHash, sent);
    m_Settings->GetGISettings().m_EnvironmentLightingMode = 1;
    EXPECT_FALSE(m_Manager->UpdateEnvironment().IsValid());
    lightingtestsupport::ClearRenderSettings();
}

TEST_F(GIRuntimeTest, FalloffTableIsSharedAndSampledAtTheListedDistances)
{
    SharedLightDataDetail::QuarnInputLightFalloffTable** table = m_Manager->GetInputLightFalloffTable();
    ASSERT_NE(*table, nullptr);
    EXPECT_EQ(m_Manager->GetInputLightFalloffTable(), table);
    ASSERT_NE(GetLightingServices().getFalloffTable, nullptr);
    EXPECT_EQ(GetLightingServices().getFalloffTable(), *table);
    const float* t = (*table)->table;
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1], 0.0f);
    EXPECT_NEAR(t[2], LightAttenuation(0.681385f * 0.681385f), 1e-5f);
    EXPECT_NEAR(t[14], LightAttenuation(0.071429f * 0.071429f), 1e-5f);
    EXPECT_EQ(t[15], 1.0f);
}
} // namespace giruntime_tests

namespace giruntime_tests
{
TEST_F(GIRuntimeTest, SystemTexturesTakeTheirTypesNameFormatAndSampling)
{
    struct Case
    {
        int32_t type;
        bool rgb9e5;
        const char* name;
        int32_t format, colorSpace, lightmapFormat;
        bool point;
    } cases[] = {
        {1, true, "Quarn GI (256x128) Albedo", 4, 1, 0, true},
        {2, true, "Quarn GI (256x128) Emissive RGBM", 4, 0, 2, true},
        {3, true, "Quarn GI (256x128) Irradiance RGB9e5", 22, 0, 0, false},
        {3, false, "Quarn GI (256x128) Irradiance RGBM", 4, 0, 2, false},
        {4, true, "Quarn GI (256x128) Directionality RGBM", 4, 0, 2, false},
        {9, true, "Quarn GI (256x128) Baked Albedo", 5, 1, 0, true},
        {12, true, "Quarn GI (256x128) Baked Texel Validity", 4, 1, 0, true},
        {8, true, "Quarn GI (256x128)", 4, 1, 0, false},
        {13, true, "Quarn GI (256x128)", 4, 1, 0, false},
    };
    for (const Case& c : cases)
    {
        m_Log.Reset();
        GetGraphicsCaps().supportsTextureFormat[kTexFormatRGB9e5Float] = c.rgb9e5;
        Texture2D* t = BuildSystemTexture(256, 128, c.type);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_STREQ(t->GetName(), c.name);
        EXPECT_EQ(t->GetTextureFormat(), c.format) << c.name;
        EXPECT_EQ(t->GetStoredColorSpace(), c.colorSpace) << c.name;
        EXPECT_EQ(t->GetUsageMode(), c.lightmapFormat) << c.name;
        EXPECT_EQ(t->GetFilterMode() == 0, c.point) << c.name;
        EXPECT_EQ(t->GetHideFlags(), 61u);
        const uint8_t* pixels = t->GetImageData()->GetLevelData(0, 0);
        EXPECT_TRUE(std::all_of(pixels, pixels + 256 * 128 * 4, [](uint8_t b) { return b == 0; })) << c.name;
        EXPECT_EQ(Errors("Explicitly handle all the GI texture types in BuildSystemTexture."), c.type == 8 || c.type >= 13 ? 1 : 0);
        DeleteObject(t);
    }
    GetGraphicsCaps().supportsTextureFormat[kTexFormatRGB9e5Float] = true;
    EXPECT_EQ(BuildSystemTexture(0, 4, 1), nullptr);
}

TEST_F(GIRuntimeTest, DebugTexturesShowTheSystemsDataAndRebuildWhenItChanges)
{
    const Hash128 input = SampleGIInputSystemHash();
    EXPECT_EQ(BuildDebugTexture(*m_Manager, input, kGITextureIrradiance), nullptr) << "nothing loaded";
    Light* sun = MakeDownLight();
    m_Manager->m_SynchronousUpdate = true;
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    const Hash128 albedoBefore = GetDebugTextureHash(*m_Manager, input, kGITextureAlbedo);
    const Hash128 outputBefore = GetDebugTextureHash(*m_Manager, input, kGITextureIrradiance);
    EXPECT_EQ(GetDebugTextureHash(*m_Manager, input, kGITextureAlbedo), albedoBefore);
    for (int frame = 0; frame < 3; ++frame)
    {
        m_Manager->Update();
        m_Manager->m_UpdateManager->FlushCommands();
    }
    m_Manager->Update();
    EXPECT_NE(GetDebugTextureHash(*m_Manager, input, kGITextureAlbedo), albedoBefore) << "albedo was uploaded";
    EXPECT_NE(GetDebugTextureHash(*m_Manager, input, kGITextureIrradiance), outputBefore) << "output was uploaded";
    EXPECT_NE(GetDebugTextureHash(*m_Manager, input, kGITextureAlbedo), GetDebugTextureHash(*m_Manager, input, kGITextureEmissive));

    // The irradiance texture holds the atlas block's raw texels.
    Texture2D* debug = BuildDebugTexture(*m_Manager, input, kGITextureIrradiance);
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(debug->GetDataWidth(), 8);
    EXPECT_EQ(debug->GetDataHeight(), 4);
    const uint32_t* atlas = reinterpret_cast<const uint32_t*>(m_Manager->GetSystemOutputTexture(SampleGISystemHash(), 0)->GetImageData()->GetLevelData(0, 0));
    const uint32_t* texels = reinterpret_cast<const uint32_t*>(debug->GetImageData()->GetLevelData(0, 0));
    EXPECT_EQ(texels[0], atlas[2 * 16 + 4]);
    EXPECT_EQ(texels[1 * 8 + 7], atlas[3 * 16 + 11]);
    EXPECT_NE(texels[0], 0u);
    DeleteObject(debug);
    // 32 input points: 5 x 7 texels, the last three black; the lit floor points are not black.
    Texture2D* points = BuildDebugTexture(*m_Manager, input, kGITextureInputWorkspace);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->GetDataWidth(), 5);
    EXPECT_EQ(points->GetDataHeight(), 7);
    const uint32_t* p = reinterpret_cast<const uint32_t*>(points->GetImageData()->GetLevelData(0, 0));
    EXPECT_NE(p[0] & 0xFFFFFFu, 0u);
    EXPECT_EQ(p[34], 0u);
    EXPECT_EQ(p[32], 0u);
    DeleteObject(points);
    dynamic_array<GIDebugPoint> list(kMemTempAlloc);
    ASSERT_TRUE(GetInputWorkspaceDebugPoints(*m_Manager, input, list));
    ASSERT_EQ(list.size(), 32u);
    EXPECT_EQ(list[0].flags >> 24, 1u);
    EXPECT_EQ(list[0].position[3], 1.0f);
    EXPECT_EQ(BuildDebugTexture(*m_Manager, input, kGITextureCharting), nullptr) << "no texel source";
    // Albedo images exist once the buffers were made for the upload.
    Texture2D* albedo = BuildDebugTexture(*m_Manager, input, kGITextureAlbedo);
    ASSERT_NE(albedo, nullptr);
    EXPECT_EQ(albedo->GetDataWidth(), 8);
    DeleteObject(albedo);
    // A chunked terrain of 2 x 2 chunks of the system's 8 x 4 shows 15 x 7 texels of the atlas.
    EnlightenTerrainChunksInformation chunks;
    chunks.firstSystemId = 0;
    chunks.numChunksInX = 2;
    chunks.numChunksInY = 2;
    m_Settings->GetEnlightenSceneMapping().m_TerrainChunks.push_back(chunks);
    m_Settings->GetEnlightenSceneMapping().m_Systems[0].atlasOffsetX = 0;
    Texture2D* terrain = BuildDebugTexture(*m_Manager, input, kGITextureIrradiance);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->GetDataWidth(), 15);
    EXPECT_EQ(terrain->GetDataHeight(), 7);
    DeleteObject(terrain);
    m_Settings->GetEnlightenSceneMapping().m_Systems[0].atlasOffsetX = 4;
    EXPECT_EQ(BuildDebugTexture(*m_Manager, input, kGITextureIrradiance), nullptr) << "15 columns from 4 pass the atlas";
    m_Settings->GetEnlightenSceneMapping().m_TerrainChunks.clear();
    // A block that does not fit the atlas reads nothing.
    m_Settings->GetEnlightenSceneMapping().m_Systems[0].atlasOffsetX = 12;
    EXPECT_EQ(BuildDebugTexture(*m_Manager, input, kGITextureIrradiance), nullptr);
    lightingtestsupport::DestroyLight(sun);
}
} // namespace giruntime_tests

namespace giruntime_tests
{
TEST(GIDilateAndDownsample, EmptyTexelsTakeTheirCoveredNeighboursOfTheSameChart)
{
    // 4 x 2: one red texel (alpha 255) at (1, 0) and a half-covered blue one at (2, 1).
    uint8_t image[4 * 2 * 4] = {};
    const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 128};
    std::memcpy(&image[(0 * 4 + 1) * 4], red, 4);
    std::memcpy(&image[(1 * 4 + 2) * 4], blue, 4);
    uint8_t out[4 * 2 * 4];
    ASSERT_TRUE(DilateAndDownsample(image, 4, 2, 0, 1, out, nullptr));
    struct Case
    {
        int x, y;
        uint8_t r, g, b, a;
    } cases[] = {
        {1, 0, 255, 0, 0, 255},        // covered: unchanged
        {0, 0, 255, 0, 0, 255},        // only the red neighbour
        {0, 1, 255, 0, 0, 255},        // corner: the red one diagonally
        {3, 0, 0, 0, 255, 128},        // only the blue one
        // (1, 1): red (a 1) and blue (a 0.5): colour weighted by alpha, alpha the mean.
        {1, 1, uint8_t(1.0f / (1.0f + 128 / 255.0f) * 255.0f), 0, uint8_t((128 / 255.0f) / (1.0f + 128 / 255.0f) * 255.0f),
         uint8_t((1.0f + 128 / 255.0f) / 2 * 255.0f)},
    };
    for (const Case& c : cases)
    {
        const uint8_t* t = &out[(c.y * 4 + c.x) * 4];
        EXPECT_EQ(t[0], c.r) << c.x << "," << c.y;
        EXPECT_EQ(t[1], c.g) << c.x << "," << c.y;
        EXPECT_EQ(t[2], c.b) << c.x << "," << c.y;
        EXPECT_EQ(t[3], c.a) << c.x << "," << c.y;
    }
    // With a chart grid (2 x 1 at the downsampled size) the left chart does not take the blue.
    const int32_t charts[2] = {1, 2};
    uint8_t half[2 * 1 * 4];
    ASSERT_TRUE(DilateAndDownsample(image, 4, 2, 1, 1, half, charts));
    // Left 2 x 2 block: red, red, red, red (dilated within chart 1) -> red.
    EXPECT_EQ(half[0], 255);
    EXPECT_EQ(half[2], 0);
    EXPECT_EQ(half[3], 255);
    // Right block: (2,0) and (3,0) take the blue, (2,1) blue, (3,1) blue: every texel blue.
    EXPECT_EQ(half[4 + 0], 0);
    EXPECT_EQ(half[4 + 2], 255);
    EXPECT_EQ(half[4 + 3], 128);
    // Box downsample alone: the truncated mean.
    const uint8_t box[2 * 2 * 4] = {1, 2, 3, 255, 2, 2, 3, 255, 3, 2, 3, 255, 3, 3, 3, 255};
    uint8_t one[4];
    ASSERT_TRUE(DilateAndDownsample(box, 2, 2, 1, 0, one, nullptr));
    EXPECT_EQ(one[0], 2);
    EXPECT_EQ(one[1], 2);
    EXPECT_EQ(one[3], 255);
    EXPECT_FALSE(DilateAndDownsample(box, 3, 1, 1, 0, one, nullptr)) << "odd size";
}
} // namespace giruntime_tests

namespace giruntime_tests
{
double g_Now = 0.0;
int g_TextureDraws = 0;
int32_t g_DrawnType = -1;
double Now()
{
    return g_Now;
}
void CountDraw(Texture2D&, int32_t type, Object*, int32_t, float)
{
    ++g_TextureDraws;
    g_DrawnType = type;
}

TEST_F(GIRuntimeTest, DebugViewCyclesThroughTheGIRenderersAndDrawsTheTargetsTexture)
{
    ASSERT_TRUE(HasGIDebugView());
    GIDebugViewTarget& view = GetGIDebugView();
    GIDebugDrawHooks& hooks = GetGIDebugDrawHooks();
    hooks.timeSinceStartup = &Now;
    hooks.drawDebugTexture = &CountDraw;
    g_TextureDraws = 0;
    m_Manager->UpdateFromLightingData(m_Folder.c_str());
    // The initial record: no target, nothing drawn.
    DrawGIDebugView(view);
    EXPECT_EQ(view.texture, nullptr);
    EXPECT_EQ(g_TextureDraws, 0);

    // Five renderer entries of the system, each a live object.
    std::vector<Light*> objects;
    EnlightenSceneMapping& mapping = m_Settings->GetEnlightenSceneMapping();
    mapping.m_Renderers.clear();
    for (int i = 0; i < 5; ++i)
    {
        objects.push_back(lightingtestsupport::MakeLight(kLightPoint, "Target"));
        EnlightenRendererInformation r;
        r.renderer = objects.back()->GetInstanceID();
        r.systemId = 0;
        mapping.m_Renderers.push_back(r);
    }
    mapping.RebuildRendererMap();
    dynamic_array<GIDebugTargetEntry> targets(kMemTempAlloc);
    CollectGIDebugTargets(targets);
    ASSERT_EQ(targets.size(), 5u);
    EXPECT_EQ(targets[0].inputSystemHash, SampleGIInputSystemHash());

    view.cycling = 1;
    std::vector<int32_t> seen;
    std::vector<double> when;
    for (int step = 0; step < 64; ++step)
    {
        g_Now = 0.1 + step * 0.25; // a camera render every quarter second
        const int32_t before = view.cycleIndex;
        const double next = view.nextCycleTime;
        DrawGIDebugView(view);
        if (view.nextCycleTime != next)
        {
            seen.push_back(view.cycleIndex);
            when.push_back(g_Now);
        }
        (void)before;
    }
    // Targets in list order, the first again after the fifth, one every 2 seconds (the first
    // render after the interval).
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 0, 1, 2, 3}));
    for (size_t i = 1; i < when.size(); ++i)
    {
        EXPECT_GT(when[i] - when[i - 1], 2.0);
        EXPECT_LE(when[i] - when[i - 1], 2.25 + 1e-9);
    }
    EXPECT_EQ(view.target, objects[size_t(view.cycleIndex)]->GetInstanceID());
    EXPECT_NE(view.texture, nullptr) << "the irradiance debug texture of the target's system";
    EXPECT_GT(g_TextureDraws, 0);
    EXPECT_EQ(g_DrawnType, 3);
    // Held: no stepping.
    view.cyclingHeld = 1;
    const int32_t held = view.cycleIndex;
    g_Now += 10.0;
    DrawGIDebugView(view);
    EXPECT_EQ(view.cycleIndex, held);
    // A destroyed target stops the hook before anything is drawn.
    const int drawsBefore = g_TextureDraws;
    lightingtestsupport::DestroyLight(objects[size_t(held)]);
    DrawGIDebugView(view);
    EXPECT_EQ(g_TextureDraws, drawsBefore);
    // An empty target list changes nothing.
    mapping.m_Renderers.clear();
    mapping.RebuildRendererMap();
    view.cyclingHeld = 0;
    g_Now += 10.0;
    DrawGIDebugView(view);
    EXPECT_EQ(view.cycleIndex, held);
    for (size_t i = 0; i < objects.size(); ++i)
        if (int32_t(i) != held)
            lightingtestsupport::DestroyLight(objects[i]);
    hooks = GIDebugDrawHooks();
}
} // namespace giruntime_tests

namespace giruntime_tests
{
// A renderer meta pass that draws the whole system green.
bool RenderGreenAlbedo(const Hash128&, RadiosityData& r, bool)
{
    if (r.albedoTextureData == nullptr && !AllocateRadiosityBuffers(r))
        return false;
    int32_t w = 0, h = 0;
    if (!Enlighten::GetAlbedoOutputSize(r.radSystemCore, w, h))
        return false;
    for (int32_t t = 0; t < w * h; ++t)
    {
        const uint8_t green[4] = {0, 255, 0, 255};
        std::memcpy(r.albedoTextureData + t * 4, green, 4);
        std::memset(r.emissiveTextureData + t * 4, 0, 4);
    }
    r.albedoRendered = true;
    return true;
}

// Once the renderers' meta pass has drawn a system, its rendered albedo is what bounces; the
// sample's first scene (no renderers of the system exist) keeps its warm precomputed floor, as
// TheSunOnTheWarmFloorBouncesOntoTheCeiling shows with the module's meta pass installed.
TEST_F(GIRuntimeTest, ARenderedAlbedoReplacesThePrecomputedOne)
{
    GIAlbedoRenderHooks& hooks = GetGIAlbedoRenderHooks();
    const GIAlbedoRenderHooks saved = hooks;
    hooks.renderSystemAlbedo = &RenderGreenAlbedo;
    Light* sun = MakeDownLight();
    float ceiling[3] = {0, 0, 0};
    const bool solved = SolveAndReadCeiling(*m_Manager, m_Folder, ceiling);
    hooks = saved;
    lightingtestsupport::DestroyLight(sun);
    ASSERT_TRUE(solved);
    EXPECT_GT(ceiling[1], 0.0f);
    EXPECT_GT(ceiling[1], 4.0f * (ceiling[0] + ceiling[2])) << "the green floor's bounce";
}
} // namespace giruntime_tests

namespace giruntime_tests
{
// What the solve shows: the system's irradiance and directionality atlas images and the probe
// coefficients the light probes read.
struct GIOutput
{
    std::vector<uint8_t> irradiance;
    std::vector<uint8_t> directionality;
    std::vector<float> probes;
    bool operator==(const GIOutput& o) const
    {
        return irradiance == o.irradiance && directionality == o.directionality && probes == o.probes;
    }
};

GIOutput CaptureOutput(EnlightenRuntimeManager& manager)
{
    GIOutput out;
    for (int slot = 0; slot < 2; ++slot)
        if (Texture2D* t = manager.GetSystemOutputTexture(SampleGISystemHash(), slot))
        {
            const uint8_t* image = t->GetImageData()->GetLevelData(0, 0);
            (slot == 0 ? out.irradiance : out.directionality).assign(image, image + t->GetImageData()->GetDataSize());
        }
    const float* sh = manager.m_PublishedProbeOutput.empty() ? nullptr : manager.m_PublishedProbeOutput[0].sh;
    if (sh != nullptr)
        out.probes.assign(sh, sh + manager.m_PublishedProbeOutput.size() * 27);
    return out;
}

// Two outputs of one solution, each stopped at its own point of convergence: every irradiance
// texel within two steps of its RGB9e5 mantissa, every probe coefficient within 1e-4 of the
// largest.
::testing::AssertionResult SameSolution(const GIOutput& a, const GIOutput& b)
{
    if (a.irradiance.size() != b.irradiance.size() || a.probes.size() != b.probes.size() || a.irradiance.size() % 4 != 0)
        return ::testing::AssertionFailure() << "outputs of different sizes";
    for (size_t t = 0; t < a.irradiance.size(); t += 4)
    {
        uint32_t pa, pb;
        std::memcpy(&pa, a.irradiance.data() + t, 4);
        std::memcpy(&pb, b.irradiance.data() + t, 4);
        float ra[3], rb[3];
        Enlighten::DecodeRGB9E5(pa, ra);
        Enlighten::DecodeRGB9E5(pb, rb);
        const float largest = std::max({ra[0], ra[1], ra[2], rb[0], rb[1], rb[2]});
        for (int c = 0; c < 3; ++c)
            if (std::fabs(ra[c] - rb[c]) > largest / 256.0f)
                return ::testing::AssertionFailure() << "texel " << t / 4 << " channel " << c << ": " << ra[c] << " against " << rb[c];
    }
    float largest = 0.0f;
    for (float v : b.probes)
        largest = std::max(largest, std::fabs(v));
    for (size_t k = 0; k < a.probes.size(); ++k)
        if (std::fabs(a.probes[k] - b.probes[k]) > 1e-4f * largest)
            return ::testing::AssertionFailure() << "probe coefficient " << k << ": " << a.probes[k] << " against " << b.probes[k];
    return ::testing::AssertionSuccess();
}

// The sample's first scene lit by a sun, a point lamp and a flat blue sky, its solve run on the
// kit's worker (every frame waits for the work it queued, so nothing depends on timing).
class GIConvergenceTest : public GIRuntimeTest
{
protected:
    void SetUp() override
    {
        GIRuntimeTest::SetUp();
        RenderSettings& render = lightingtestsupport::UseRenderSettings();
        render.SetAmbientMode(3);
        render.SetAmbientSkyColor(ColorRGBAf(0.1f, 0.2f, 0.4f, 1.0f));
        m_Sun = MakeDownLight();
        m_Lamp = lightingtestsupport::MakeLight(kLightPoint, "Lamp");
        m_Lamp->SetRange(6.0f);
        lightingtestsupport::MoveLight(m_Lamp, Vector3f(-1.0f, 1.0f, 0.5f));
        m_SavedAlbedoHooks = GetGIAlbedoRenderHooks();
        m_Manager->UpdateFromLightingData(m_Folder.c_str());
    }
    void TearDown() override
    {
        GetGIAlbedoRenderHooks() = m_SavedAlbedoHooks;
        for (Light* light : {m_Sun, m_Lamp, m_Spare})
            if (light != nullptr)
                lightingtestsupport::DestroyLight(light);
        lightingtestsupport::ClearRenderSettings();
        GIRuntimeTest::TearDown();
    }
    void Frame()
    {
        m_Manager->Update();
        m_Manager->m_UpdateManager->FlushCommands();
    }
    // Frames until one skips the tick because the solve converged: the frames that ticked before
    // it, or -1 when none skipped within the limit. The settled signal scripts read (through the
    // lighting services) is false on every frame that ticked and true from the converged one on,
    // and the solver updates it counts are the ticks.
    int FramesUntilConverged(int limit = 400)
    {
        const LightingServices& services = GetLightingServices();
        EXPECT_NE(services.isGISettled, nullptr);
        EXPECT_NE(services.getGISolverUpdates, nullptr);
        if (services.isGISettled == nullptr || services.getGISolverUpdates == nullptr)
            return -1;
        for (int frame = 0; frame < limit; ++frame)
        {
            const uint64_t skipped = m_Manager->m_ConvergedFrames;
            Frame();
            EXPECT_EQ(services.getGISolverUpdates(), m_Manager->m_UpdateCount);
            if (m_Manager->m_ConvergedFrames != skipped)
            {
                EXPECT_EQ(m_Manager->m_LastFrameTicks, 0u);
                EXPECT_TRUE(services.isGISettled()) << "frame " << frame << " converged";
                return frame;
            }
            EXPECT_GE(m_Manager->m_LastFrameTicks, 1u) << "frame " << frame << " neither ticked nor counted as converged";
            EXPECT_FALSE(services.isGISettled()) << "frame " << frame << " ticked";
        }
        return -1;
    }
    const Enlighten::CpuSystem* KitSystem()
    {
        const Hash128 h = SampleGIInputSystemHash();
        return static_cast<const Enlighten::CpuSystem*>(m_Manager->m_UpdateManager->FindSystem(Geo::GeoGuid{h.hashData.u64[0], h.hashData.u64[1]}));
    }

    Light* m_Sun = nullptr;
    Light* m_Lamp = nullptr;
    Light* m_Spare = nullptr;
    GIAlbedoRenderHooks m_SavedAlbedoHooks;
};

TEST_F(GIConvergenceTest, AConvergedUnchangedSceneTicksNoMoreAndKeepsTheConvergedOutput)
{
    for (bool synchronous : {false, true})
    {
        SCOPED_TRACE(synchronous ? "synchronous" : "on the worker");
        m_Manager->m_SynchronousUpdate = synchronous;
        // A new update manager: the solve starts from nothing.
        m_Manager->CreateUpdateManager();
        const int ticked = FramesUntilConverged();
        ASSERT_GT(ticked, 2) << "the bounce takes several ticks to settle";
        const GIOutput converged = CaptureOutput(*m_Manager);
        ASSERT_FALSE(converged.irradiance.empty());
        ASSERT_EQ(converged.probes.size(), 3u * 27u);
        EXPECT_GT(converged.probes[27], 0.0f) << "the lit probes carry the solution";
        const Enlighten::CpuSystem* system = KitSystem();
        ASSERT_NE(system, nullptr);
        const uint64_t solverUpdates = system->GetUpdateCount();
        const uint64_t ticks = m_Manager->m_UpdateCount;
        const uint64_t checks = m_Manager->m_Convergence.Checks();
        const uint32_t notifications = m_Manager->m_ProbeChangeNotifications;
        for (int frame = 0; frame < 30; ++frame)
        {
            Frame();
            EXPECT_EQ(m_Manager->m_LastFrameTicks, 0u) << frame;
        }
        EXPECT_EQ(system->GetUpdateCount(), solverUpdates) << "the kit's solver ran no update";
        EXPECT_EQ(m_Manager->m_UpdateCount, ticks);
        EXPECT_EQ(m_Manager->m_Convergence.Checks(), checks);
        EXPECT_EQ(m_Manager->m_ProbeChangeNotifications, notifications) << "the probes did not change";
        EXPECT_TRUE(CaptureOutput(*m_Manager) == converged) << "bit for bit the converged output";
        EXPECT_TRUE(m_Manager->IsOutputReady());
        // It is the solution: a tick more moves nothing the output shows by more than the
        // convergence threshold allows.
        m_Manager->m_UpdateManager->Update();
        m_Manager->m_UpdateManager->FlushCommands();
        EXPECT_TRUE(SameSolution(CaptureOutput(*m_Manager), converged));
    }
}

// After convergence, each change of one input the solver reads resumes the ticks until the solve
// reaches the solution of the changed scene: the one a new update manager solves from nothing.
TEST_F(GIConvergenceTest, EachInputChangeResumesTheSolveUntilItReachesTheNewSolution)
{
    struct Change
    {
        const char* what;
        std::function<void()> apply;
        // False where the changed scene's solution is the one before (taken away and back).
        bool shows = true;
    } changes[] = {
        {"sun colour", [this] { m_Sun->SetColor(ColorRGBAf(0.3f, 0.6f, 1.0f, 1.0f)); }},
        {"sun intensity", [this] { m_Sun->SetIntensity(1.7f); }},
        {"sun bounce intensity", [this] { m_Sun->SetBounceIntensity(0.4f); }},
        {"sun turned", [this] {
             m_Sun->GetGameObject().GetTransform().SetRotation(Quaternionf(0.6f, 0.2f, 0.0f, 0.7745967f));
         }},
        {"lamp moved", [this] { lightingtestsupport::MoveLight(m_Lamp, Vector3f(1.0f, 1.2f, -0.5f)); }},
        {"lamp range", [this] { m_Lamp->SetRange(2.5f); }},
        {"light added", [this] {
             m_Spare = lightingtestsupport::MakeLight(kLightPoint, "Spare");
             m_Spare->SetColor(ColorRGBAf(1.0f, 0.2f, 0.1f, 1.0f));
             m_Spare->SetRange(5.0f);
             lightingtestsupport::MoveLight(m_Spare, Vector3f(0.5f, 1.5f, 1.0f));
         }},
        {"light removed", [this] {
             lightingtestsupport::DestroyLight(m_Lamp);
             m_Lamp = nullptr;
         }},
        {"floor emission", [this] {
             ASSERT_TRUE(UpdateDynamicEmissive(GIEmissiveKeys{samplecontent::SampleGIFloorInstanceHash(), SampleGIInputSystemHash()},
                                               m_Manager->m_LoadedData.m_RadiosityData[SampleGISystemHash()],
                                               ColorRGBAf(0.8f, 0.1f, 0.6f, 1.0f)));
             m_Manager->m_AlbedoUploadQueue.insert(SampleGIInputSystemHash());
         }},
        {"albedo rendered green", [this] {
             GetGIAlbedoRenderHooks().renderSystemAlbedo = &RenderGreenAlbedo;
             ASSERT_TRUE(m_Manager->UpdateRendererAlbedo(77));
         }},
        {"sky colour", [] {
             GetRenderSettings()->SetAmbientSkyColor(ColorRGBAf(0.5f, 0.3f, 0.1f, 1.0f));
         }},
        {"bounce scale", [this] { m_Settings->GetGISettings().m_BounceScale = 0.5f; }},
        {"indirect output scale", [this] { m_Settings->GetGISettings().m_IndirectOutputScale = 2.0f; }},
        {"probe added", [this] {
             m_Probes->GetData().m_Positions.resize_initialized(4, Vector3f(0, 0, 0));
             m_Manager->UpdateFromLightingData(m_Folder.c_str());
         }},
        {"probe set moved", [this] {
             m_Probes->GetData().m_ProbeSets[0].m_Offset = 2;
             m_Manager->UpdateFromLightingData(m_Folder.c_str());
         }},
        {"system removed and added again", [this] {
             m_Settings->GetEnlightenSceneMapping().Clear();
             m_Manager->UpdateFromLightingData(m_Folder.c_str());
             Frame();
             SetSampleMapping(m_Settings->GetEnlightenSceneMapping());
             m_Manager->UpdateFromLightingData(m_Folder.c_str());
         }, false},
    };
    ASSERT_GT(FramesUntilConverged(), 0);
    for (const Change& c : changes)
    {
        SCOPED_TRACE(c.what);
        const GIOutput before = CaptureOutput(*m_Manager);
        c.apply();
        const uint64_t ticks = m_Manager->m_UpdateCount;
        const int ticked = FramesUntilConverged();
        ASSERT_GT(ticked, 0) << "the change resumed the ticks and the solve settled again";
        EXPECT_EQ(m_Manager->m_UpdateCount - ticks, uint64_t(ticked));
        const GIOutput after = CaptureOutput(*m_Manager);
        if (c.shows)
        {
            EXPECT_FALSE(after == before) << "the change shows";
        }
        // The changed scene solved from nothing.
        m_Manager->CreateUpdateManager();
        ASSERT_GT(FramesUntilConverged(), 0);
        const GIOutput fresh = CaptureOutput(*m_Manager);
        EXPECT_TRUE(SameSolution(after, fresh));
    }
}

// The update manager counts an input change where a command is queued, whoever queues it: a change
// sent straight to the kit, past every send of the run-time manager, resumes the ticks; a command
// that only reads or waits leaves the converged solve alone.
TEST_F(GIConvergenceTest, AChangeQueuedStraightOnTheKitResumesTheTicksAndAReadDoesNot)
{
    struct Row
    {
        const char* what;
        std::function<void(Enlighten::BaseUpdateManager&)> queue;
        bool resumes;
    } rows[] = {
        {"environment of another colour", [this](Enlighten::BaseUpdateManager& kit) {
             const int32_t resolution = int32_t(m_Manager->m_EnvironmentResolution);
             std::vector<float> texels(size_t(6) * resolution * resolution * 4, 0.7f);
             kit.EnqueueUpdateEnvironment(m_Manager->m_EnvironmentGuid, resolution, texels.data());
         }, true},
        {"lamp removed", [this](Enlighten::BaseUpdateManager& kit) {
             const Hash128 h = ComputeLightHash(*m_Lamp);
             kit.EnqueueRemoveLight(Geo::GeoGuid{h.hashData.u64[0], h.hashData.u64[1]});
         }, true},
        {"a forced update of every system", [](Enlighten::BaseUpdateManager& kit) {
             kit.EnqueueUpdateRequest(-1);
         }, true},
        {"input lighting copied out", [](Enlighten::BaseUpdateManager& kit) {
             const Hash128 h = SampleGIInputSystemHash();
             void* copy = CopyInputLightingBuffer(&kit, Geo::GeoGuid{h.hashData.u64[0], h.hashData.u64[1]});
             EXPECT_NE(copy, nullptr);
             Geo::AlignedFree(copy, "test");
         }, false},
        {"commands flushed", [](Enlighten::BaseUpdateManager& kit) { kit.FlushCommands(); }, false},
    };
    ASSERT_GT(FramesUntilConverged(), 0);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(FramesUntilConverged(), 0) << "converged before the row";
        const uint64_t changes = m_Manager->m_UpdateManager->GetInputChangeCount();
        row.queue(*m_Manager->m_UpdateManager);
        EXPECT_EQ(m_Manager->m_UpdateManager->GetInputChangeCount() - changes, row.resumes ? 1u : 0u);
        const int ticked = FramesUntilConverged();
        if (row.resumes)
            EXPECT_GT(ticked, 0) << "the change resumed the ticks";
        else
            EXPECT_EQ(ticked, 0) << "nothing the solver reads changed";
    }
}

// While the radiance still moves, every frame ticks, also when nothing changes; a frame after a
// change ticks even while the check of the ticks before it has not run yet.
TEST_F(GIConvergenceTest, ASolveThatHasNotConvergedKeepsTicking)
{
    // A strong bounce settles slowly.
    m_Settings->GetGISettings().m_BounceScale = 1.6f;
    const Enlighten::CpuSystem* system = nullptr;
    int ticked = 0;
    for (;; ++ticked)
    {
        const uint64_t skipped = m_Manager->m_ConvergedFrames;
        Frame();
        system = KitSystem();
        ASSERT_NE(system, nullptr);
        if (m_Manager->m_ConvergedFrames != skipped)
            break;
        ASSERT_EQ(m_Manager->m_LastFrameTicks, 1u) << ticked;
        ASSERT_EQ(system->GetUpdateCount(), uint64_t(ticked + 1)) << "one solver update a frame";
        ASSERT_LT(ticked, 400) << "the solve never settled";
    }
    EXPECT_GT(ticked, 10) << "the strong bounce took many ticks";

    // Changed, and ticked without waiting for the worker: the next frame cannot count on the
    // check of the tick before it, and ticks.
    m_Sun->SetColor(ColorRGBAf(1.0f, 0.5f, 0.5f, 1.0f));
    m_Manager->Update();
    EXPECT_EQ(m_Manager->m_LastFrameTicks, 1u);
    m_Manager->Update();
    EXPECT_EQ(m_Manager->m_LastFrameTicks, 1u);
    m_Manager->m_UpdateManager->FlushCommands();
    EXPECT_GT(FramesUntilConverged(), 0);
}
// A restart from nothing (what the sample's capture seam asks through the lighting services):
// not settled at once, the outputs started anew (the bounce gone from them until the solver
// writes), and the solve converges again to the same solution.
TEST_F(GIConvergenceTest, ARestartedSolveIsUnsettledUntilItReachesTheSameSolutionAgain)
{
    ASSERT_GT(FramesUntilConverged(), 0);
    const GIOutput converged = CaptureOutput(*m_Manager);
    ASSERT_FALSE(converged.irradiance.empty());
    const LightingServices& services = GetLightingServices();
    ASSERT_NE(services.restartGISolve, nullptr);
    ASSERT_TRUE(services.isGISettled());
    services.restartGISolve();
    EXPECT_FALSE(services.isGISettled());
    EXPECT_FALSE(CaptureOutput(*m_Manager) == converged) << "the outputs were made anew";
    ASSERT_GT(FramesUntilConverged(), 2) << "the bounce takes several ticks to settle again";
    EXPECT_TRUE(SameSolution(CaptureOutput(*m_Manager), converged));
}

} // namespace giruntime_tests
