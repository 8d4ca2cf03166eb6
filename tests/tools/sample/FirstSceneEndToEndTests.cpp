// The player tried as a new user would: a data folder written by the sample generator's
// writers, the player started without graphics, the first scene loaded, frames run, the
// script behaviour on the scene's root object called, then quit and clean-up.
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/animation/animator/Animator.h"
#include "engine/particles/ParticleModule.h"
#include "engine/network/NetworkManager.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/files/bundles/AssetBundleScriptingClasses.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/files/scenes/SceneCleanup.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/lighting/LightManager.h"
#include "engine/lighting/LightingModule.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/ManagerLoading.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SamplePhysics2D.h"
#include <box2d/b2_world.h>
#include "engine/physics/Rigidbody.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "game/GameNames.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleGenerator.h"
#include "tools/sample/SamplePhysics.h"
#include "tools/sample/SampleLighting.h"
#include "tools/sample/SampleAnimation.h"
#include "tools/sample/SampleLegacyAnimation.h"
#include "engine/animation/legacy/Animation.h"
#include "engine/animation/director/component/PlayableDirector.h"
#include "engine/animation/timeline/tracks/TimelineTracks.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include <algorithm>

namespace samplee2e
{
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

// Stands in for the game's bootstrap class (same assembly, namespace, name and companion
// field), so the generator puts it on the first scene's root object as it will the real one.
class BootstrapStandIn : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(BootstrapStandIn)
public:
    managed::Ref<QuarnEngine::GameObject> companionPrefab;
    int32_t updates = 0;
    void Awake() { Calls().push_back("Awake"); }
    void Start() { Calls().push_back("Start"); }
    void Update()
    {
        ++updates;
        Calls().push_back("Update");
    }
    void OnApplicationQuit() { Calls().push_back("OnApplicationQuit"); }
};

// A script the game adds at run time: listed in the managers file, on no object of the scene.
class RuntimeStandIn : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(RuntimeStandIn)
public:
    void Awake() { Calls().push_back("RuntimeAwake"); }
};

void RegisterGameAssembly(managed::Image& image)
{
    managed::ClassBuilder<RuntimeStandIn>(image, gamenames::kGameNamespace, "RuntimeStandIn")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("Awake", &RuntimeStandIn::Awake);
    managed::ClassBuilder<BootstrapStandIn>(image, gamenames::kGameNamespace, gamenames::kBootstrapClass)
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field(gamenames::kBootstrapCompanionField, &BootstrapStandIn::companionPrefab,
               QuarnEngine::RegisterGameObjectClass(), managed::kFieldPublic)
        .Method("Awake", &BootstrapStandIn::Awake)
        .Method("Start", &BootstrapStandIn::Start)
        .Method("Update", &BootstrapStandIn::Update)
        .Method("OnApplicationQuit", &BootstrapStandIn::OnApplicationQuit);
}

int Count(const std::string& what)
{
    int n = 0;
    for (const std::string& c : Calls())
        n += c == what;
    return n;
}

