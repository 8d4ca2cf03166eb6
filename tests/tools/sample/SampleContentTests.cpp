// The generated sample project read back with the engine's own readers (persistent manager,
// asset bundle loading through the archive file system), libzip, libplist and LuaJIT.
#include <gtest/gtest.h>
#include <cctype>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <plist/plist.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <zip.h>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/animation/AnimationSetBindings.h"
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/kinemo/AnimationSet.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/core/utility/CRC32.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioFilters.h"
#include "engine/audio/AudioReverbZone.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/mixer/AudioMixer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/legacy/LegacyParticleRenderer.h"
#include "engine/particles/legacy/LegacyParticles.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/core/utility/Hash128.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleLoadOperations.h"
#include "engine/files/bundles/AssetBundleManifest.h"
#include "engine/files/bundles/AssetBundleUnload.h"
#include "engine/files/scenes/PreloadData.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/object/ClassTypes.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/imgui/GUIStyle.h"
#include "engine/imgui/IMGUIModule.h"
#include "engine/player/settings/BuiltinResourceManager.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "tools/sample/SampleGUIClipShaders.h"
#include "tools/sample/SampleGUISkin.h"
#include "engine/object/GameObject.h"
#include "engine/object/TagManager.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/lighting/LightProbeProxyVolume.h"
#include "engine/lighting/ReflectionProbe.h"
#include "tools/sample/SampleParticleLanding.h"
#include "tools/sample/SampleReflection.h"
#include "tools/sample/SampleSplash.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleFonts.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/graphics/renderer/Projector.h"
#include "engine/object/transform/Transform.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "tools/sample/SampleParticles.h"
#include "tools/sample/SampleProjector.h"
#include "tools/sample/SampleSprites.h"
#include "tools/sample/SampleBillboard.h"
#include "tools/sample/SampleWind.h"
#include "tools/sample/SampleTerrain.h"
#include "tools/sample/SampleTerrainProps.h"
#include "tools/sample/SampleTerrainTrees.h"
#include "tools/sample/SampleTerrainBall.h"
#include "engine/terrain/TerrainCollider.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/terrain/Terrain.h"
#include "engine/terrain/TerrainData.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/terrain/Tree.h"
#include "engine/terrain/wind/SpeedTreeWindAsset.h"
#include "engine/terrain/wind/WindZone.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/sprites/Sprite.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "platform/audiokit/fmod_loopback.h"
#include "engine/graphics/textures/imagefile/ImageDecoders.h"
#include "tools/sample/SampleImages.h"
#include "game/GameNames.h"
#include "tools/sample/SampleActorBody.h"
#include "tools/sample/SampleAnimation.h"
#include "tools/sample/SampleAnimatorController.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/animation/kinemo/ControllerConstant.h"
#include "tools/sample/SampleAudio.h"
#include "tools/sample/SampleBundles.h"
#include "tools/sample/SampleCamera.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleLighting.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/lighting/LightProbes.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "tools/sample/SampleLightProbes.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/core/UIComponentBase.h"
#include "tools/sample/SampleCanvas.h"
#include "tools/sample/SampleGenerator.h"
#include "tools/sample/SampleNavigation.h"
#include "tools/sample/SampleNavCarving.h"
#include "engine/navigation/components/NavMeshObstacle.h"
#include "engine/navigation/components/OffMeshLink.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/query/NavMeshQuery.h"
#include "engine/navigation/settings/HeightMeshQuery.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/navigation/settings/NavMeshSettings.h"
#include "tools/sample/SampleStreaming.h"
#include "tools/sample/SampleTextures.h"

#include "lua/clib/vlua.h"
extern "C"
{
#include <luajit-2.1/lualib.h>
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace samplecontenttests
{
// One project, generated once for the program (engine start-up runs once per process).
struct Generated
{
    sampletest::TempFolder folder;
    std::string root;
    bool ok = false;
    std::string error;
};

Generated& Project()
{
    // A static object: its folder is removed when the program ends.
    static Generated project;
    static const bool generated = [] {
        Generated& g = project;
        g.root = g.folder.Path("sample");
        if (!samplecontent::StartSampleEngine((g.root + "/Data").c_str()))
        {
            g.error = "engine start-up failed";
            return false;
        }
        ::testing::internal::CaptureStdout();
        g.ok = samplecontent::GenerateSampleProject(g.root, samplecontent::DefaultSampleSettings(), g.error);
        ::testing::internal::GetCapturedStdout();
        GetPersistentManager().AddSearchRoot((g.root + "/Data").c_str());
        return g.ok;
    }();
    (void)generated;
    return project;
}

std::string Raw(const std::string& name)
{
    return Project().root + "/Data/Raw/" + name;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t at; (at = line.find(' ', start)) != std::string::npos; start = at + 1)
        fields.push_back(line.substr(start, at - start));
    fields.push_back(line.substr(start));
    return fields;
}

class SampleProject : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Project().ok) << Project().error; }
};

TEST_F(SampleProject, TwoRunsGiveByteIdenticalFiles)
{
    sampletest::TempFolder second;
    std::string error;
    ::testing::internal::CaptureStdout();
    const bool ok = samplecontent::GenerateSampleProject(second.Root(), samplecontent::DefaultSampleSettings(), error);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << error;
    const std::vector<std::string> files = samplecontent::ListFiles(Project().root);
    ASSERT_EQ(files, samplecontent::ListFiles(second.Root()));
    EXPECT_GE(files.size(), 18u);
    for (const std::string& f : files)
        EXPECT_TRUE(sampletest::ReadFile(Project().root + "/" + f) == sampletest::ReadFile(second.Root() + "/" + f)) << f;
}

TEST_F(SampleProject, RegeneratingDropsStreamingFilesOfAnEarlierRun)
{
    sampletest::TempFolder other;
    std::string error;
    ::testing::internal::CaptureStdout();
    bool ok = samplecontent::GenerateSampleProject(other.Root(), samplecontent::DefaultSampleSettings(), error);
    const std::string stale = other.Path("Data/Raw/bundles/luascripts_main_00000000000000000000000000000000");
    {
        std::ofstream out(stale);
        out << "an older bundle";
    }
    ok = ok && samplecontent::GenerateSampleProject(other.Root(), samplecontent::DefaultSampleSettings(), error);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << error;
    EXPECT_FALSE(sampletest::FileExists(stale));
    EXPECT_EQ(sampletest::ReadFile(other.Path("Data/Raw/packages.txt")), sampletest::ReadFile(Raw("packages.txt")));
}

// Reads an object of a data-folder file through the persistent manager.
template <typename T>
T* ReadAs(const char* file, long long localID)
{
    Object* o = GetPersistentManager().ReadObject(GetPersistentManager().GetInstanceIDFromPathAndLocalID(file, localID));
    return o != nullptr && o->IsDerivedFrom(TypeOf<T>()) ? static_cast<T*>(o) : nullptr;
}

TEST_F(SampleProject, ManagersFileAndFirstSceneLoadThroughThePersistentManager)
{
    const samplecontent::ProjectSettings settings = samplecontent::DefaultSampleSettings();
    {
        PlayerSettings* player = ReadAs<PlayerSettings>("globalgamemanagers", kPlayerSettingsSlot + 1);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(std::string(player->productName.c_str()), settings.productName);
        EXPECT_EQ(std::string(player->companyName.c_str()), settings.companyName);
        EXPECT_EQ(std::string(player->bundleVersion.c_str()), settings.version);
        BuildSettings* build = ReadAs<BuildSettings>("globalgamemanagers", kBuildSettingsSlot + 1);
        ASSERT_NE(build, nullptr);
        ASSERT_EQ(build->GetSceneCount(), 1);
        EXPECT_FALSE(build->m_Version.empty());
        // "None" comes first: the player starts as without VR; the cardboard device may be asked for.
        ASSERT_EQ(build->enabledVRDevices.size(), 2u);
        EXPECT_EQ(std::string(build->enabledVRDevices[0].c_str()), "None");
        EXPECT_EQ(std::string(build->enabledVRDevices[1].c_str()), "cardboard");
        TagManager* tags = ReadAs<TagManager>("globalgamemanagers", kTagManagerSlot + 1);
        ASSERT_NE(tags, nullptr);
        EXPECT_EQ(tags->LayerToString(0), core::string("Default"));
        EXPECT_EQ(tags->StringToLayer(core::string("Scene")), 8);
        EXPECT_EQ(tags->StringToLayer(core::string("UIOverlay")), 10);
        EXPECT_NE(ReadAs<TimeManager>("globalgamemanagers", kTimeManagerSlot + 1), nullptr);
        ManagedRuntimeManager* scripting = ReadAs<ManagedRuntimeManager>("globalgamemanagers", kManagedRuntimeManagerSlot + 1);
        ASSERT_NE(scripting, nullptr);
        std::vector<std::string> assemblies;
        for (const core::string& a : scripting->GetAssemblyNames())
            assemblies.push_back(a.c_str());
        EXPECT_EQ(assemblies, settings.assemblies);
        // Serializable records are looked up in the listed assemblies only: without the UI
        // assembly a text's font settings were neither saved nor copied into clones.
        EXPECT_NE(FindScriptingClassInAssemblies(UICore::kUIAssemblyName, UICore::kUINamespace, "FontSettings"),
                  nullptr);
        // The bootstrap class does not exist yet: no script is listed.
        EXPECT_EQ(settings.rootScripts.size(), 0u);
        EXPECT_TRUE(scripting->GetScripts().empty());
        EXPECT_NE(ReadAs<PreloadData>("globalgamemanagers.assets", 1), nullptr);
    }
    {
        GameObject* root = ReadAs<GameObject>("level0", 1);
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->GetName(), gamenames::kRootObjectName);
        ASSERT_EQ(root->GetComponentCount(), 1);
        EXPECT_TRUE(root->GetComponentPtrAtIndex(0)->IsDerivedFrom(&TypeStorage::Transform));
        GameObject* companion = ReadAs<GameObject>("sharedassets0.assets", 1);
        ASSERT_NE(companion, nullptr);
        EXPECT_STREQ(companion->GetName(), gamenames::kCompanionObjectName);
        DestroyObjectImmediate(root, true);
        DestroyObjectImmediate(companion, true);
    }
    for (const char* file : {"level0", "sharedassets0.assets", "globalgamemanagers.assets"})
        GetPersistentManager().UnloadStream(file);
}

TEST_F(SampleProject, FirstSceneHasTheMainCameraAndTheManagersTheGraphicsSettings)
{
    {
        QualitySettings* quality = ReadAs<QualitySettings>("globalgamemanagers", kQualitySettingsSlot + 1);
        ASSERT_NE(quality, nullptr);
        EXPECT_EQ(quality->GetLevelCount(), 6);
        EXPECT_EQ(quality->GetCurrentIndex(), samplecontent::kSampleQualityLevel);
        EXPECT_STREQ(quality->GetLevels()[5].name.c_str(), "Ultra");
        GraphicsSettings* graphics = ReadAs<GraphicsSettings>("globalgamemanagers", kGraphicsSettingsSlot + 1);
        ASSERT_NE(graphics, nullptr);
        EXPECT_EQ(graphics->GetBuiltinShaderSettings(kBuiltinDeferred).m_Mode, 1);
        EXPECT_EQ(graphics->GetTransparencySortAxis(), Vector3f(0.0f, 0.0f, 1.0f));
    }
    {
        GameObject* go = ReadAs<GameObject>("level0", samplecontent::kMainCameraObjectLocalID);
        ASSERT_NE(go, nullptr);
        EXPECT_STREQ(go->GetName(), "Main Camera");
        EXPECT_EQ(go->GetTag(), 5);
        Camera* camera = go->QueryComponent<Camera>();
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->GetDepth(), -1.0f);
        EXPECT_EQ(camera->GetFov(), samplecontent::kMainCameraFieldOfView);
        EXPECT_EQ(camera->GetNormalizedViewportRect(), Rectf(0.0f, 0.0f, 1.0f, 1.0f));
        DestroyObjectImmediate(go, true);
    }
    GetPersistentManager().UnloadStream("level0");
}

TEST_F(SampleProject, FirstSceneCarriesALoopingParticleSystem)
{
    {
        GameObject* sparks = ReadAs<GameObject>("level0", samplecontent::kSparksObjectLocalID);
        ASSERT_NE(sparks, nullptr);
        EXPECT_STREQ(sparks->GetName(), gamenames::kSampleSparksObjectName);
        ParticleSystem* system = sparks->QueryComponent<ParticleSystem>();
        ASSERT_NE(system, nullptr);
        EXPECT_TRUE(system->GetLooping());
        EXPECT_TRUE(system->GetPlayOnAwake());
        EXPECT_EQ(system->GetLengthInSec(), 2.0f);
        const ParticleSystemModules& modules = system->GetModules();
        EXPECT_EQ(modules.emission.rateOverTime.scalar, 20.0f);
        ASSERT_EQ(modules.emission.m_BurstCount, 1);
        EXPECT_EQ(modules.emission.m_Bursts[0].minCount, 10u);
        EXPECT_EQ(modules.emission.m_Bursts[0].maxCount, 15u);
        EXPECT_EQ(modules.initial.startColor.GetMode(), kMinMaxGradientTwoColors);
        EXPECT_EQ(modules.initial.maxNumParticles, 200);
        // Sparks bounce off the 3D world.
        EXPECT_TRUE(modules.collision.enabled);
        EXPECT_EQ(modules.collision.type, 1);
        EXPECT_EQ(modules.collision.collisionMode, 0);
        DestroyObjectImmediate(sparks, true);
    }
    {
        // Mesh particles beside it: copies of the sample cube.
        GameObject* cubes = ReadAs<GameObject>("level0", samplecontent::kCubesObjectLocalID);
        ASSERT_NE(cubes, nullptr);
        EXPECT_STREQ(cubes->GetName(), gamenames::kSampleCubesObjectName);
        ASSERT_NE(cubes->QueryComponent<ParticleSystem>(), nullptr);
        ParticleSystemRenderer* renderer = cubes->QueryComponent<ParticleSystemRenderer>();
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->GetSettings().m_RenderMode, kParticleRenderMesh);
        // The sample cube of the meshes file.
        EXPECT_NE(renderer->GetMeshID(0), 0);
        EXPECT_EQ(renderer->GetMeshID(0),
                  GetPersistentManager().GetInstanceIDFromPathAndLocalID("samplemeshes.assets", 1));
        DestroyObjectImmediate(cubes, true);
    }
    {
        // A system with trails, its trails drawn with the renderer's second material.
        GameObject* comet = ReadAs<GameObject>("level0", samplecontent::kCometObjectLocalID);
        ASSERT_NE(comet, nullptr);
        EXPECT_STREQ(comet->GetName(), gamenames::kSampleCometObjectName);
        ParticleSystem* system = comet->QueryComponent<ParticleSystem>();
        ASSERT_NE(system, nullptr);
        EXPECT_TRUE(system->GetModules().trail.enabled);
        ParticleSystemRenderer* renderer = comet->QueryComponent<ParticleSystemRenderer>();
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->GetMaterialCount(), 2);
        EXPECT_NE(renderer->GetMaterial(1), 0);
        DestroyObjectImmediate(comet, true);
    }
    {
        // The legacy family: an ellipsoid emitter, its animator and the legacy renderer.
        GameObject* puffs = ReadAs<GameObject>("level0", samplecontent::kPuffsObjectLocalID);
        ASSERT_NE(puffs, nullptr);
        EXPECT_STREQ(puffs->GetName(), gamenames::kSampleLegacyPuffsObjectName);
        EllipsoidParticleEmitter* emitter = puffs->QueryComponent<EllipsoidParticleEmitter>();
        ASSERT_NE(emitter, nullptr);
        EXPECT_NEAR(emitter->m_Ellipsoid.x, 0.3f, 1e-6f);
        EXPECT_NEAR(emitter->localVelocity.y, 0.8f, 1e-6f);
        ParticleAnimator* animator = puffs->QueryComponent<ParticleAnimator>();
        ASSERT_NE(animator, nullptr);
        EXPECT_NEAR(animator->damping, 0.7f, 1e-6f);
        ParticleRenderer* legacy = puffs->QueryComponent<ParticleRenderer>();
        ASSERT_NE(legacy, nullptr);
        EXPECT_EQ(legacy->GetUVFrameCount(), 4); // the 2 x 2 sheet, built at load
        EXPECT_NE(legacy->GetMaterial(0), 0);
        DestroyObjectImmediate(puffs, true);
    }
    {
        // The landing burst: no emission of its own, world collision against the 2D physics.
        GameObject* landing = ReadAs<GameObject>("level0", samplecontent::kLandingObjectLocalID);
        ASSERT_NE(landing, nullptr);
        EXPECT_STREQ(landing->GetName(), samplecontent::kSampleLandingObjectName);
        ParticleSystem* system = landing->QueryComponent<ParticleSystem>();
        ASSERT_NE(system, nullptr);
        const ParticleSystemModules& modules = system->GetModules();
        EXPECT_EQ(modules.emission.rateOverTime.scalar, 0.0f);
        EXPECT_TRUE(modules.collision.enabled);
        EXPECT_EQ(modules.collision.type, 1);
        EXPECT_EQ(modules.collision.collisionMode, 1);
        EXPECT_FLOAT_EQ(modules.collision.m_Bounce.scalar, 0.65f);
        EXPECT_NE(landing->QueryComponent<ParticleSystemRenderer>(), nullptr);
        DestroyObjectImmediate(landing, true);
    }
    GetPersistentManager().UnloadStream("level0");
}

TEST_F(SampleProject, FirstSceneCarriesAListenerAndSpeakersWithDecodableClips)
{
    {
        GameObject* camera = ReadAs<GameObject>("level0", samplecontent::kMainCameraObjectLocalID);
        ASSERT_NE(camera, nullptr);
        EXPECT_NE(camera->QueryComponent<AudioListener>(), nullptr);
        GameObject* speaker = ReadAs<GameObject>("level0", samplecontent::kSpeakerObjectLocalID);
        ASSERT_NE(speaker, nullptr);
        EXPECT_STREQ(speaker->GetName(), gamenames::kSampleSpeakerObjectName);
        AudioSource* source = speaker->QueryComponent<AudioSource>();
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(source->m_PlayOnAwake);
        EXPECT_TRUE(source->m_Loop);
        ASSERT_EQ(source->m_PanLevelCustomCurve.GetKeyCount(), 1);
        EXPECT_EQ(source->m_PanLevelCustomCurve.GetKey(0).value, 1.0f);
        AudioClip* tone = source->GetAudioClip();
        ASSERT_NE(tone, nullptr);
        EXPECT_EQ(tone->m_Frequency, samplecontent::kSampleToneRate);
        // The speaker's low-pass filter closes towards 1 kHz at its maximum distance; its room
        // reverb zone is read back with preset 3's values.
        AudioLowPassFilter* lowPass = speaker->QueryComponent<AudioLowPassFilter>();
        ASSERT_NE(lowPass, nullptr);
        ASSERT_EQ(lowPass->lowpassLevelCustomCurve.GetKeyCount(), 2);
        EXPECT_NEAR(LowPassCutoffFromLevel(lowPass->lowpassLevelCustomCurve.GetKey(1).value), 1000.0f, 0.01f);
        EXPECT_FALSE(lowPass->m_NeedsNormalization);
        AudioReverbZone* zone = speaker->QueryComponent<AudioReverbZone>();
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(zone->m_ReverbPreset, 3);
        EXPECT_EQ(zone->m_MinDistance, 12.0f);
        EXPECT_EQ(zone->m_MaxDistance, 20.0f);
        EXPECT_EQ(zone->m_RoomHF, -454);
        GameObject* holder = ReadAs<GameObject>("level0", samplecontent::kChimeObjectLocalID);
        ASSERT_NE(holder, nullptr);
        AudioSource* chimeSource = holder->QueryComponent<AudioSource>();
        ASSERT_NE(chimeSource, nullptr);
        EXPECT_FALSE(chimeSource->m_PlayOnAwake);
        AudioClip* chime = chimeSource->GetAudioClip();
        ASSERT_NE(chime, nullptr);

        // Both ranges of the resource file decode: the WAV tone and the Ogg Vorbis chime.
        const std::string bytes = sampletest::ReadFile(Project().root + "/Data/" + samplecontent::kSampleAudioResourceFile);
        struct Expected
        {
            AudioClip* clip;
            FMOD_SOUND_TYPE type;
            unsigned int frames;
        };
        for (const Expected& e : {Expected{tone, FMOD_SOUND_TYPE_WAV, unsigned(samplecontent::kSampleToneRate)},
                                  Expected{chime, FMOD_SOUND_TYPE_OGGVORBIS, unsigned(samplecontent::kSampleToneRate / 2)}})
        {
            ASSERT_LE(e.clip->m_Resource.offset + e.clip->m_Resource.size, bytes.size());
            FMOD::DecodedSound decoded;
            ASSERT_EQ(FMOD::DecodeSoundData(bytes.data() + e.clip->m_Resource.offset, size_t(e.clip->m_Resource.size),
                                            FMOD_SOUND_TYPE_UNKNOWN, decoded),
                      FMOD_OK);
            EXPECT_EQ(decoded.type, e.type);
            EXPECT_EQ(decoded.channels, 1);
            EXPECT_EQ(decoded.frequency, samplecontent::kSampleToneRate);
            EXPECT_EQ(decoded.frames, e.frames);
            FMOD::FreeDecodedSound(decoded);
        }
        DestroyObjectImmediate(speaker, true);
        DestroyObjectImmediate(holder, true);
        DestroyObjectImmediate(camera, true);
    }
    GetPersistentManager().UnloadStream("level0");
}

TEST_F(SampleProject, FirstSceneCarriesTheSampleMixerThatItsSpeakersPlayInto)
{
    {
        AudioMixer* mixer = ReadAs<AudioMixer>("level0", samplecontent::kSampleMixerLocalID);
        ASSERT_NE(mixer, nullptr);
        EXPECT_STREQ(mixer->GetName(), "SampleMixer");
        const AudioMixerConstant* c = mixer->GetConstant();
        ASSERT_NE(c, nullptr); // read back and validated
        EXPECT_EQ(c->groupCount, 3u);
        EXPECT_EQ(c->effectCount, 2u);
        EXPECT_EQ(c->snapshotCount, 2u);
        EXPECT_STREQ(GetGroupName(*c, 2), "SFX");
        EXPECT_EQ(FindExposedParameterIndexByHash(*c, AudioMixerNameHash("MusicVolume")), 0);
        EXPECT_EQ(c->snapshots[1].values[c->exposedParameterIndices[0]], -12.0f);
        ASSERT_EQ(mixer->m_Snapshots.size(), 2u);
        EXPECT_NE(mixer->FindSnapshot("Quiet"), 0);
        AudioMixerGroup* music = ReadAs<AudioMixerGroup>("level0", samplecontent::kSampleMixerMusicLocalID);
        AudioMixerGroup* sfx = ReadAs<AudioMixerGroup>("level0", samplecontent::kSampleMixerSfxLocalID);
        ASSERT_NE(music, nullptr);
        ASSERT_NE(sfx, nullptr);
        EXPECT_EQ(music->m_AudioMixer.GetInstanceID(), mixer->GetInstanceID());
        EXPECT_EQ(FindGroupIndexByGUID(*c, music->m_GroupID), 1);
        GameObject* speaker = ReadAs<GameObject>("level0", samplecontent::kSpeakerObjectLocalID);
        GameObject* holder = ReadAs<GameObject>("level0", samplecontent::kChimeObjectLocalID);
        ASSERT_NE(speaker, nullptr);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(speaker->QueryComponent<AudioSource>()->GetOutputMixerGroupID(), music->GetInstanceID());
        EXPECT_EQ(holder->QueryComponent<AudioSource>()->GetOutputMixerGroupID(), sfx->GetInstanceID());
        DestroyObjectImmediate(speaker, true);
        DestroyObjectImmediate(holder, true);
        // The mixer's constant links its arrays by offsets, which the leak checker cannot follow
        // in an object left alive at exit.
        DestroyObjectImmediate(music, true);
        DestroyObjectImmediate(sfx, true);
        DestroyObjectImmediate(mixer, true);
    }
    GetPersistentManager().UnloadStream("level0");
}

TEST_F(SampleProject, FirstSceneCarriesItsRenderSettingsAndTwoLights)
{
    {
        RenderSettings* settings = ReadAs<RenderSettings>("level0", samplecontent::kRenderSettingsLocalID);
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(settings->GetUseFog());
        EXPECT_EQ(settings->GetFogMode(), kFogLinear);
        EXPECT_EQ(settings->GetLinearFogStart(), samplecontent::kSampleFogStart);
        EXPECT_EQ(settings->GetLinearFogEnd(), samplecontent::kSampleFogEnd);
        EXPECT_EQ(settings->GetAmbientMode(), kAmbientTrilight);
        EXPECT_EQ(settings->GetHaloStrength(), samplecontent::kSampleHaloStrength);
        DestroyObjectImmediate(settings, true);
    }
    {
        GameObject* sun = ReadAs<GameObject>("level0", samplecontent::kSunObjectLocalID);
        ASSERT_NE(sun, nullptr);
        EXPECT_STREQ(sun->GetName(), "Sun");
        Light* light = sun->QueryComponent<Light>();
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetType(), kLightDirectional);
        GameObject* lamp = ReadAs<GameObject>("level0", samplecontent::kLampObjectLocalID);
        ASSERT_NE(lamp, nullptr);
        Light* point = lamp->QueryComponent<Light>();
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->GetType(), kLightPoint);
        EXPECT_TRUE(point->GetDrawHalo());
        EXPECT_EQ(point->GetRange(), samplecontent::kSampleLampRange);
        DestroyObjectImmediate(sun, true);
        DestroyObjectImmediate(lamp, true);
    }
    GetPersistentManager().UnloadStream("level0");
}

TEST_F(SampleProject, FirstSceneCarriesValidLightProbesAroundTheSphereAndNamesThem)
{
    {
        LightProbes* probes = ReadAs<LightProbes>("level0", samplecontent::kLightProbesLocalID);
        ASSERT_NE(probes, nullptr);
        EXPECT_STREQ(probes->GetName(), "Sample Light Probes");
        const LightProbeData& data = probes->GetData();
        ASSERT_EQ(data.GetProbeCount(), 4) << "valid after loading";
        EXPECT_EQ(data.m_Tetrahedralization.m_Tetrahedra.size(), 5u);
        EXPECT_EQ(probes->GetBakedCoefficients().size(), 4u);
        // The sphere's place lies inside the tetrahedron: four positive weights summing to one.
        const Vector3f centre(samplecontent::kSampleProbeCentre[0], samplecontent::kSampleProbeCentre[1],
                              samplecontent::kSampleProbeCentre[2]);
        int32_t hint = 3;
        float weights[4];
        float ray = 0.0f;
        data.GetInterpolationWeights(centre, hint, weights, ray);
        EXPECT_EQ(hint, 0);
        for (float w : weights)
            EXPECT_NEAR(w, 0.25f, 1e-5f);
        // Far above: an outer cell, three weights summing to one.
        hint = 0;
        data.GetInterpolationWeights(centre + Vector3f(0.3f, 20.0f, 0.2f), hint, weights, ray);
        EXPECT_GE(hint, 1);
        EXPECT_EQ(weights[3], 0.0f);
        EXPECT_NEAR(weights[0] + weights[1] + weights[2], 1.0f, 1e-4f);
        LightmapSettings* settings = ReadAs<LightmapSettings>("level0", samplecontent::kLightmapSettingsLocalID);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->GetLightProbesID(), probes->GetInstanceID());
        // The lighting module answers the settings' probe queries.
        EXPECT_EQ(settings->GetLightProbes(), probes);
        EXPECT_TRUE(settings->HasLightProbes());
        EXPECT_TRUE(settings->HasLightProbeTetrahedra());
        DestroyObjectImmediate(settings, true);
        DestroyObjectImmediate(probes, true);
    }
    GetPersistentManager().UnloadStream("level0");
}

TEST_F(SampleProject, FirstSceneCarriesAnOverlayCanvas)
{
    GameObject* go = ReadAs<GameObject>("level0", samplecontent::kCanvasObjectLocalID);
    ASSERT_NE(go, nullptr);
    EXPECT_STREQ(go->GetName(), "Canvas");
    UI::Canvas* canvas = go->QueryComponent<UI::Canvas>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->GetStoredRenderMode(), UI::kScreenSpaceOverlay);
    EXPECT_EQ(canvas->GetOwnSortingOrder(), samplecontent::kSampleCanvasSortingOrder);
    UI::CanvasGroup* group = go->QueryComponent<UI::CanvasGroup>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetAlpha(), samplecontent::kSampleCanvasGroupAlpha);
    EXPECT_NE(go->QueryComponent<UI::CanvasRenderer>(), nullptr);
    EXPECT_NE(go->QueryComponent<UI::RectTransform>(), nullptr);
    DestroyObjectImmediate(go, true);
    GetPersistentManager().UnloadStream("level0");
}