// One process-wide start-up: the engine's class registration runs once per process.
TEST(SampleFirstScene, StartsWithoutGraphicsRunsTheRootScriptAndQuits)
{
    sampletest::TempFolder folder;
    const std::string data = folder.Path("Data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);

    // The platform layer's part before the player's start-up: the runtime and the managed
    // runtime, with the game's script assembly registered.
    RegisterLightingClasses();
    UI::RegisterUIClasses();
    // The first scene's particle system.
    RegisterParticleClasses();
    // The first scene's 2D bodies.
    RegisterPhysics2DClasses();
    // The network manager in the managers file and the display cube's network view.
    RegisterNetworkClasses();
    // The first scene's legacy Animation component and its clip.
    RegisterAnimationClipClasses();
    RegisterLegacyAnimationClasses();
    // The first scene's animated object.
    RegisterAnimatorClass();
    // The first scene's director and its timeline.
    RegisterPlayableDirectorClass();
    QuarnEngine::Timeline::RegisterTimelineTrackKinds();
    PlayerInitRuntime();
    ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
    managed::AddAssemblyRegistration(gamenames::kGameAssembly, &RegisterGameAssembly);

    // The generator's writers need the engine's classes: the same registration start-up runs
    // (it runs once; the start-up below finds it done).
    ASSERT_TRUE(InitializeEngineNoGraphics());
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    samplecontent::ProjectSettings settings = samplecontent::DefaultSampleSettings();
    ASSERT_EQ(settings.rootScripts.size(), 1u) << "the bootstrap class is found in the game assembly";
    settings.runtimeScripts.push_back(RuntimeStandIn::StaticClass());
    ASSERT_TRUE(samplecontent::WriteManagersFiles(data, settings));
    ASSERT_TRUE(samplecontent::WriteFirstScene(data, settings));
    ASSERT_TRUE(samplecontent::WriteSampleAnimation(data));

    ::testing::internal::CaptureStdout();
    const bool started = PlayerInitEngineNoGraphics(data.c_str(), folder.Path("").c_str());
    const std::string startLog = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started) << startLog;
    ASSERT_NE(GetPlayerSettingsPtr(), nullptr);
    EXPECT_EQ(std::string(GetPlayerSettingsPtr()->productName.c_str()), settings.productName);
    // What the graphics step does that matters here, without a device: the managers of that
    // step (the scripting manager among them) load and the message callbacks are resolved.
    ASSERT_TRUE(PlayerLoadGlobalManagersWithGraphics());
    GetMessageHandler().ResolveCallbacks();
    ASSERT_NE(GetManagedRuntimeManagerPtr(), nullptr);
    // Two steps the engine does not take yet: the scripting manager's script list is only a
    // list of identifiers, so the scripts are loaded here, on the main thread, before a scene
    // needs them (a scene's behaviour would otherwise load its script from the loading thread
    // and never finish); and a script read from a file (load mode 3) does not look its class
    // up (the loading-thread post-load that would rebuild it is missing), so it is rebuilt here.
    // The scripts came with the managers' assets file, loaded on this thread: their classes
    // were looked up as they were read.
    // The root script first, then the run-time script.
    ASSERT_EQ(GetManagedRuntimeManagerPtr()->GetScripts().size(), 2u);
    const managed::Class* const scriptClasses[2] = {BootstrapStandIn::StaticClass(), RuntimeStandIn::StaticClass()};
    for (size_t i = 0; i < 2; ++i)
    {
        const int32_t id = GetManagedRuntimeManagerPtr()->GetScripts()[i];
        ManagedScript* script = dynamic_cast<ManagedScript*>(FindObjectInInstanceIDMap(id));
        ASSERT_NE(script, nullptr) << "the script is loaded before the first scene";
        EXPECT_EQ(script->GetClass(), scriptClasses[i]);
        EXPECT_EQ(script->GetScriptType(), kScriptTypeBehaviour);
    }

    Calls().clear();
    // The first scene's load ends with the after-load clean-up, once: the did-finish-load
    // listeners, the camera manager's update and the quality level applied again.
    static int finished, cameras, lodBiases;
    static void (*cameraUpdate)();
    static bool (*lodBias)(float);
    finished = cameras = lodBiases = 0;
    auto onFinish = [] { ++finished; };
    EngineCallbacks::Get()[kDidFinishSceneLoadCallbacks].Register(+onFinish);
    CoreFrameHooks frameHooks = GetCoreFrameHooks();
    cameraUpdate = frameHooks.updateCameraManager;
    frameHooks.updateCameraManager = [] {
        ++cameras;
        if (cameraUpdate != nullptr)
            cameraUpdate();
    };
    SetCoreFrameHooks(frameHooks);
    lodBias = GetQualitySettingsHooks().setLODBias;
    GetQualitySettingsHooks().setLODBias = [](float bias) {
        ++lodBiases;
        return lodBias != nullptr ? lodBias(bias) : true;
    };
    EXPECT_EQ(PlayerLoadFirstSceneChecked(false), nullptr);
    EngineCallbacks::Get()[kDidFinishSceneLoadCallbacks].Unregister(+onFinish);
    frameHooks.updateCameraManager = cameraUpdate;
    SetCoreFrameHooks(frameHooks);
    GetQualitySettingsHooks().setLODBias = lodBias;
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(cameras, 1);
    EXPECT_EQ(lodBiases, 1);
    EXPECT_EQ(Count("Awake"), 1);
    EXPECT_EQ(Count("RuntimeAwake"), 0) << "a run-time script is on no object of the scene";
    GameObject* root = sampletest::FindGameObject(gamenames::kRootObjectName);
    ASSERT_NE(root, nullptr);
    // The scene's render settings are the active ones and its two lights are listed.
    ASSERT_NE(GetRenderSettings(), nullptr);
    EXPECT_TRUE(GetRenderSettings()->GetUseFog());
    EXPECT_EQ(GetRenderSettings()->GetLinearFogEnd(), samplecontent::kSampleFogEnd);
    // Applied on load: the rendering ambient probe was built from the three colours.
    EXPECT_GT(GetRenderSettings()->GetRenderingAmbientProbe().sh[0], 0.0f);
    ASSERT_NE(GetLightManager(), nullptr);
    EXPECT_EQ(GetLightManager()->GetCount(), 2);
    EXPECT_EQ(root->GetComponentCount(), 2) << "the transform and the root script's behaviour";
    for (int frame = 0; frame < 4; ++frame)
        PlayerLoop();
    EXPECT_EQ(Count("Awake"), 1);
    EXPECT_EQ(Count("Start"), 1);
    EXPECT_GE(Count("Update"), 3);
    ASSERT_GE(Calls().size(), 3u);
    EXPECT_EQ(Calls()[0], "Awake");
    EXPECT_EQ(Calls()[1], "Start");
    EXPECT_EQ(Calls()[2], "Update");

    // The sample's cube falls in the fixed steps onto the static ground and rests on it: 120
    // frames of 0.02 s each (the capture frame rate makes every frame one fixed step long).
    {
        GameObject* cube = sampletest::FindGameObject(samplecontent::kCubeObjectName);
        ASSERT_NE(cube, nullptr);
        ASSERT_NE(sampletest::FindGameObject(samplecontent::kGroundObjectName), nullptr);
        ASSERT_NE(GetPhysicsManagerPtr(), nullptr) << "the managers file carries the physics settings";
        Rigidbody* body = static_cast<Rigidbody*>(cube->QueryComponentByType(&TypeStorage::Rigidbody));
        ASSERT_NE(body, nullptr);
        // The legacy Animation component plays "SampleBob" on its child from the scene's load: the
        // child's height follows the clip's loop (it rises to its top at one second).
        GameObject* legacy = sampletest::FindGameObject(samplecontent::kSampleLegacyObjectName);
        GameObject* bob = sampletest::FindGameObject(samplecontent::kSampleLegacyChildName);
        ASSERT_NE(legacy, nullptr);
        ASSERT_NE(bob, nullptr);
        Animation* animation = static_cast<Animation*>(legacy->QueryComponentByType(&TypeStorage::Animation));
        ASSERT_NE(animation, nullptr);
        EXPECT_TRUE(animation->IsPlaying(core::string(samplecontent::kSampleBobClipName)));
        float lowest = 1e9f, highest = -1e9f;
        GetTimeManager().SetCaptureFramerate(50);
        for (int frame = 0; frame < 120; ++frame)
        {
            PlayerLoop();
            const float y = bob->GetTransform().GetLocalPosition().y;
            lowest = std::min(lowest, y);
            highest = std::max(highest, y);
        }
        GetTimeManager().SetCaptureFramerate(0);
        EXPECT_LT(lowest, 0.05f);
        EXPECT_NEAR(highest, samplecontent::kSampleBobHeight, 0.02f);
        EXPECT_NEAR(cube->GetTransform().GetPosition().y, 0.5f, 0.05f);
        EXPECT_LT(Magnitude(body->GetVelocity()), 0.05f);
        // The 2D body fell in the same fixed steps onto its 2D ground and rests on it.
        GameObject* body2D = sampletest::FindGameObject(samplecontent::kBody2DObjectName);
        ASSERT_NE(body2D, nullptr);
        ASSERT_NE(sampletest::FindGameObject(samplecontent::kGround2DObjectName), nullptr);
        Rigidbody2D* rigidbody2D = static_cast<Rigidbody2D*>(body2D->QueryComponentByType(&TypeStorage::Rigidbody2D));
        ASSERT_NE(rigidbody2D, nullptr);
        EXPECT_NEAR(body2D->GetTransform().GetPosition().y, 0.5f, 0.05f);
        EXPECT_NEAR(body2D->GetTransform().GetPosition().x, samplecontent::kPhysics2DX, 1e-3f);
        EXPECT_LT(std::fabs(rigidbody2D->GetVelocity().y), 0.05f);
        // The small body landed on the one-way composite platform (its first box's top 0.1 above
        // the platform's object, the body's half height 0.2).
        GameObject* oneWay = sampletest::FindGameObject(samplecontent::kOneWayBody2DObjectName);
        ASSERT_NE(oneWay, nullptr);
        ASSERT_NE(sampletest::FindGameObject(samplecontent::kPlatform2DObjectName), nullptr);
        EXPECT_NEAR(oneWay->GetTransform().GetPosition().y, samplecontent::kPlatform2DY + 0.3f, 0.05f);
    }

    // The managers file carries the network manager's settings; the display cube's view joined
    // its lists, observing the cube's transform, and nothing connected.
    {
        NetworkManager* network = GetNetworkManagerPtr();
        ASSERT_NE(network, nullptr);
        EXPECT_EQ(network->GetDebugLevel(), 0);
        EXPECT_EQ(network->GetSendRate(), 15.0f);
        EXPECT_EQ(network->GetPeerType(), kDisconnected);
        GameObject* cube = sampletest::FindGameObject(samplecontent::kDisplayCubeObjectName);
        ASSERT_NE(cube, nullptr);
        NetworkView* view = cube->QueryComponent<NetworkView>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->m_Observed, cube->QueryTransform()->GetInstanceID());
        ASSERT_NE(network->GetAllViews().first(), nullptr);
        EXPECT_EQ(network->GetAllViews().first()->view, view);
        ASSERT_NE(network->GetSynchronisingViews().first(), nullptr);
        EXPECT_EQ(network->GetSynchronisingViews().first()->view, view);
    }

    // The managers file carries the 2D physics settings: the 2D world has their gravity.
    ASSERT_NE(GetPhysics2DSettingsPtr(), nullptr);
    ASSERT_NE(GetPhysicsManager2DPtr(), nullptr);
    ASSERT_NE(GetPhysicsManager2DPtr()->GetWorld(), nullptr);
    EXPECT_FLOAT_EQ(GetPhysicsManager2DPtr()->GetWorld()->GetGravity().y, -9.81f);

    // The behaviour's companion field was written and read back: the prefab of the shared assets.
    ManagedBehaviour* behaviour = static_cast<ManagedBehaviour*>(root->QueryComponentByType(&TypeStorage::ManagedBehaviour));
    ASSERT_NE(behaviour, nullptr);
    ASSERT_TRUE(behaviour->HasInstance());
    BootstrapStandIn* instance = static_cast<BootstrapStandIn*>(static_cast<managed::Object*>(behaviour->GetInstance()));
    ASSERT_TRUE(instance->companionPrefab);
    Object* prefab = static_cast<Object*>(instance->companionPrefab->m_CachedPtr);
    ASSERT_NE(prefab, nullptr);
    EXPECT_STREQ(prefab->GetName(), gamenames::kCompanionObjectName);

    // The script calls that reach the scene module through start-up's wiring: the root is kept
    // across loads, and an unused-asset unload starts and finishes.
    {
        managed::InternalCall<void (*)(managed::Object*)> keep("QuarnEngine.Object::DontDestroyOnLoad");
        keep(static_cast<managed::Object*>(GetScriptingWrapperForObject(root)));
        EXPECT_EQ(root->QueryTransform()->GetScene(),
                  static_cast<SceneHandle>(GetRuntimeSceneManager().GetDontDestroyOnLoadScene()));
        // The application's paths come from the file system: the streaming assets lie in the
        // player data folder.
        managed::InternalCall<managed::String* (*)()> dataPath("QuarnEngine.Application::get_dataPath");
        managed::InternalCall<managed::String* (*)()> streamingPath("QuarnEngine.Application::get_streamingAssetsPath");
        const std::string dataText = ScriptingStringToUTF8(dataPath()).c_str();
        EXPECT_EQ(std::string(ScriptingStringToUTF8(streamingPath()).c_str()), dataText + "/Raw");
        EXPECT_GE(dataText.size(), 4u);
        EXPECT_EQ(dataText.substr(dataText.size() - 4), "Data");
        managed::Ref<QuarnEngine::AsyncOperation> unload = QuarnEngine::Resources::UnloadUnusedAssets();
        ASSERT_TRUE(unload);
        // The unload runs on the loading thread; frames pick its end up.
        for (int frame = 0; frame < 5000 && !unload->get_isDone(); ++frame)
        {
            PlayerLoop();
            usleep(1000);
        }
        EXPECT_TRUE(unload->get_isDone());
        EXPECT_NE(FindObjectInInstanceIDMap(root->GetInstanceID()), nullptr) << "the kept root survives the unload";
    }

    EXPECT_TRUE(PlayerQuit(false));
    EXPECT_EQ(Count("OnApplicationQuit"), 1);
    PlayerCleanupRuntime();
    EXPECT_FALSE(IsPlayerRuntimeInitialized());
}
} // namespace samplee2e