// The text assets of one bundle file loaded through the engine, by container path; empty when
// the bundle does not load. The bundle is unloaded again.
std::map<std::string, std::string> BundleTexts(const std::string& path, std::string* manifestText = nullptr)
{
    std::map<std::string, std::string> texts;
    AssetBundleLoadFromFileAsyncOperation* op =
        QUARN_NEW(AssetBundleLoadFromFileAsyncOperation, kMemFile)(kMemFile, path.c_str(), 0);
    op->LoadNow();
    const uint32_t result = op->GetResult();
    const int32_t id = op->GetBundleInstanceID();
    op->Release();
    EXPECT_EQ(result, 0u) << path;
    AssetBundle* bundle = id != 0 ? static_cast<AssetBundle*>(PPtrDereference(id)) : nullptr;
    if (bundle == nullptr)
        return texts;
    for (const auto& entry : bundle->m_Container)
    {
        Object* asset = PPtrDereference(entry.second.asset.GetInstanceID());
        if (asset != nullptr && asset->IsDerivedFrom(&TypeStorage::TextAsset))
        {
            const core::string& bytes = static_cast<TextAsset*>(asset)->GetScript();
            texts[entry.first.c_str()] = std::string(bytes.c_str(), bytes.size());
        }
        else if (asset != nullptr && asset->IsDerivedFrom(&TypeStorage::AssetBundleManifest) && manifestText != nullptr)
        {
            // "name hash" lines, as the manifest answers them.
            AssetBundleManifest* manifest = static_cast<AssetBundleManifest*>(asset);
            dynamic_array<core::string> names(kMemTempAlloc);
            manifest->GetAllAssetBundles(names);
            for (const core::string& n : names)
                *manifestText += std::string(n.c_str()) + " " + Hash128ToString(manifest->GetAssetBundleHash(n.c_str())).c_str() + "\n";
            texts[entry.first.c_str()] = "";
        }
    }
    UnloadAssetBundle(*bundle, true);
    return texts;
}

TEST_F(SampleProject, EveryBundleOpensAndTheManifestListsItWithItsHash)
{
    std::vector<samplecontent::BundlePlan> plans;
    std::string error;
    ASSERT_TRUE(samplecontent::MakeSampleBundles(plans, error)) << error;
    std::string manifestText;
    const std::string folder = Raw(gamenames::kBundleFolder) + "/";
    const auto manifestAssets = BundleTexts(folder + gamenames::kBundleFolder, &manifestText);
    EXPECT_EQ(manifestAssets.count(gamenames::kManifestAssetName), 1u);

    std::set<std::string> listed;
    for (const std::string& line : Lines(manifestText))
    {
        const std::vector<std::string> f = Fields(line);
        ASSERT_EQ(f.size(), 2u) << line;
        listed.insert(f[0]);
        // The bundle file of that version is in the folder.
        EXPECT_TRUE(sampletest::FileExists(folder + f[0] + gamenames::kBundleHashSeparator + f[1])) << line;
    }
    ASSERT_EQ(listed.size(), plans.size());
    for (const samplecontent::BundlePlan& plan : plans)
    {
        EXPECT_EQ(listed.count(plan.name), 1u) << plan.name;
        // Every text asset keeps every byte.
        const auto texts = BundleTexts(folder + plan.fileName);
        ASSERT_EQ(texts.size(), plan.assets.size()) << plan.name;
        for (const samplecontent::BundleAsset& a : plan.assets)
        {
            ASSERT_EQ(texts.count(a.assetPath), 1u) << a.assetPath;
            EXPECT_TRUE(texts.at(a.assetPath) == a.bytes) << a.assetPath;
        }
    }
    // The shipped scripts are the source files, byte for byte.
    const samplecontent::BundlePlan* bridge = nullptr;
    for (const auto& s : plans)
        if (s.name == "luascripts_bridge")
            bridge = &s;
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->assets[0].assetPath, "assets/luascripts/velmorastartup.lua.bytes");
    EXPECT_EQ(bridge->assets[0].bytes.rfind("-- The bridge's start-up script", 0), 0u);
}

TEST_F(SampleProject, ScriptIndexNamesEveryScriptAssetWithItsBundle)
{
    const auto texts = BundleTexts(Raw(gamenames::kBundleFolder) + "/" + [] {
        std::vector<samplecontent::BundlePlan> plans;
        std::string error;
        samplecontent::MakeSampleBundles(plans, error);
        return plans.back().fileName;
    }());
    ASSERT_EQ(texts.count(gamenames::kScriptIndexAsset), 1u);
    std::map<std::string, std::string> index;
    for (const std::string& line : Lines(texts.at(gamenames::kScriptIndexAsset)))
    {
        const std::vector<std::string> f = Fields(line);
        ASSERT_EQ(f.size(), 2u) << line;
        EXPECT_TRUE(index.emplace(f[0], f[1]).second) << "repeated " << f[0];
    }
    EXPECT_EQ(index.at("assets/luascripts/main.lua.bytes"), "luascripts_main");
    EXPECT_EQ(index.at("assets/luascripts/velmorastartup.lua.bytes"), "luascripts_bridge");
    EXPECT_EQ(index.at("assets/luascripts/socket/http.lua.bytes"), "luascripts_socket");
    EXPECT_EQ(index.at("assets/luascripts/ltn12.lua.bytes"), "luascripts_socket");
    for (const auto& e : index)
        EXPECT_EQ(e.second.compare(0, std::strlen(gamenames::kScriptBundlePrefix), gamenames::kScriptBundlePrefix), 0);
}

TEST_F(SampleProject, ZipPackagesHoldExactlyWhatTheExtractionManifestNames)
{
    const std::string manifest = sampletest::ReadFile(Raw(gamenames::kExtractionManifest));
    ASSERT_FALSE(manifest.empty());
    EXPECT_EQ(manifest.find('\r'), std::string::npos);
    EXPECT_EQ(manifest.back(), '\n');
    std::map<std::string, std::set<std::string>> named;
    for (const std::string& line : Lines(manifest))
    {
        const std::vector<std::string> f = Fields(line);
        ASSERT_EQ(f.size(), 2u) << line;
        named[f[0]].insert(f[1]);
    }
    ASSERT_EQ(named.size(), 2u);
    bool nested = false;
    for (const auto& package : named)
    {
        int code = 0;
        zip_t* zip = zip_open(Raw(package.first).c_str(), ZIP_RDONLY, &code);
        ASSERT_NE(zip, nullptr) << package.first;
        std::set<std::string> entries;
        const zip_int64_t count = zip_get_num_entries(zip, 0);
        for (zip_int64_t i = 0; i < count; ++i)
        {
            zip_stat_t st;
            ASSERT_EQ(zip_stat_index(zip, zip_uint64_t(i), 0, &st), 0);
            const std::string name = st.name;
            entries.insert(name);
            EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << name;
            // Entry names keep the removed text; what is left is a relative path of files only.
            ASSERT_EQ(name.compare(0, std::strlen(gamenames::kExtractionStrippedText), gamenames::kExtractionStrippedText), 0);
            EXPECT_NE(name.back(), '/');
            nested = nested || std::count(name.begin(), name.end(), '/') >= 3;
            std::string bytes(st.size, '\0');
            zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(i), 0);
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(zip_fread(file, bytes.data(), st.size), zip_int64_t(st.size));
            zip_fclose(file);
            EXPECT_FALSE(bytes.empty()) << name;
        }
        zip_close(zip);
        EXPECT_EQ(entries, package.second) << package.first;
    }
    EXPECT_TRUE(nested);
}

TEST_F(SampleProject, PackageListAliasesAndIndexNameShippedFiles)
{
    std::vector<std::string> shipped;
    for (const std::string& f : samplecontent::ListFiles(Project().root + "/Data/Raw"))
        if (f != gamenames::kPackageListFile)
            shipped.push_back(f);
    const std::string list = sampletest::ReadFile(Raw(gamenames::kPackageListFile));
    EXPECT_EQ(list.find('\r'), std::string::npos);
    EXPECT_EQ(Lines(list), shipped);
    const std::set<std::string> set(shipped.begin(), shipped.end());

    const std::vector<std::string> aliases = Lines(sampletest::ReadFile(Raw(gamenames::kAliasFile)));
    ASSERT_FALSE(aliases.empty());
    for (const std::string& line : aliases)
    {
        const std::vector<std::string> f = Fields(line);
        ASSERT_EQ(f.size(), 2u) << line;
        EXPECT_EQ(set.count(f[1]), 1u) << line;
    }
    std::vector<samplecontent::BundlePlan> plans;
    std::string error;
    ASSERT_TRUE(samplecontent::MakeSampleBundles(plans, error));
    const std::vector<std::string> index = Lines(sampletest::ReadFile(Raw(gamenames::kStreamingIndexFile)));
    EXPECT_EQ(index.size(), plans.size());
    for (const samplecontent::BundlePlan& s : plans)
        EXPECT_EQ(std::count(index.begin(), index.end(), s.name + " " + s.hashText), 1) << s.name;
}

// A string of a plist dictionary, or "" when absent.
std::string PlistString(plist_t dict, const char* key)
{
    plist_t node = dict != nullptr ? plist_dict_get_item(dict, key) : nullptr;
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return "";
    char* value = nullptr;
    plist_get_string_val(node, &value);
    std::string text = value != nullptr ? value : "";
    free(value);
    return text;
}

plist_t ReadPlist(const std::string& path)
{
    const std::string xml = sampletest::ReadFile(path);
    plist_t root = nullptr;
    plist_from_xml(xml.data(), uint32_t(xml.size()), &root);
    return root;
}

TEST_F(SampleProject, PropertyListsNameTheProductAndTheFileConfiguredChannelAgent)
{
    const samplecontent::ProjectSettings settings = samplecontent::DefaultSampleSettings();
    plist_t info = ReadPlist(Project().root + "/Info.plist");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(PlistString(info, "CFBundleName"), settings.productName);
    EXPECT_EQ(PlistString(info, "CFBundleShortVersionString"), settings.version);
    plist_free(info);

    plist_t channel = ReadPlist(Project().root + "/channel_info.plist");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(PlistString(channel, "Velmora_ChannelAgent"), "LocalChannelAgent");
    EXPECT_FALSE(PlistString(channel, "ChannelID").empty());
    EXPECT_FALSE(PlistString(channel, "AgentID").empty());
    plist_free(channel);

    plist_t answers = ReadPlist(Project().root + "/LocalChannelAgent.plist");
    ASSERT_NE(answers, nullptr);
    plist_t login = plist_dict_get_item(answers, "login:");
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(PlistString(login, "report"), "login:");
    EXPECT_FALSE(PlistString(login, "text").empty());
    plist_t initialize = plist_dict_get_item(answers, "initialize");
    ASSERT_NE(initialize, nullptr);
    EXPECT_EQ(PlistString(initialize, "report"), "initialized:");
    plist_free(answers);
}

TEST_F(SampleProject, CardboardViewerProfileIsABundleResource)
{
    plist_t profile = ReadPlist(Project().root + "/Cardboard.plist");
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(PlistString(profile, "ViewerModel"), "Sample Holder");
    plist_t fov = plist_dict_get_item(profile, "FieldOfView");
    ASSERT_NE(fov, nullptr);
    EXPECT_EQ(plist_array_get_size(fov), 4u);
    plist_free(profile);
}

// ---- Lua ----------------------------------------------------------------------------------

std::vector<std::string>& LuaLog()
{
    static std::vector<std::string> lines;
    return lines;
}

// The three logging globals: their arguments joined by spaces, with the level in front.
int LuaLogAt(lua_State* L, const char* level)
{
    std::string line = level;
    for (int i = 1; i <= lua_gettop(L); ++i)
    {
        line += " ";
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        line += lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
    }
    LuaLog().push_back(line);
    return 0;
}
int LuaLogInfo(lua_State* L)
{
    return LuaLogAt(L, "log");
}
int LuaLogWarning(lua_State* L)
{
    return LuaLogAt(L, "warning");
}
int LuaLogError(lua_State* L)
{
    return LuaLogAt(L, "error");
}

// Every script text of the script bundles, read back from the bundle files.
std::map<std::string, std::string>& ScriptTexts()
{
    static std::map<std::string, std::string> texts = [] {
        std::map<std::string, std::string> all;
        std::vector<samplecontent::BundlePlan> plans;
        std::string error;
        samplecontent::MakeSampleBundles(plans, error);
        for (const samplecontent::BundlePlan& s : plans)
            if (s.name != gamenames::kScriptIndexBundle && s.name.compare(0, 10, "luascripts") == 0)
                for (auto& t : BundleTexts(Raw(gamenames::kBundleFolder) + "/" + s.fileName))
                    all.insert(t);
        return all;
    }();
    return texts;
}

// package.loaders entry: a module's text from the script bundles ("a.b" -> a/b.lua).
int LoadFromBundles(lua_State* L)
{
    std::string name = luaL_checkstring(L, 1);
    // Bundle asset names are lower-cased, as the client's loader looks them up.
    for (char& c : name)
        c = c == '.' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    const std::string asset = std::string(gamenames::kScriptFolderPrefix) + name + ".lua.bytes";
    const auto it = ScriptTexts().find(asset);
    if (it == ScriptTexts().end())
    {
        lua_pushstring(L, ("\n\tno script asset " + asset).c_str());
        return 1;
    }
    if (luaL_loadbuffer(L, it->second.data(), it->second.size(), asset.c_str()) != 0)
        return lua_error(L);
    return 1;
}

TEST_F(SampleProject, EveryScriptCompilesAndTheStartupAndMainScriptsRunOnTheBridgeState)
{
    const std::map<std::string, std::string>& scripts = ScriptTexts();
    ASSERT_GE(scripts.size(), 11u);
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    for (const auto& s : scripts)
    {
        EXPECT_EQ(luaL_loadbuffer(L, s.second.data(), s.second.size(), s.first.c_str()), 0)
            << s.first << ": " << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    // The bridge's C library, then its start-up script and the value-type functions.
    vlua_open(L);
    lua_settop(L, 0);
    const std::string& startup = scripts.at("assets/luascripts/velmorastartup.lua.bytes");
    ASSERT_EQ(luaL_loadbuffer(L, startup.data(), startup.size(), "VelmoraStartup") || lua_pcall(L, 0, 0, 0), 0)
        << lua_tostring(L, -1);
    ASSERT_EQ(vlua_value_types_open(L), 0) << lua_tostring(L, -1);
    lua_settop(L, 0);

    // What the bootstrap adds before the main script: the C modules, LuaSocket's Lua layer
    // through the script loader, and the three logging globals.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_socket_core);
    lua_setfield(L, -2, "socket.core");
    lua_pushcfunction(L, luaopen_mime_core);
    lua_setfield(L, -2, "mime.core");
    lua_pushcfunction(L, luaopen_cjson);
    lua_setfield(L, -2, "cjson");
    lua_pushcfunction(L, luaopen_cjson_safe);
    lua_setfield(L, -2, "cjson.safe");
    lua_pushcfunction(L, luaopen_pb);
    lua_setfield(L, -2, "pb");
    lua_pop(L, 1);
    lua_getfield(L, -1, "loaders");
    lua_pushcfunction(L, LoadFromBundles);
    lua_rawseti(L, -2, int(lua_objlen(L, -2)) + 1);
    lua_settop(L, 0);
    lua_register(L, gamenames::kLogFunction, LuaLogInfo);
    lua_register(L, gamenames::kWarningFunction, LuaLogWarning);
    lua_register(L, gamenames::kErrorFunction, LuaLogError);

    // The engine classes the main script reads, as the bridge's bindings give them: the main
    // camera, the quality level names (a zero-based array), the render settings, the lights, the
    // screen, the touches and the graphics device.
    const char* engineStandIn =
        "QuarnEngine = { Camera = { main = { fieldOfView = 42 } },"
        " QualitySettings = { names = { Length = 2, [0] = 'Low', [1] = 'High' }, level = 1,"
        "   GetQualityLevel = function() return QuarnEngine.QualitySettings.level end,"
        "   DecreaseLevel = function() local q = QuarnEngine.QualitySettings q.level = math.max(0, q.level - 1) end,"
        "   SetQualityLevel = function(i) QuarnEngine.QualitySettings.level = i end },"
        " RenderSettings = { fogStartDistance = 1, fogEndDistance = 2, haloStrength = 0.5,"
        "   ambientSkyColor = { r = 0.2, g = 0.3, b = 0.4, a = 1 } },"
        " LightType = { Directional = 1, Point = 2 },"
        " Light = { GetLights = function(t, layer) local n = t == 1 and 'S' or 'L'"
        "   return { Length = 1, [0] = { gameObject = { name = n }, range = t + layer } } end },"
        " Screen = { width = 1136 }, Input = { touchCount = 0 },"
        " SystemInfo = { graphicsDeviceName = 'llvmpipe' } }";
    ASSERT_EQ(luaL_dostring(L, engineStandIn), 0) << lua_tostring(L, -1);

    LuaLog().clear();
    const std::string& main = scripts.at("assets/luascripts/main.lua.bytes");
    ASSERT_EQ(luaL_loadbuffer(L, main.data(), main.size(), gamenames::kMainScript) || lua_pcall(L, 0, 0, 0), 0)
        << lua_tostring(L, -1);
    ASSERT_FALSE(LuaLog().empty());
    EXPECT_EQ(LuaLog()[0].rfind("log Main: sample started", 0), 0u) << LuaLog()[0];
    EXPECT_NE(std::find(LuaLog().begin(), LuaLog().end(), "log Main: main camera field of view 42"), LuaLog().end());
    EXPECT_NE(std::find(LuaLog().begin(), LuaLog().end(), "log Main: quality levels Low, High"), LuaLog().end());
    EXPECT_NE(std::find(LuaLog().begin(), LuaLog().end(), "log Main: fog from 1 to 2 halo strength 0.5"), LuaLog().end());
    EXPECT_NE(std::find(LuaLog().begin(), LuaLog().end(), "log Main: quality level 1 down to 0 and back to 1"),
              LuaLog().end());
    EXPECT_NE(std::find(LuaLog().begin(), LuaLog().end(), "log Main: ambient light is the sky colour true"),
              LuaLog().end());
    EXPECT_NE(std::find(LuaLog().begin(), LuaLog().end(), "log Main: lights S L range 2"), LuaLog().end());
    for (const char* line : {"log Main: screen width 1136", "log Main: touch count 0", "log Main: graphics device llvmpipe"})
        EXPECT_NE(std::find(LuaLog().begin(), LuaLog().end(), line), LuaLog().end()) << line;
    for (const char* name : {gamenames::kUpdateFunction, gamenames::kRestartFunction, gamenames::kPauseFunction,
                             gamenames::kFocusFunction, gamenames::kCommandFunction, gamenames::kMemoryFunction})
    {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_isfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
    // Sixty frames: one frame line.
    LuaLog().clear();
    for (int i = 0; i < 60; ++i)
    {
        lua_getglobal(L, gamenames::kUpdateFunction);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    EXPECT_EQ(LuaLog(), std::vector<std::string>{"log Main: frame 60"});
    lua_getglobal(L, gamenames::kCommandFunction);
    lua_pushstring(L, "help");
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "help");
    lua_settop(L, 0);
    LuaLog().clear();
    lua_getglobal(L, gamenames::kCommandFunction);
    lua_pushstring(L, "");
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(LuaLog(), std::vector<std::string>{"error Main: empty console command"});
    lua_settop(L, 0);
    lua_getglobal(L, gamenames::kMemoryFunction);
    lua_pushstring(L, "low memory");
    EXPECT_EQ(lua_pcall(L, 1, 0, 0), 0) << lua_tostring(L, -1);
    lua_close(L);
}
TEST_F(SampleProject, SampleTexturesLoadWithTheirPixels)
{
    namespace sc = samplecontent;
    struct Expected
    {
        long long local;
        int32_t format;
        int32_t mips;
    };
    const Expected expected[] = {{sc::kSampleTextureRGBA32, kTexFormatRGBA32, 5},
                                 {sc::kSampleTextureRGB24, kTexFormatRGB24, 1},
                                 {sc::kSampleTextureETC2, 47, 1},
                                 {sc::kSampleTextureStreamed, kTexFormatRGBA32, 1}};
    for (const Expected& e : expected)
    {
        Texture2D* t = ReadAs<Texture2D>(sc::kSampleTexturesFile, e.local);
        ASSERT_NE(t, nullptr) << e.local;
        EXPECT_EQ(t->GetDataWidth(), sc::kSampleTextureSize) << e.local;
        EXPECT_EQ(t->GetTextureFormat(), e.format) << e.local;
        EXPECT_EQ(t->CountMipmaps(), e.mips) << e.local;
        // Readable: the CPU copy stays (the streamed one read from its stream file).
        ASSERT_NE(t->GetImageData(), nullptr) << e.local;
        ASSERT_TRUE(t->GetImageData()->HasPixels()) << e.local;
        if (e.format == 47)
            continue;
        uint8_t texel[4];
        sc::SampleTexel(e.local, 0, 5, 9, texel);
        const int32_t bpp = GetBytesFromTextureFormat(e.format);
        EXPECT_EQ(std::memcmp(t->GetImageData()->pixels + (9 * sc::kSampleTextureSize + 5) * bpp, texel, size_t(bpp)), 0)
            << e.local;
    }
    Texture2D* streamed = ReadAs<Texture2D>(sc::kSampleTexturesFile, sc::kSampleTextureStreamed);
    ASSERT_NE(streamed, nullptr);
    EXPECT_STREQ(streamed->GetStreamData().path.c_str(), sc::kSampleTexturesStreamFile);
}

// The streamed, dense and constant values of a muscle clip at `time`, one per curve, read the
// way the animator's sampler reads them.
std::vector<float> SampleMuscleValues(const kinemo::ClipMuscleConstant& constant, float time)
{
    const kinemo::Clip& clip = *constant.m_Clip;
    std::vector<float> out(kinemo::ClipValueCount(constant), 0.0f);
    std::vector<float> segments(size_t(clip.m_StreamedClip.curveCount) * 5, 0.0f);
    for (uint32_t at = 0; at < clip.m_StreamedClip.dataSize;)
    {
        float keyTime;
        std::memcpy(&keyTime, &clip.m_StreamedClip.data[at], 4);
        if (keyTime > time)
            break;
        const uint32_t count = clip.m_StreamedClip.data[at + 1];
        for (uint32_t k = 0; k < count; ++k)
        {
            const uint32_t* entry = &clip.m_StreamedClip.data[at + 2 + 5 * k];
            segments[size_t(entry[0]) * 5] = keyTime;
            std::memcpy(&segments[size_t(entry[0]) * 5 + 1], entry + 1, 16);
        }
        at += 2 + 5 * count;
    }
    for (uint32_t c = 0; c < clip.m_StreamedClip.curveCount; ++c)
    {
        const float* s = &segments[size_t(c) * 5];
        const float d = time - s[0];
        out[c] = ((s[1] * d + s[2]) * d + s[3]) * d + s[4];
    }
    const kinemo::DenseClip& dense = clip.m_DenseClip;
    if (dense.m_CurveCount != 0)
    {
        const float frame = (time - dense.m_BeginTime) * dense.m_SampleRate;
        const int32_t a = std::min(std::max(int32_t(std::floor(frame)), 0), dense.m_FrameCount - 1);
        const int32_t b = std::min(a + 1, dense.m_FrameCount - 1);
        const float f = frame - float(a);
        for (uint32_t c = 0; c < dense.m_CurveCount; ++c)
        {
            const float va = dense.m_SampleArray[size_t(a) * dense.m_CurveCount + c];
            const float vb = dense.m_SampleArray[size_t(b) * dense.m_CurveCount + c];
            out[clip.m_StreamedClip.curveCount + c] = va + f * (vb - va);
        }
    }
    for (uint32_t c = 0; c < clip.m_ConstantClip.dataSize; ++c)
        out[clip.m_StreamedClip.curveCount + dense.m_CurveCount + c] = clip.m_ConstantClip.data[c];
    return out;
}

TEST_F(SampleProject, AnimationClipsLoadWithMuscleClipsThatReproduceTheirCurves)
{
    namespace sc = samplecontent;
    for (const sc::SampleAnimationClip& entry : sc::SampleAnimationClips())
    {
        AnimationClip* clip = ReadAs<AnimationClip>(sc::kSampleAnimationFile, entry.localID);
        ASSERT_NE(clip, nullptr) << entry.name;
        EXPECT_STREQ(clip->GetName(), entry.name);
        ASSERT_EQ(clip->GetRotationCurves().size(), 1u);
        ASSERT_EQ(clip->GetPositionCurves().size(), 1u);
        EXPECT_EQ(clip->GetRotationCurves()[0].path, sc::kSampleAnimatedPath);
        ASSERT_TRUE(clip->HasMuscleClip()) << entry.name;
        const kinemo::ClipMuscleConstant& muscle = *clip->GetRuntimeMuscleClip();
        EXPECT_TRUE(kinemo::ValidateMuscleClip(muscle));
        EXPECT_TRUE(clip->IsLooping());
        EXPECT_FALSE(clip->IsEmpty());
        const AnimationClipBindingConstant& bindings = clip->GetBindingConstant();
        ASSERT_EQ(bindings.genericBindings.size(), 2u);
        ASSERT_EQ(muscle.m_Clip->m_Binding->m_Count, 2u);
        EXPECT_EQ(kinemo::ClipValueCount(muscle), 7u);
        const bool spin = entry.localID == 2;
        // Spin: the rotation streamed, the position dense. Idle: the position dense, the held
        // rotation a constant.
        EXPECT_EQ(muscle.m_Clip->m_StreamedClip.curveCount, spin ? 4u : 0u);
        EXPECT_EQ(muscle.m_Clip->m_DenseClip.m_CurveCount, 3u);
        EXPECT_EQ(muscle.m_Clip->m_ConstantClip.dataSize, spin ? 0u : 4u);
        EXPECT_EQ(clip->GetLength(), spin ? 1.0f : 2.0f);
        EXPECT_EQ(clip->GetEvents().size(), spin ? 1u : 0u);
        if (spin)
        {
            EXPECT_EQ(clip->GetEvents()[0].functionName, sc::kSampleSpinEventName);
            EXPECT_EQ(clip->GetEvents()[0].time, 0.5f);
        }
        // Each binding's values, sampled from the muscle clip, follow the keyed curves.
        for (float t : {0.0f, 0.1f, 1.0f / 3.0f, 0.6f, 0.9f})
        {
            const std::vector<float> values = SampleMuscleValues(muscle, t);
            for (uint32_t v = 0; v < 2; ++v)
            {
                const kinemo::ValueConstant& value = muscle.m_Clip->m_Binding->m_ValueArray[v];
                const bool rotation = value.m_Type == kinemo::kQuaternionType;
                const int components = rotation ? 4 : 3;
                for (int c = 0; c < components; ++c)
                {
                    const float expected = rotation ? clip->GetRotationCurves()[0].curve.Evaluate(t)[c]
                                                    : clip->GetPositionCurves()[0].curve.Evaluate(t)[c];
                    EXPECT_NEAR(values[value.m_Index + uint32_t(c)], expected, 2e-3f)
                        << entry.name << " t " << t << " value " << v << " component " << c;
                }
            }
        }
        DestroyObjectImmediate(clip, true);
    }
    GetPersistentManager().UnloadStream(sc::kSampleAnimationFile);
}

// The actor's attack clip: one rotation of the actor's spine by path, streamed, straight at
// both ends and turned by the full swing about z at half of the clip.
TEST_F(SampleProject, ActorAttackClipTurnsTheSpineAtHalfOfTheSwing)
{
    namespace sc = samplecontent;
    AnimationClip* clip = ReadAs<AnimationClip>(sc::kSampleAnimationFile, sc::kSampleActorAttackClipLocalID);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetName(), sc::kSampleActorAttackClipName);
    ASSERT_EQ(clip->GetRotationCurves().size(), 1u);
    EXPECT_EQ(clip->GetRotationCurves()[0].path, sc::kSampleActorSpinePath);
    EXPECT_TRUE(clip->GetPositionCurves().empty());
    EXPECT_EQ(clip->GetLength(), sc::kSampleActorAttackLength);
    ASSERT_TRUE(clip->HasMuscleClip());
    const kinemo::ClipMuscleConstant& muscle = *clip->GetRuntimeMuscleClip();
    EXPECT_TRUE(kinemo::ValidateMuscleClip(muscle));
    ASSERT_EQ(clip->GetBindingConstant().genericBindings.size(), 1u);
    EXPECT_EQ(clip->GetBindingConstant().genericBindings[0].path,
              CRC32End(CRC32Update(CRC32Begin(), sc::kSampleActorSpinePath, std::strlen(sc::kSampleActorSpinePath))));
    EXPECT_EQ(muscle.m_Clip->m_StreamedClip.curveCount, 4u);
    const float half = 0.5f * sc::kSampleActorAttackDegrees * 3.14159265f / 180.0f;
    const struct
    {
        float time;
        float z, w;
    } cases[] = {{0.0f, 0.0f, 1.0f},
                 {0.5f * sc::kSampleActorAttackLength, -std::sin(half), std::cos(half)},
                 {sc::kSampleActorAttackLength, 0.0f, 1.0f}};
    for (const auto& c : cases)
    {
        const std::vector<float> values = SampleMuscleValues(muscle, c.time);
        ASSERT_EQ(values.size(), 4u);
        EXPECT_NEAR(values[2], c.z, 1e-4f) << c.time;
        EXPECT_NEAR(values[3], c.w, 1e-4f) << c.time;
    }
    // Between the keys the turn grows without overshooting.
    const std::vector<float> quarter = SampleMuscleValues(muscle, 0.25f * sc::kSampleActorAttackLength);
    EXPECT_LT(quarter[2], -0.1f);
    EXPECT_GT(quarter[2], -std::sin(half));
    DestroyObjectImmediate(clip, true);
    GetPersistentManager().UnloadStream(sc::kSampleAnimationFile);
}

TEST_F(SampleProject, AnimatorControllerLoadsWithItsConstantNamesAndClips)
{
    namespace sc = samplecontent;
    AnimatorController* controller = ReadAs<AnimatorController>(sc::kSampleAnimationFile, sc::kSampleControllerLocalID);
    ASSERT_NE(controller, nullptr);
    EXPECT_STREQ(controller->GetName(), sc::kSampleControllerName);
    const kinemo::ControllerConstant* constant = controller->GetControllerConstant();
    ASSERT_NE(constant, nullptr);
    EXPECT_TRUE(kinemo::ValidateControllerConstant(*constant));
    EXPECT_EQ(constant->m_LayerCount, 1u);
    const kinemo::StateMachineConstant& machine = *constant->m_StateMachineArray[0];
    ASSERT_EQ(machine.m_StateConstantCount, 2u);
    EXPECT_STREQ(controller->StringFromID(machine.m_StateConstantArray[0]->m_NameID), "Idle");
    EXPECT_STREQ(controller->StringFromID(machine.m_StateConstantArray[1]->m_NameID), "Spin");
    // The two parameters by name: the blend float and the trigger.
    ASSERT_EQ(constant->m_Values->m_Count, 2u);
    EXPECT_STREQ(controller->StringFromID(constant->m_Values->m_ValueArray[0].m_ID), sc::kSampleSpeedParameter);
    EXPECT_STREQ(controller->StringFromID(constant->m_Values->m_ValueArray[1].m_ID), sc::kSampleToggleTrigger);
    // Its clips are the file's two clips, loaded through the references.
    const AnimationClipVector clips = controller->GetAnimationClips();
    ASSERT_EQ(clips.size(), 2u);
    AnimationClip* idle = clips[0].Dereference();
    AnimationClip* spin = clips[1].Dereference();
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(spin, nullptr);
    EXPECT_STREQ(idle->GetName(), "SampleIdle");
    EXPECT_STREQ(spin->GetName(), "SampleSpin");
    controller->PostLoad(0);
    EXPECT_NE(controller->GetAnimationSetBindings(), nullptr);
    DestroyObjectImmediate(controller, true);
    DestroyObjectImmediate(idle, true);
    DestroyObjectImmediate(spin, true);
    GetPersistentManager().UnloadStream(sc::kSampleAnimationFile);
}

// The sample controller as the file stores it, run by a controller playable in a graph: the
// trigger "Toggle" leads to "Spin", whose blend tree follows "Speed", and the bound transform
// "Body/Spinner" takes the blended pose.
TEST_F(SampleProject, SampleControllerRunsInAControllerPlayable)
{
    namespace sc = samplecontent;
    AnimatorController* controller = ReadAs<AnimatorController>(sc::kSampleAnimationFile, sc::kSampleControllerLocalID);
    ASSERT_NE(controller, nullptr);
    controller->PostLoad(0);
    AnimationSetBindings* set = controller->GetAnimationSetBindings();
    ASSERT_NE(set, nullptr);
    const kinemo::AnimationSet& animationSet = *set->animationSet;
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    kinemo::ValueArray* defaults = kinemo::CreateValueArray(animationSet.values, allocator);
    for (uint32_t i = 0; i < defaults->m_QuaternionCount; ++i)
        defaults->m_QuaternionValues[i] = kinemo::math::float4{0, 0, 0, 1};
    std::vector<AnimationClipBindingEntry> entries;
    for (uint32_t i = 0; i < animationSet.clipCount; ++i)
        entries.push_back(AnimationClipBindingEntry{animationSet.clips[i].clip, &animationSet.clips[i].binding, 0});
    AnimationBindingContext context;
    context.bindings = animationSet.values;
    context.defaults = defaults;
    context.clipBindings = entries.data();
    context.clipBindingCount = uint32_t(entries.size());
    ASSERT_EQ(defaults->m_PositionCount, 1u);

    CreateDirectorManager();
    PlayableGraph* graph = PlayableGraph::Create(*GetDirectorManagerPtr());
    AnimatorControllerPlayable* playable = CreateAnimationPlayable<AnimatorControllerPlayable>(graph);
    playable->SetController(controller);
    ASSERT_TRUE(playable->IsValid());
    AnimationNodeOutput* pose = CreateAnimationNodeOutput(context, allocator);
    const uint32_t spin = CRC32End(CRC32Update(CRC32Begin(), "Spin", 4));
    EXPECT_EQ(playable->SetFloat(CRC32End(CRC32Update(CRC32Begin(), sc::kSampleSpeedParameter, std::strlen(sc::kSampleSpeedParameter))), 1.0f), 1);
    bool reached = false;
    float turned = 0.0f;
    for (int frame = 0; frame < 120; ++frame)
    {
        if (frame == 5)
            playable->SetTrigger(CRC32End(CRC32Update(CRC32Begin(), sc::kSampleToggleTrigger, std::strlen(sc::kSampleToggleTrigger))));
        playable->StepStateMachines(1.0f / 60.0f);
        ASSERT_TRUE(PrepareAnimationTree(*playable, context));
        AnimationEvalInput input;
        EvaluateAnimationTree(*playable, context, input, *pose);
        ASSERT_EQ(pose->valuesMask->m_PositionValues[0], 1);
        // Both clips bob about a height of 1 by at most 0.1.
        EXPECT_NEAR(pose->values->m_PositionValues[0].y, 1.0f, 0.1001f) << frame;
        AnimatorStateInfo info;
        if (playable->GetAnimatorStateInfo(0, 0, info) && info.nameID == spin && !playable->IsInTransition(0))
        {
            reached = true;
            turned = std::max(turned, std::fabs(pose->values->m_QuaternionValues[0].y));
        }
    }
    EXPECT_TRUE(reached);
    // At Speed 1 Spin plays SampleSpin alone, which turns the transform about y.
    EXPECT_GT(turned, 0.5f);
    DestroyAnimationNodeOutput(pose, allocator);
    kinemo::DestroyValueArray(defaults, allocator);
    DestroyDirectorManager();
    const AnimationClipVector clips = controller->GetAnimationClips();
    DestroyObjectImmediate(controller, true);
    for (const PPtr<AnimationClip>& clip : clips)
        if (AnimationClip* c = clip.Dereference())
            DestroyObjectImmediate(c, true);
    GetPersistentManager().UnloadStream(sc::kSampleAnimationFile);
}

TEST_F(SampleProject, FirstSceneCarriesTheBlobShadowProjectorWithItsMaterial)
{
    namespace sc = samplecontent;
    {
        GameObject* go = ReadAs<GameObject>("level0", sc::kProjectorObjectLocalID);
        ASSERT_NE(go, nullptr);
        EXPECT_STREQ(go->GetName(), sc::kProjectorObjectName);
        Projector* projector = go->QueryComponent<Projector>();
        ASSERT_NE(projector, nullptr);
        EXPECT_TRUE(projector->m_Orthographic);
        EXPECT_EQ(projector->m_OrthographicSize, sc::kProjectorSize);
        EXPECT_EQ(projector->m_IgnoreLayers, 0u);
        // Looking straight down from above the ground.
        Transform* t = go->QueryComponent<Transform>();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetLocalPosition().y, sc::kProjectorHeight);
        const Vector3f forward = t->TransformDirection(Vector3f(0, 0, 1));
        EXPECT_NEAR(forward.y, -1.0f, 1e-5f);
        // The material reference resolves into the projector file.
        Material* material = dynamic_cast<Material*>(PPtrDereference(projector->m_Material));
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->GetName(), "Blob Shadow");
        const auto env = material->GetSavedProperties().FindTexEnv(FastPropertyName::FromName("_ShadowTex"));
        ASSERT_NE(env, material->GetSavedProperties().m_TexEnvs.end());
        Texture2D* blob = dynamic_cast<Texture2D*>(PPtrDereference(env->second.m_Texture.GetInstanceID()));
        ASSERT_NE(blob, nullptr);
        ASSERT_NE(blob->GetImageData(), nullptr);
        // Dark in the middle, white at the corner.
        const uint8_t* pixels = blob->GetImageData()->pixels;
        EXPECT_EQ(pixels[(8 * 16 + 8) * 4], sc::SampleBlobTexel(8, 8));
        EXPECT_LT(pixels[(8 * 16 + 8) * 4], 100);
        EXPECT_EQ(pixels[0], 255);
        DestroyObjectImmediate(go, true);
    }
    GetPersistentManager().UnloadStream("level0");
    GetPersistentManager().UnloadStream(samplecontent::kSampleProjectorFile);
}

TEST_F(SampleProject, FirstSceneCarriesTheBillboardWithItsAssetAndMaterial)
{
    namespace sc = samplecontent;
    {
        GameObject* go = ReadAs<GameObject>("level0", sc::kBillboardObjectLocalID);
        ASSERT_NE(go, nullptr);
        EXPECT_STREQ(go->GetName(), sc::kBillboardObjectName);
        BillboardRenderer* renderer = go->QueryComponent<BillboardRenderer>();
        ASSERT_NE(renderer, nullptr);
        // The stored reference resolves into the billboard file: a square of two triangles that
        // survives the load-time shape check, with one view and the sample's side.
        BillboardAsset* asset = dynamic_cast<BillboardAsset*>(PPtrDereference(renderer->GetBillboardInstanceID()));
        ASSERT_NE(asset, nullptr);
        EXPECT_STREQ(asset->GetName(), "SampleBillboard");
        const BillboardData& data = asset->GetData();
        EXPECT_EQ(data.vertices.size(), 4u);
        EXPECT_EQ(data.indices.size(), 6u);
        EXPECT_TRUE(data.HasDrawableShape());
        EXPECT_EQ(data.imageTexCoords.size(), 1u);
        EXPECT_EQ(data.width, sc::kSampleBillboardSide);
        EXPECT_EQ(data.height, sc::kSampleBillboardSide);
        Material* material = dynamic_cast<Material*>(PPtrDereference(asset->GetMaterialID()));
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->GetName(), "Sample Billboard");
        Transform* t = go->QueryComponent<Transform>();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetLocalPosition().x, sc::kSampleBillboardCentre[0]);
        EXPECT_EQ(t->GetLocalPosition().z, sc::kSampleBillboardCentre[2]);
        DestroyObjectImmediate(go, true);
    }
    GetPersistentManager().UnloadStream("level0");
    GetPersistentManager().UnloadStream(samplecontent::kSampleBillboardFile);
}

// The wind corner read back: the directional "Sample Wind" along +x, the spherical "Sample
// Breeze" of radius 8, and the tree whose component names the wind asset (non-zero oscillation
// rows) and whose material turns wind on.
TEST_F(SampleProject, FirstSceneCarriesTheWindZonesAndTheSwayingTree)
{
    namespace sc = samplecontent;
    {
        GameObject* windObject = ReadAs<GameObject>("level0", sc::kSampleWindZoneLocalID);
        ASSERT_NE(windObject, nullptr);
        EXPECT_STREQ(windObject->GetName(), sc::kSampleWindZoneName);
        WindZone* wind = windObject->QueryComponent<WindZone>();
        ASSERT_NE(wind, nullptr);
        EXPECT_EQ(wind->GetMode(), WindZone::kDirectional);
        const Vector3f along = windObject->QueryComponent<Transform>()->TransformDirection(Vector3f(0, 0, 1));
        EXPECT_NEAR(along.x, 1.0f, 1e-5f);
        GameObject* breezeObject = ReadAs<GameObject>("level0", sc::kSampleBreezeLocalID);
        ASSERT_NE(breezeObject, nullptr);
        EXPECT_STREQ(breezeObject->GetName(), sc::kSampleBreezeName);
        WindZone* breeze = breezeObject->QueryComponent<WindZone>();
        ASSERT_NE(breeze, nullptr);
        EXPECT_EQ(breeze->GetMode(), WindZone::kSpherical);
        EXPECT_EQ(breeze->GetRadius(), 8.0f);

        GameObject* treeObject = ReadAs<GameObject>("level0", sc::kSampleSpeedTreeLocalID);
        ASSERT_NE(treeObject, nullptr);
        EXPECT_STREQ(treeObject->GetName(), sc::kSampleSpeedTreeName);
        Tree* tree = treeObject->QueryComponent<Tree>();
        ASSERT_NE(tree, nullptr);
        SpeedTreeWindAsset* asset = tree->GetWindAsset();
        ASSERT_NE(asset, nullptr);
        EXPECT_STREQ(asset->GetName(), "SampleWindAsset");
        float oscillation = 0.0f;
        for (int r = 0; r < 10; ++r)
            oscillation += asset->GetWind().m_sParams.m_afOscillation[r][9];
        EXPECT_GT(oscillation, 0.0f);
        MeshRenderer* renderer = treeObject->QueryComponent<MeshRenderer>();
        ASSERT_NE(renderer, nullptr);
        Material* material = dynamic_cast<Material*>(PPtrDereference(renderer->GetMaterial(0)));
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->GetName(), "Sample Tree Wind");
        auto quality = material->GetSavedProperties().FindFloat(FastPropertyName::FromName("_WindQuality"));
        ASSERT_NE(quality, material->GetSavedProperties().m_Floats.end());
        EXPECT_EQ(quality->second, 1.0f);
        // A tree, not a block: bark (opaque, brown) from the base up through the trunk, leaves
        // (alpha under 1: they flutter; green) only in the crown above it.
        MeshFilter* filter = treeObject->QueryComponent<MeshFilter>();
        ASSERT_NE(filter, nullptr);
        Mesh* mesh = filter->GetSharedMeshPtr();
        ASSERT_NE(mesh, nullptr);
        EXPECT_STREQ(mesh->GetName(), sc::kSampleWindTreeMeshName);
        std::vector<Vector3f> positions(mesh->GetVertexCount());
        std::vector<ColorRGBA32> colours(mesh->GetVertexCount());
        ASSERT_GT(positions.size(), 200u);
        mesh->ExtractVertexArray(positions.data());
        mesh->ExtractColorArray(colours.data());
        float lowest = 1e9f, highestBark = -1e9f, lowestLeaf = 1e9f, highest = -1e9f;
        size_t leaves = 0;
        for (size_t i = 0; i < positions.size(); ++i)
        {
            const float y = positions[i].y;
            lowest = std::min(lowest, y);
            highest = std::max(highest, y);
            if (colours[i].a == 255 && colours[i].r > colours[i].g)
                highestBark = std::max(highestBark, y);
            if (colours[i].a < 255)
            {
                ++leaves;
                lowestLeaf = std::min(lowestLeaf, y);
                EXPECT_GT(colours[i].g, colours[i].r) << "a leaf vertex not green";
            }
        }
        EXPECT_NEAR(lowest, -0.5f, 1e-4f) << "the bend starts at the mesh's base";
        EXPECT_GT(leaves, positions.size() / 2) << "a crown of leaves";
        EXPECT_GT(highestBark, 0.0f) << "the trunk reaches into the crown";
        EXPECT_GT(lowestLeaf, -0.1f) << "leaves only on the upper half";
        EXPECT_NEAR(highest, 0.5f, 0.05f);
        DestroyObjectImmediate(windObject, true);
        DestroyObjectImmediate(breezeObject, true);
        DestroyObjectImmediate(treeObject, true);
    }
    GetPersistentManager().UnloadStream("level0");
    GetPersistentManager().UnloadStream(samplecontent::kSampleWindFile);
}

// The terrain read back: its data's heightmap (257 x 257 samples of the generator's hills over
// 512 x 30 x 512 units), the three splats on their textures, the alphamap at its resolution whose
// weights follow the painting (grass, rock and sand make 255 in every texel, rock on the hills,
// sand in a ring at their foot), the grass and "SampleRock" detail prototypes with 16 x 16
// patches, the terrain shaders with the first pass naming the other two, and the scene's
// "Sample Terrain" on its own layer pointing at the data with the diffuse shader set.
TEST_F(SampleProject, TerrainAssetAndTheFirstScenesTerrainReadBack)
{
    namespace sc = samplecontent;
    {
        TerrainData* data = ReadAs<TerrainData>(sc::kSampleTerrainFile, sc::kSampleTerrainDataLocalID);
        ASSERT_NE(data, nullptr);
        EXPECT_STREQ(data->GetName(), sc::kSampleTerrainDataName);
        const Heightmap& map = data->GetHeightmap();
        ASSERT_EQ(map.m_Width, 257);
        ASSERT_EQ(map.m_Height, 257);
        EXPECT_EQ(map.m_Levels, sc::kSampleTerrainLevels);
        const Vector3f size = map.GetSize();
        EXPECT_FLOAT_EQ(size.x, sc::kSampleTerrainSize[0]);
        EXPECT_FLOAT_EQ(size.y, sc::kSampleTerrainSize[1]);
        EXPECT_FLOAT_EQ(size.z, sc::kSampleTerrainSize[2]);
        int16_t lowest = 32767, highest = 0;
        int mismatched = 0;
        for (int x = 0; x < 257; ++x)
            for (int z = 0; z < 257; ++z)
            {
                mismatched += std::fabs(map.GetSample(x, z) - sc::SampleTerrainHeight(x, z) * 32766.0f) > 0.51f;
                lowest = std::min(lowest, map.GetSample(x, z));
                highest = std::max(highest, map.GetSample(x, z));
            }
        EXPECT_EQ(mismatched, 0);
        EXPECT_GT(highest - lowest, 32766 / 2) << "hills, not a plain";
        // At a sample the interpolated height is the sample's.
        EXPECT_NEAR(map.InterpolateHeight(80.0f / 256.0f, 160.0f / 256.0f), sc::SampleTerrainHeight(80, 160) * 30.0f, 1e-3f);
        // The valley under the main camera (at x 0, z -10) lies below the scene's ground.
        const Vector3f under(-sc::kSampleTerrainPosition[0] / size.x, 0.0f,
                             (-10.0f - sc::kSampleTerrainPosition[2]) / size.z);
        EXPECT_LT(sc::kSampleTerrainPosition[1] + map.InterpolateHeight(under.x, under.z), -3.0f);

        SplatDatabase& splats = data->GetSplatDatabase();
        ASSERT_EQ(splats.m_Splats.size(), 3u);
        const char* const names[3] = {"SampleGrass", "SampleRock", "SampleSand"};
        for (int i = 0; i < 3; ++i)
        {
            Texture2D* texture = dynamic_cast<Texture2D*>(PPtrDereference(splats.m_Splats[i].texture));
            ASSERT_NE(texture, nullptr) << i;
            EXPECT_STREQ(texture->GetName(), names[i]);
            EXPECT_EQ(texture->GetDataWidth(), sc::kSampleTerrainSplatSize);
            EXPECT_TRUE(texture->IsReadable());
            EXPECT_EQ(splats.m_Splats[i].tileSize.x, sc::kSampleTerrainTileSize);
        }
        EXPECT_EQ(splats.m_AlphamapResolution, sc::kSampleTerrainAlphamapResolution);
        ASSERT_EQ(splats.m_AlphaTextures.size(), 1u);
        Texture2D* alphamap = dynamic_cast<Texture2D*>(PPtrDereference(splats.m_AlphaTextures[0].instanceID));
        ASSERT_NE(alphamap, nullptr);
        EXPECT_EQ(alphamap->GetDataWidth(), sc::kSampleTerrainAlphamapResolution);
        dynamic_array<uint8_t> weights(kMemTempAlloc);
        splats.ReadAlphamapWeights(weights, false);
        const int res = sc::kSampleTerrainAlphamapResolution;
        ASSERT_EQ(weights.size(), size_t(res * res * 3));
        int grassTexels = 0, rockTexels = 0, sandTexels = 0, wrong = 0;
        for (int z = 0; z < res; ++z)
            for (int x = 0; x < res; ++x)
            {
                const uint8_t* w = &weights[3 * size_t(z * res + x)];
                wrong += w[0] + w[1] + w[2] != 255 || w[1] != sc::SampleTerrainRockWeight(x, z) ||
                         w[2] != sc::SampleTerrainSandWeight(x, z);
                grassTexels += w[0] > 200;
                rockTexels += w[1] > 200;
                sandTexels += w[2] > 200;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(grassTexels, res * res / 10);
        EXPECT_GT(rockTexels, res * 2);
        EXPECT_GT(sandTexels, res / 4);

        // The grass detail prototype on the blade texture and the "SampleRock" mesh prototype (its
        // geometry read from the prefab's mesh), packed into the atlas after loading, and 16 x 16
        // patches of 8 x 8 cells holding the generator's blade and rock counts.
        DetailDatabase& details = data->GetDetailDatabase();
        ASSERT_EQ(details.m_DetailPrototypes.size(), 2u);
        const DetailPrototype& rock = details.m_DetailPrototypes[1];
        GameObject* rockPrefab = dynamic_cast<GameObject*>(PPtrDereference(rock.prototype));
        ASSERT_NE(rockPrefab, nullptr);
        EXPECT_STREQ(rockPrefab->GetName(), sc::kSampleRockName);
        EXPECT_EQ(rock.usePrototypeMesh, 1);
        EXPECT_EQ(rock.renderMode, 1);
        EXPECT_EQ(rock.vertices.size(), size_t(2 * (sc::kSampleRockSegments + 1) + 1));
        EXPECT_EQ(rock.triangles.size(), size_t(9 * sc::kSampleRockSegments));
        Texture2D* blade = dynamic_cast<Texture2D*>(PPtrDereference(details.m_DetailPrototypes[0].prototypeTexture));
        ASSERT_NE(blade, nullptr);
        EXPECT_STREQ(blade->GetName(), "SampleGrassBlade");
        EXPECT_EQ(details.m_DetailPrototypes[0].renderMode, 2);
        EXPECT_NE(details.GetAtlasTexture(), nullptr);
        const int patches = sc::kSampleTerrainDetailPatches, cells = sc::kSampleTerrainDetailSamples;
        EXPECT_EQ(details.m_PatchCount, patches);
        EXPECT_EQ(details.m_PatchSamples, cells);
        ASSERT_EQ(details.m_Patches.size(), size_t(patches * patches));
        int blades = 0, bare = 0, rocks = 0, wrongCounts = 0;
        for (int pz = 0; pz < patches; ++pz)
            for (int px = 0; px < patches; ++px)
            {
                const DetailPatch& patch = details.m_Patches[size_t(px + pz * patches)];
                ASSERT_EQ(patch.layerIndices.size(), 2u);
                ASSERT_EQ(patch.numberOfObjects.size(), size_t(2 * cells * cells));
                for (int r = 0; r < cells; ++r)
                    for (int c = 0; c < cells; ++c)
                    {
                        const int count = patch.numberOfObjects[size_t(r * cells + c)];
                        const int stones = patch.numberOfObjects[size_t(cells * cells + r * cells + c)];
                        wrongCounts += count != sc::SampleTerrainGrassCount(px * cells + c, pz * cells + r) ||
                                       stones != sc::SampleTerrainRockCount(px * cells + c, pz * cells + r);
                        blades += count;
                        bare += count == 0;
                        rocks += stones;
                    }
            }
        EXPECT_EQ(wrongCounts, 0);
        EXPECT_GT(blades, 10000);
        EXPECT_GT(rocks, 500);
        EXPECT_GT(bare, 0) << "no grass on the rock";

        // The tree store: "SampleTree" (a mesh tree on the soft occlusion shader, whose billboard
        // copy takes its "BillboardShader") and "SampleLODTree" (a LOD group ending in a
        // billboard, its mesh levels carrying trees with the wind asset), and 200 trees on the
        // terrain's surface, every fourth a LOD tree.
        TreeDatabase& trees = data->GetTreeStore();
        ASSERT_EQ(trees.m_TreePrototypes.size(), 2u);
        ASSERT_EQ(trees.m_PreparedPrototypes.size(), 2u);
        GameObject* treePrefab = dynamic_cast<GameObject*>(PPtrDereference(trees.m_TreePrototypes[0].prefab));
        GameObject* lodPrefab = dynamic_cast<GameObject*>(PPtrDereference(trees.m_TreePrototypes[1].prefab));
        ASSERT_NE(treePrefab, nullptr);
        ASSERT_NE(lodPrefab, nullptr);
        EXPECT_STREQ(treePrefab->GetName(), sc::kSampleTreeName);
        EXPECT_STREQ(lodPrefab->GetName(), sc::kSampleLODTreeName);
        const TreeDatabase::Prototype& meshTree = trees.m_PreparedPrototypes[0];
        EXPECT_EQ(meshTree.kind, TreeDatabase::Prototype::kMeshTree);
        ASSERT_EQ(meshTree.billboardShadedMaterials.size(), 1u);
        ASSERT_NE(meshTree.billboardShadedMaterials[0], nullptr);
        ASSERT_NE(meshTree.billboardShadedMaterials[0]->GetShader(), nullptr);
        EXPECT_STREQ(meshTree.billboardShadedMaterials[0]->GetShader()->GetName(), sc::SampleTreeShaders()[1].name);
        EXPECT_NEAR(meshTree.treeHeight, 7.0f, 1e-3f);
        const TreeDatabase::Prototype& lodTree = trees.m_PreparedPrototypes[1];
        EXPECT_EQ(lodTree.kind, TreeDatabase::Prototype::kLODGroupTree);
        ASSERT_NE(lodTree.lodGroup.Dereference(), nullptr);
        EXPECT_EQ(lodTree.lodGroup.Dereference()->GetLODCount(), 3);
        EXPECT_NE(lodTree.billboardRenderer.Dereference(), nullptr);
        EXPECT_NEAR(lodTree.scale.y, 7.0f, 1e-4f);
        int lodLevelsWithWind = 0;
        for (int l = 0; l < 2; ++l)
            for (const LODRenderer& entry : lodTree.lodGroup.Dereference()->GetLOD(l).renderers)
                if (MeshRenderer* r = PPtr<MeshRenderer>(entry.renderer).Dereference())
                    if (Tree* tree = r->GetGameObject().QueryComponent<Tree>())
                        lodLevelsWithWind += tree->GetWindAssetID() ==
                                             GetPersistentManager().GetInstanceIDFromPathAndLocalID(
                                                 sc::kSampleWindFile, sc::kSampleWindAssetLocalID);
        EXPECT_EQ(lodLevelsWithWind, 2);
        ASSERT_EQ(trees.m_TreeInstances.size(), size_t(sc::kSampleTreeCount));
        int lodTrees = 0, offSurface = 0;
        for (int i = 0; i < sc::kSampleTreeCount; ++i)
        {
            const TreeInstance& t = trees.m_TreeInstances[size_t(i)];
            float x = 0.0f, z = 0.0f;
            int prototype = -1;
            sc::SampleTreePlacement(i, x, z, prototype);
            EXPECT_EQ(t.index, prototype) << i;
            EXPECT_FLOAT_EQ(t.position.x, x) << i;
            EXPECT_FLOAT_EQ(t.position.z, z) << i;
            offSurface += std::fabs(t.position.y * size.y - map.InterpolateHeight(x, z)) > 1e-3f;
            lodTrees += t.index == 1;
            EXPECT_GT(t.widthScale, 0.0f);
        }
        EXPECT_EQ(offSurface, 0);
        EXPECT_EQ(lodTrees, sc::kSampleTreeCount / sc::kSampleLODTreeEvery);

        // The shaders, the first pass naming its add pass and base map.
        for (const sc::SampleShader& entry : sc::SampleTerrainShaders())
        {
            Shader* shader = ReadAs<Shader>(sc::kSampleTerrainFile, entry.localID);
            ASSERT_NE(shader, nullptr) << entry.name;
            EXPECT_STREQ(shader->GetName(), entry.name);
        }
        EXPECT_EQ(sc::SampleTerrainShaders().size(), 9u);
        Shader* first = ReadAs<Shader>(sc::kSampleTerrainFile, sc::kSampleTerrainShaderLocalID);
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->GetName(), sc::kSampleTerrainShaderName);
        ASSERT_EQ(first->GetDependencies().size(), 2u);
        EXPECT_EQ(first->GetDependencies()[0].GetInstanceID(), GetPersistentManager().GetInstanceIDFromPathAndLocalID(
                                                                   sc::kSampleTerrainFile, sc::kSampleTerrainAddPassShaderLocalID));
        EXPECT_EQ(first->GetDependencies()[1].GetInstanceID(), GetPersistentManager().GetInstanceIDFromPathAndLocalID(
                                                                   sc::kSampleTerrainFile, sc::kSampleTerrainBaseMapShaderLocalID));

        GameObject* object = ReadAs<GameObject>("level0", sc::kSampleTerrainObjectLocalID);
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->GetName(), sc::kSampleTerrainObjectName);
        EXPECT_EQ(int(object->GetLayer()), sc::kSampleTerrainLayer);
        Terrain* terrain = object->QueryComponent<Terrain>();
        ASSERT_NE(terrain, nullptr);
        EXPECT_EQ(terrain->GetTerrainData(), data);
        EXPECT_EQ(terrain->m_MaterialType, 1);
        EXPECT_FALSE(terrain->m_CastShadows);
        // Its collider with tree colliders (the trunk capsule on "SampleTree"), and the ball on
        // the terrain's layer starting a little above the surface.
        TerrainCollider* collider = object->QueryComponent<TerrainCollider>();
        ASSERT_NE(collider, nullptr);
        EXPECT_EQ(collider->GetTerrainData(), data);
        EXPECT_TRUE(collider->GetEnableTreeColliders());
        CapsuleCollider* trunk = treePrefab->QueryComponent<CapsuleCollider>();
        ASSERT_NE(trunk, nullptr);
        EXPECT_FLOAT_EQ(trunk->GetRadius(), 0.3f);
        GameObject* ball = ReadAs<GameObject>("level0", sc::kSampleBallLocalID);
        ASSERT_NE(ball, nullptr);
        EXPECT_STREQ(ball->GetName(), sc::kSampleBallName);
        EXPECT_EQ(int(ball->GetLayer()), sc::kSampleTerrainLayer);
        ASSERT_NE(ball->QueryComponent<Rigidbody>(), nullptr);
        SphereCollider* ballShape = ball->QueryComponent<SphereCollider>();
        ASSERT_NE(ballShape, nullptr);
        EXPECT_FLOAT_EQ(ballShape->GetRadius(), sc::kSampleBallRadius);
        const Vector3f start = ball->QueryTransform()->GetLocalPosition();
        const Vector3f local(start.x - sc::kSampleTerrainPosition[0], 0.0f, start.z - sc::kSampleTerrainPosition[2]);
        const float surface =
            sc::kSampleTerrainPosition[1] + map.InterpolateHeight(local.x / size.x, local.z / size.z);
        EXPECT_NEAR(start.y - surface, sc::kSampleBallRadius + 0.3f, 0.05f);
        DestroyObjectImmediate(ball, true);
        DestroyObjectImmediate(object, true);
    }
    GetPersistentManager().UnloadStream("level0");
    GetPersistentManager().UnloadStream(samplecontent::kSampleTerrainFile);
}

// The reflection corner and the proxy volume read back from the scene: the realtime probe's
// refresh settings, the sphere's material on the reflective shader, the four cubes lit through
// the volume on their parent; and the built-in resources' engine logo for the splash, which the
// tests' sample leaves off.
TEST_F(SampleProject, FirstSceneCarriesTheRealtimeProbeAndTheProxyVolumeCubes)
{
    namespace sc = samplecontent;
    {
        GameObject* probeObject = ReadAs<GameObject>("level0", sc::kReflectionProbeObjectLocalID);
        ASSERT_NE(probeObject, nullptr);
        EXPECT_STREQ(probeObject->GetName(), sc::kReflectionProbeObjectName);
        ReflectionProbe* probe = probeObject->QueryComponent<ReflectionProbe>();
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe->GetFields().m_Mode, 1);
        EXPECT_EQ(probe->GetFields().m_RefreshMode, 1);
        EXPECT_EQ(probe->GetFields().m_TimeSlicingMode, 1);
        EXPECT_EQ(probe->GetFields().m_Resolution, sc::kSampleReflectionProbeResolution);
        GameObject* sphere = ReadAs<GameObject>("level0", sc::kShinySphereFirstLocalID);
        ASSERT_NE(sphere, nullptr);
        MeshRenderer* renderer = sphere->QueryComponent<MeshRenderer>();
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->GetReflectionProbeUsage(), 1u);
        Material* mirror = dynamic_cast<Material*>(PPtrDereference(renderer->GetMaterial(0)));
        ASSERT_NE(mirror, nullptr);
        ASSERT_NE(mirror->GetShader(), nullptr);
        EXPECT_STREQ(mirror->GetShader()->GetName(), "Sample/Reflective");

        GameObject* group = ReadAs<GameObject>("level0", sc::kVolumeCubesObjectLocalID);
        ASSERT_NE(group, nullptr);
        ASSERT_NE(group->QueryComponent<LightProbeProxyVolume>(), nullptr);
        for (int i = 0; i < 4; ++i)
        {
            GameObject* cube = ReadAs<GameObject>("level0", sc::kVolumeCubeFirstLocalID + 4 * i);
            ASSERT_NE(cube, nullptr) << i;
            MeshRenderer* r = cube->QueryComponent<MeshRenderer>();
            ASSERT_NE(r, nullptr) << i;
            EXPECT_EQ(r->GetLightProbeUsage(), 2u) << i;
            EXPECT_EQ(r->GetLightProbeVolumeOverride(), group->GetInstanceID()) << i;
        }
        DestroyObjectImmediate(group, true);
        DestroyObjectImmediate(sphere, true);
        DestroyObjectImmediate(probeObject, true);
    }
    GetPersistentManager().UnloadStream("level0");
    GetPersistentManager().UnloadStream(samplecontent::kSampleReflectionFile);

    // The player opens the built-in resources by this stream name from the data folder.
    GetPersistentManager().SetPathRemap(sc::kSampleBuiltinResourcesStream,
                                        (Project().root + "/Data/" + sc::kSampleBuiltinResourcesFile).c_str());
    Sprite* logo = ReadAs<Sprite>(sc::kSampleBuiltinResourcesStream, sc::kSampleSplashLogoSpriteLocalID);
    ASSERT_NE(logo, nullptr);
    EXPECT_STREQ(logo->GetName(), "QuarnSplash-cube.png");
    Texture2D* logoTexture = logo->GetRenderData().texture.Dereference();
    ASSERT_NE(logoTexture, nullptr);
    EXPECT_EQ(logoTexture->GetDataWidth(), sc::kSampleSplashLogoSize);
    Texture2D* watermark = ReadAs<Texture2D>(sc::kSampleBuiltinResourcesStream, sc::kSampleWatermarkLocalID);
    ASSERT_NE(watermark, nullptr);
    EXPECT_STREQ(watermark->GetName(), "QuarnWaterMark-dev.png");
    EXPECT_EQ(watermark->GetDataWidth(), sc::kSampleWatermarkWidth);
    EXPECT_EQ(watermark->GetDataHeight(), sc::kSampleWatermarkHeight);
    PlayerSettings* player = ReadAs<PlayerSettings>("globalgamemanagers", kPlayerSettingsSlot + 1);
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->GetSplashScreenSettings().GetShowSplashScreen());
    GetPersistentManager().UnloadStream(sc::kSampleBuiltinResourcesStream);
    GetPersistentManager().SetPathRemap(sc::kSampleBuiltinResourcesStream, nullptr);
}

int g_SkinLoadErrors = 0;
void CountSkinLoadErrors(const LogEntry& entry, LogType, bool)
{
    if ((entry.mode & kLogModeError) != 0)
        ++g_SkinLoadErrors;
}

TEST_F(SampleProject, BuiltinResourcesCarryTheGUIDefaultSkinWithItsStylesBackgroundsAndFont)
{
    namespace sc = samplecontent;
    GetPersistentManager().SetPathRemap(sc::kSampleBuiltinResourcesStream,
                                        (Project().root + "/Data/" + sc::kSampleBuiltinResourcesFile).c_str());
    // As the GUI module looks it up: the script first (a later object of the file), then the skin,
    // with no error logged.
    g_SkinLoadErrors = 0;
    EngineCallbacks::Get()[kLogEntryCallbacks].Register(&CountSkinLoadErrors);
    GetBuiltinResourceManager().Initialize();
    Object* found = GetDefaultSkin();
    EngineCallbacks::Get()[kLogEntryCallbacks].Unregister(&CountSkinLoadErrors);
    EXPECT_EQ(g_SkinLoadErrors, 0);
    ManagedBehaviour* behaviour = dynamic_cast<ManagedBehaviour*>(found);
    ASSERT_NE(behaviour, nullptr);
    EXPECT_EQ(behaviour->GetInstanceID(), GetPersistentManager().GetInstanceIDFromPathAndLocalID(
                                               sc::kSampleBuiltinResourcesStream, sc::kSampleGUISkinLocalID));
    EXPECT_STREQ(behaviour->GetName(), "GameSkin");
    managed::Object* instance = static_cast<managed::Object*>(behaviour->GetInstance());
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->GetClass(), QuarnEngine::GUISkin::StaticClass());
    QuarnEngine::GUISkin* skin = static_cast<QuarnEngine::GUISkin*>(instance);
    for (int32_t slot = 0; slot < QuarnEngine::GUISkin::kSlotCount; ++slot)
    {
        ASSERT_NE(skin->GetSlot(slot), nullptr) << slot;
        EXPECT_EQ(static_cast<const ::GUIStyle*>(skin->GetSlot(slot)->m_Ptr)->name,
                  QuarnEngine::GUISkin::kSlotNames[slot]);
    }
    const ::GUIStyle& button = *static_cast<const ::GUIStyle*>(skin->get_button()->m_Ptr);
    EXPECT_EQ(button.border.left, 4);
    EXPECT_EQ(button.padding.top, 3);
    EXPECT_EQ(button.fontSize, 12);
    auto textureName = [](int32_t id) {
        Object* o = id != 0 ? PPtr<Object>(id).Dereference() : nullptr;
        return std::string(o != nullptr ? o->GetName() : "");
    };
    EXPECT_EQ(textureName(button.states[kGUIStateNormal].background), "button");
    EXPECT_EQ(textureName(button.states[kGUIStateHover].background), "button hover");
    EXPECT_EQ(textureName(button.states[kGUIStateOnNormal].background), "button on");
    Texture2D* frame = dynamic_cast<Texture2D*>(PPtr<Object>(button.states[kGUIStateNormal].background).Dereference());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetDataWidth(), sc::kSampleGUISkinTextureSize);
    // The after-load call gave the style its state handles, and the built-in font is the skin's.
    EXPECT_NE(skin->get_button()->m_States[kGUIStateNormal].Get(), nullptr);
    ASSERT_TRUE(skin->m_Font);
    EXPECT_STREQ(static_cast<Object*>(skin->m_Font->m_CachedPtr)->GetName(), "Arial");
    // The toolbar's segment styles are found by name.
    for (const char* segment : {"buttonleft", "ButtonMid", "BUTTONRIGHT"})
    {
        managed::Ref<managed::String> name = managed::String::NewUTF8(segment);
        QuarnEngine::GUIStyle* found = skin->FindStyle(name.Get());
        ASSERT_NE(found, nullptr) << segment;
        EXPECT_NE(found, skin->get_button());
    }
    // The GUI draws through its clipped shaders, which the same file carries.
    for (const sc::SampleShader& clip : sc::SampleGUIClipShaders())
    {
        Shader* shader = ReadAs<Shader>(sc::kSampleBuiltinResourcesStream, clip.localID);
        ASSERT_NE(shader, nullptr) << clip.name;
        EXPECT_STREQ(shader->GetName(), clip.name);
    }
    GetPersistentManager().UnloadStream(sc::kSampleBuiltinResourcesStream);
    GetPersistentManager().SetPathRemap(sc::kSampleBuiltinResourcesStream, nullptr);
}
} // namespace samplecontenttests

namespace samplecontenttests
{
// The streaming assets' PNG and JPEG decode with the engine's decoders to their four quarters
// (top left, top right, bottom left, bottom right; the JPEG within its loss).
TEST(SampleImages, PngAndJpegDecodeToTheirQuarters)
{
    ASSERT_TRUE(Project().ok) << Project().error;
    const int n = samplecontent::kSampleImageSize;
    struct Case
    {
        const char* file;
        bool png;
        int tolerance;
    };
    for (const Case& c : {Case{samplecontent::kSamplePngFile, true, 0}, Case{samplecontent::kSampleJpegFile, false, 12}})
    {
        SCOPED_TRACE(c.file);
        const std::string bytes = sampletest::ReadFile(Raw(c.file));
        ASSERT_FALSE(bytes.empty());
        EXPECT_NE(sampletest::ReadFile(Raw(gamenames::kPackageListFile)).find(c.file), std::string::npos);
        PngDecoder png;
        JpegDecoder jpeg;
        ImageDecoder& decoder = c.png ? static_cast<ImageDecoder&>(png) : static_cast<ImageDecoder&>(jpeg);
        decoder.OpenMemory(bytes.data(), bytes.size());
        ASSERT_FALSE(decoder.IsFailed());
        ASSERT_EQ(decoder.GetWidth(), n);
        ASSERT_EQ(decoder.GetHeight(), n);
        std::vector<uint8_t> rgba(size_t(n) * size_t(n) * 4);
        decoder.Decode(rgba.data(), n * 4, 0, kTexFormatRGBA32);
        ASSERT_FALSE(decoder.IsFailed());
        const int points[4][2] = {{n / 4, n / 4}, {3 * n / 4, n / 4}, {n / 4, 3 * n / 4}, {3 * n / 4, 3 * n / 4}};
        for (int q = 0; q < 4; ++q)
        {
            const uint8_t* p = &rgba[(size_t(points[q][1]) * size_t(n) + size_t(points[q][0])) * 4];
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(p[ch], samplecontent::kSampleImageQuarters[q][ch], c.tolerance) << "quarter " << q;
            EXPECT_EQ(p[3], 255);
        }
    }
}
} // namespace samplecontenttests

namespace samplecontenttests
{
// The sprite sheet keeps its pixels; the polygon gem gives its diamond as outline, the coin its
// stored octagon, and its traced outline stays around the painted disc.
TEST_F(SampleProject, SpriteSheetAndSpritesLoadWithTheirShapes)
{
    namespace sc = samplecontent;
    {
        Texture2D* sheet = ReadAs<Texture2D>(sc::kSampleSpritesFile, sc::kSampleSpriteSheetLocalID);
        ASSERT_NE(sheet, nullptr);
        ASSERT_NE(sheet->GetImageData(), nullptr);
        const uint8_t* pixels = sheet->GetImageData()->pixels;
        EXPECT_EQ(pixels[(16 * sc::kSampleSpriteSheetWidth + 16) * 4 + 3], 255);
        EXPECT_EQ(pixels[(16 * sc::kSampleSpriteSheetWidth + 48) * 4 + 3], 255);
        EXPECT_EQ(pixels[3], 0);

        Sprite* gem = ReadAs<Sprite>(sc::kSampleSpritesFile, sc::kSampleGemSpriteLocalID);
        ASSERT_NE(gem, nullptr);
        EXPECT_TRUE(gem->IsPolygon());
        EXPECT_EQ(gem->GetRenderData().texture.GetInstanceID(), sheet->GetInstanceID());
        dynamic_array<dynamic_array<Vector2f>> outlines(kMemTempAlloc);
        gem->GenerateOutline(0, 0, outlines, 0, 1.0f);
        ASSERT_EQ(outlines.size(), 1u);
        ASSERT_EQ(outlines[0].size(), 4u);
        for (const Vector2f& p : outlines[0])
            EXPECT_NEAR(std::fabs(p.x) + std::fabs(p.y), 0.46875f, 1e-5f);

        Sprite* coin = ReadAs<Sprite>(sc::kSampleSpritesFile, sc::kSampleCoinSpriteLocalID);
        ASSERT_NE(coin, nullptr);
        EXPECT_FALSE(coin->IsPolygon());
        ASSERT_EQ(coin->GetPhysicsShape().size(), 1u);
        EXPECT_EQ(coin->GetPhysicsShape()[0].size(), size_t(sc::kSampleCoinShapePoints));
        coin->GenerateOutline(0, 0, outlines, 0, 1.0f);
        ASSERT_EQ(outlines.size(), 1u);
        ASSERT_GE(outlines[0].size(), 8u);
        // 14 painted pixels, grown by the tracer's extrusion and offset, at 32 pixels per unit.
        for (const Vector2f& p : outlines[0])
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y) * sc::kSampleSpritePixelsPerUnit, 16.0f, 1.5f);
    }
    GetPersistentManager().UnloadStream(samplecontent::kSampleSpritesFile);
}

TEST_F(SampleProject, NavigationMeshClimbsTheRampOntoThePlatform)
{
    namespace sc = samplecontent;
    NavMeshProjectSettings* project =
        ReadAs<NavMeshProjectSettings>("globalgamemanagers", kNavMeshProjectSettingsSlot + 1);
    ASSERT_NE(project, nullptr);
    EXPECT_STREQ(project->m_Areas[2].name.c_str(), "Jump");
    ASSERT_EQ(project->m_SettingNames.size(), 1u);
    EXPECT_STREQ(project->m_SettingNames[0].c_str(), "Humanoid");
    NavMeshSettings* scene = ReadAs<NavMeshSettings>("level0", sc::kNavMeshSettingsLocalID);
    ASSERT_NE(scene, nullptr);
    NavMeshData* data = ReadAs<NavMeshData>(sc::kSampleNavMeshFile, sc::kSampleNavMeshDataLocalID);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(scene->GetNavMeshDataInstanceID(), data->GetInstanceID());
    EXPECT_TRUE(scene->ManagerQuery());
    EXPECT_STREQ(data->GetName(), sc::kSampleNavMeshName);
    ASSERT_EQ(data->m_NavMeshTiles.size(), 9u);
    ASSERT_EQ(data->m_OffMeshLinks.size(), 1u);
    EXPECT_EQ(data->m_OffMeshLinks[0].m_Area, 2);

    // The tiles load as one surface where the data stands; a path from the ground reaches the
    // platform over the ramp.
    NavMesh mesh;
    const int surface = mesh.AddSurface(int(data->m_NavMeshTiles.size()), data->m_NavMeshBuildSettings,
                                        data->m_Position, data->m_Rotation);
    for (NavMeshTileData& tile : data->m_NavMeshTiles)
    {
        PolygonRef ref = 0;
        ASSERT_EQ(mesh.AddTile(tile.m_MeshData.data(), int(tile.m_MeshData.size()), 0, surface, &ref), kNavSuccess);
    }
    NavMeshQuery query(&mesh, 2048);
    QueryFilter filter;
    PolygonRef start = 0, end = 0;
    Vector3f from, to;
    const Vector3f extents(1.0f, 1.0f, 1.0f);
    query.FindNearestPoly(Vector3f(-6.0f, 0.0f, 0.0f), extents, filter, &start, &from);
    query.FindNearestPoly(Vector3f(6.5f, sc::kSamplePlatformHeight, 0.0f), extents, filter, &end, &to);
    ASSERT_NE(start, 0u);
    ASSERT_NE(end, 0u);
    EXPECT_NEAR(to.y, sc::kSamplePlatformHeight, 0.2f);
    NavStatus status = query.BeginPathSearch(start, end, from, to, filter);
    while ((status & kNavInProgress) != 0)
        status = query.StepPathSearch(1000, nullptr);
    int count = 0;
    ASSERT_EQ(query.FinishPathSearch(&count), kNavSuccess);
    EXPECT_GE(count, 2);

    // Halfway up the ramp the height mesh gives the highest point under the sampled square (half a
    // cell wide): the ramp's height half a cell further up.
    HeightMeshQuery heights;
    heights.AddHeightData(1, &data->m_HeightMeshes, nullptr, data->m_NavMeshBuildSettings.cellSize * 0.5f,
                          data->m_NavMeshBuildSettings.agentClimb);
    Vector3f onRamp(3.5f, 0.9f, 0.0f);
    ASSERT_TRUE(heights.GetHeight(onRamp));
    const float halfCell = data->m_NavMeshBuildSettings.cellSize * 0.5f;
    EXPECT_NEAR(onRamp.y, (3.5f + halfCell - sc::kSampleRampStartX) * 0.4f, 1e-4f);
    DestroyObjectImmediate(scene, true);
    DestroyObjectImmediate(data, true);
    GetPersistentManager().UnloadStream(sc::kSampleNavMeshFile);
    GetPersistentManager().UnloadStream("level0");
}
} // namespace samplecontenttests

namespace samplecontenttests
{
// The crate and the link read from the first scene, run by the navigation manager over the
// sample's baked data: the crate cuts its footprint grown by the agent radius out of the ground,
// and the link joins the platform to the ground with the component's instance id as its user id.
TEST_F(SampleProject, TheCrateCarvesItsFootprintAndTheLinkJoinsThePlatformToTheGround)
{
    namespace sc = samplecontent;
    NavMeshManager* manager = GetNavMeshManagerPtr();
    ASSERT_NE(manager, nullptr);
    NavMeshObstacle* crate = ReadAs<NavMeshObstacle>("level0", sc::kSampleCrateObstacleLocalID);
    OffMeshLink* link = ReadAs<OffMeshLink>("level0", sc::kSampleNavLinkComponentLocalID);
    NavMeshData* data = ReadAs<NavMeshData>(sc::kSampleNavMeshFile, sc::kSampleNavMeshDataLocalID);
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(link, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(crate->m_Carve);
    EXPECT_EQ(crate->m_Shape, int32_t(NavMeshObstacle::kBox));
    EXPECT_STREQ(crate->GetGameObject().GetName(), sc::kSampleCrateName);
    Transform* start = link->m_Start.Dereference();
    Transform* end = link->m_End.Dereference();
    ASSERT_NE(start, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(start->GetGameObject().GetName(), sc::kSampleNavLinkStartName);
    EXPECT_STREQ(end->GetGameObject().GetName(), sc::kSampleNavLinkEndName);
    EXPECT_EQ(start->GetPosition(), Vector3f(sc::kSampleNavLinkX, sc::kSamplePlatformHeight, sc::kSampleNavLinkStartZ));
    EXPECT_EQ(end->GetPosition(), Vector3f(sc::kSampleNavLinkX, 0.0f, sc::kSampleNavLinkEndZ));

    // As in the player: carving lands at the next frame's pre-update, which also makes the link.
    const bool playing = IsPlayMode();
    SetIsPlayMode(true);
    const int32_t owner = 0x5A4E;
    manager->AddDataInstance(owner, data);
    ASSERT_NE(manager->GetNavMesh(), nullptr);
    // Read outside a scene load, the two objects become scene objects here and are activated as
    // the scene's load would; they are destroyed at the end.
    GameObject* objects[2] = {&crate->GetGameObject(), &link->GetGameObject()};
    for (GameObject* go : objects)
    {
        for (int i = 0; i < go->GetComponentCount(); ++i)
            GetPersistentManager().MakeObjectUnpersistent(go->GetComponentAtIndex(i).GetInstanceID(), 0);
        GetPersistentManager().MakeObjectUnpersistent(go->GetInstanceID(), 0);
        go->SetActive(false);
        go->Activate();
    }
    ASSERT_NE(crate->GetRegistryIndex(), -1);
    ASSERT_NE(link->GetRegistryIndex(), -1);
    for (int frame = 0; frame < 3; ++frame)
    {
        manager->PreUpdate();
        manager->UpdateObstaclesStep(1.0f);
        manager->UpdateCarving();
    }
    const float reach = sc::kSampleCrateHalfSize + data->m_NavMeshBuildSettings.agentRadius;
    Vector3f nearest;
    const Vector3f centre(sc::kSampleCrateX, 0.0f, sc::kSampleCrateZ);
    ASSERT_NE(manager->GetNavMesh()->FindNearestPoly(0, centre, Vector3f(3, 1, 3), &nearest), 0u);
    EXPECT_GE(std::max(std::fabs(nearest.x - centre.x), std::fabs(nearest.z - centre.z)), reach - 0.05f);

    ASSERT_NE(link->GetLinkHandle(), 0u);
    const OffMeshConnectionRecord* record = manager->GetNavMesh()->ConnectionFromRef(link->GetLinkHandle());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->userID, link->GetInstanceID());
    EXPECT_NE(record->flags, 0u);
    // Both ends landed on the mesh: on the platform and on the ground.
    EXPECT_NEAR(link->GetPlacedStart().y, sc::kSamplePlatformHeight, 0.2f);
    EXPECT_NEAR(link->GetPlacedEnd().y, 0.0f, 0.2f);

    for (GameObject* go : objects)
        go->Deactivate();
    EXPECT_EQ(link->GetLinkHandle(), 0u);
    manager->PreUpdate();
    manager->UpdateObstaclesStep(1.0f);
    manager->UpdateCarving();
    manager->RemoveDataInstance(owner);
    SetIsPlayMode(playing);
    for (GameObject* go : objects)
        DestroyObjectImmediate(go, true);
    DestroyObjectImmediate(data, true);
    GetPersistentManager().UnloadStream(sc::kSampleNavMeshFile);
    GetPersistentManager().UnloadStream("level0");
}

// The sample's levels integrated as a load from disk integrates them (the repair of disagreeing
// component lists runs on what it reads) come through untouched: no repair is logged, every
// listed component names the game object listing it, once, and each kind of component below
// (every kind of transform, renderer, behaviour and the rest the level holds) is among them. The
// managed behaviours are in the client's sample only: its driven runs fail on a repair line
// (runsh/faults.txt).
int g_ComponentListRepairs = 0;
void CountComponentListRepairs(const LogEntry& entry, LogType, bool)
{
    const std::string message = entry.message.c_str();
    for (const char* repair : {"entry is removed", "adopts it", "it is detached"})
        if (message.find(repair) != std::string::npos)
            ++g_ComponentListRepairs;
}

TEST_F(SampleProject, LevelsComponentListsComeThroughTheLoadUntouched)
{
    PersistentManager& pm = GetPersistentManager();
    std::map<std::string, int> kinds;
    for (const char* level : {"level0", "level1"})
    {
        SCOPED_TRACE(level);
        if (std::string(level) != "level0" && !std::ifstream(Project().root + "/Data/" + level).good())
            continue;
        g_ComponentListRepairs = 0;
        EngineCallbacks::Get()[kLogEntryCallbacks].Register(&CountComponentListRepairs);
        const int loaded = pm.LoadFileAndIntegrate(level);
        EngineCallbacks::Get()[kLogEntryCallbacks].Unregister(&CountComponentListRepairs);
        ASSERT_EQ(loaded, 0);
        EXPECT_EQ(g_ComponentListRepairs, 0);
        dynamic_array<int32_t> ids(kMemTempAlloc);
        pm.GetLoadedInstanceIDsAtPath(level, ids);
        std::vector<int32_t> ofLevel;
        for (int32_t id : ids)
        {
            Object* o = FindObjectInInstanceIDMap(id);
            if (o == nullptr || !o->Is<GameObject>())
                continue;
            ofLevel.push_back(id);
            GameObject* go = static_cast<GameObject*>(o);
            for (int i = 0; i < go->GetComponentCount(); ++i)
            {
                Component* c = go->GetComponentPtrAtIndex(i);
                if (c == nullptr)
                    continue;
                EXPECT_EQ(c->GetGameObjectPtr(), go) << go->GetName() << " lists a component naming another";
                EXPECT_EQ(go->GetComponentIndex(c), i) << go->GetName() << " lists a component twice";
                ++kinds[c->GetTypeRecord()->GetName()];
            }
        }
        EXPECT_GT(ofLevel.size(), 0u);
        for (int32_t id : ofLevel)
            if (Object* o = FindObjectInInstanceIDMap(id))
                DestroyObjectImmediate(o, true);
        // The level's assets too (its mixer, meshes, materials): left loaded they outlive the
        // program, and the mixer's blocks, reached only through its offset pointers, read as leaked.
        for (int32_t id : ids)
            if (Object* o = FindObjectInInstanceIDMap(id))
                DestroyObjectImmediate(o, true);
        pm.UnloadStream(level);
    }
    const char* const held[] = {
        "Transform", "RectTransform", "MeshFilter", "MeshRenderer", "SkinnedMeshRenderer", "CanvasRenderer",
        "ParticleSystemRenderer", "LineRenderer", "TrailRenderer", "BillboardRenderer", "ParticleRenderer",
        "Canvas", "CanvasGroup", "Camera", "FlareLayer", "Light", "LensFlare", "Halo", "Projector", "ReflectionProbe",
        "LightProbeProxyVolume", "LODGroup", "Animator", "Animation", "PlayableDirector", "ParticleSystem",
        "EllipsoidParticleEmitter", "ParticleAnimator", "AudioSource", "AudioListener", "AudioLowPassFilter",
        "AudioReverbZone", "VideoPlayer", "Rigidbody", "BoxCollider", "SphereCollider", "WheelCollider",
        "TerrainCollider", "Cloth", "Rigidbody2D", "BoxCollider2D", "CompositeCollider2D", "PlatformEffector2D",
        "Terrain", "Tree", "WindZone", "TextMesh", "NavMeshAgent", "NavMeshObstacle", "OffMeshLink", "NetworkView"};
    for (const char* kind : held)
        EXPECT_GT(kinds[kind], 0) << kind << " is not among the listed components";
}
} // namespace samplecontenttests
