// Scene assets, animation fitting and material sets over the interaction services of the test's
// own: one load for enables while it runs, roots shown and hidden with the component, a load
// that ends after a disable or a destroy; the fitted animator speed and start; size and yaw;
// material sets by index and by name.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "engine/files/loading/PreloadManager.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/files/scenes/SceneBindings.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/scripting/api/SceneManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "framework/render/VelmoraRenderer.h"
#include "game/world/WorldCalls.h"
#include "game/world/interaction/AnimatorStatePlayer.h"
#include "game/world/interaction/InteractionCalls.h"
#include "game/world/interaction/SceneAndAnimation.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"

namespace sceneandanimationtests
{
struct Fake
{
    std::vector<std::function<void()>> loads;
    std::vector<std::string> loadNames;
    bool loaded = false;
    std::vector<GameObject*> roots;
    std::vector<int32_t> unloads;
    VelmoraGame::AnimatorStateRecord state{1234, 1.0f, 1.0f};
    float speed = -1.0f;
    std::vector<std::string> plays;
    std::vector<managed::Ref<managed::Array>> materials;
};
Fake& SA()
{
    static Fake* f = new Fake();
    return *f;
}
class SceneAndAnimationTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    SceneAndAnimationTest()
    {
        SA() = Fake();
        VelmoraGame::InteractionServices& s = VelmoraGame::GetInteractionServices();
        s.loadScene = [](const VelmoraRuntime::AssetID& id, int32_t mode, std::function<void()> done) {
            EXPECT_EQ(1, mode);
            (void)id;
            SA().loads.push_back(std::move(done));
        };
        s.sceneByName = [](const std::string& name) { return SA().loaded && name == "Arena" ? 7 : 0; };
        s.sceneValid = [](int32_t h) { return h == 7 && SA().loaded; };
        s.sceneRoots = [](int32_t) {
            managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().object, SA().roots.size());
            for (size_t i = 0; i < SA().roots.size(); ++i)
                a->SetRef(int64_t(i), static_cast<managed::Object*>(GetScriptingWrapperForObject(SA().roots[i])));
            return a;
        };
        s.unloadScene = [](int32_t h) { SA().unloads.push_back(h); };
        s.currentState = [](QuarnEngine::Component*, int32_t) { return SA().state; };
        s.setSpeed = [](QuarnEngine::Component*, float v) { SA().speed = v; };
        s.play = [](QuarnEngine::Component*, int32_t hash, int32_t layer, float t) {
            SA().plays.push_back(std::to_string(hash) + " " + std::to_string(layer) + " " + std::to_string(t));
        };
        s.setSharedMaterials = [](QuarnEngine::Component*, managed::Array* m) {
            SA().materials.push_back(managed::Ref<managed::Array>(m));
        };
    }
    ~SceneAndAnimationTest() override
    {
        VelmoraGame::GetInteractionServices() = VelmoraGame::InteractionServices();
        VelmoraGame::InstallEngineInteractionServices();
        SA() = Fake();
    }
    static bool Active(GameObject* go) { return go->IsActive(); }
    static void Enable(managed::Object* behaviour, bool on)
    {
        static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.Behaviour::set_enabled");
        call(behaviour, on);
    }
};
} // namespace sceneandanimationtests

using sceneandanimationtests::SA;
using sceneandanimationtests::SceneAndAnimationTest;

TEST_F(SceneAndAnimationTest, SceneAssetLoadsOnceShowsAndHidesItsRootsAndUnloadsWhenDestroyed)
{
    EXPECT_EQ("Arena", VelmoraGame::SceneAssetLoader::SceneName("Arena.scene"));
    EXPECT_EQ("Arena.level", VelmoraGame::SceneAssetLoader::SceneName("Arena.level"));
    GameObject* root = Make("arena root");
    SA().roots.push_back(root);
    GameObject* go = Make("loader");
    go->Deactivate(kNormalDeactivate);
    VelmoraGame::SceneAssetLoader* loader = Add<VelmoraGame::SceneAssetLoader>(go);
    loader->sceneAsset = VelmoraRuntime::AssetID(managed::String::NewUTF8("scenes").Get(),
                                                 managed::String::NewUTF8("Arena.scene").Get());
    go->Activate();
    Enable(loader, false);
    Enable(loader, true); // enabled twice while the load runs: one load
    ASSERT_EQ(1u, SA().loads.size());
    Enable(loader, false);
    SA().loaded = true;
    SA().loads[0](); // finished while disabled: the roots stay hidden
    EXPECT_FALSE(Active(root));
    Enable(loader, true);
    EXPECT_TRUE(Active(root));
    EXPECT_EQ(1u, SA().loads.size());
    Enable(loader, false);
    EXPECT_FALSE(Active(root));
    Enable(loader, true);
    DestroyObjectImmediate(go);
    ASSERT_EQ(1u, SA().unloads.size());
    EXPECT_EQ(7, SA().unloads[0]);
}

// On the engine's own scenes: the loader's additive load makes "Arena" in the runtime scene
// manager beside the active scene (the asset manager's part is the test's: it creates the scene
// and moves its root in), and the engine's calls find it by name, hide and show its roots with
// the component and unload it when the loader is destroyed.
TEST_F(SceneAndAnimationTest, OnTheEnginesScenesTheLoaderShowsHidesAndUnloadsItsAdditiveScene)
{
    const bool ownManager = GetRuntimeSceneManagerPtr() == nullptr;
    if (ownManager)
        CreateRuntimeSceneManager();
    if (managed::FindInternalCall("QuarnEngine.SceneManagement.Scene::GetRootGameObjectsInternal") == nullptr)
        RegisterSceneBindings();
    ::Scene* main = GetRuntimeSceneManager().CreateAndActivateEmptyScene();
    ASSERT_NE(main, nullptr);
    VelmoraGame::GetInteractionServices() = VelmoraGame::InteractionServices();
    VelmoraGame::InstallEngineInteractionServices();
    VelmoraGame::GetInteractionServices().loadScene = [](const VelmoraRuntime::AssetID&, int32_t mode,
                                                          std::function<void()> done) {
        EXPECT_EQ(1, mode);
        SA().loads.push_back(std::move(done));
    };
    GameObject* go = Make("loader");
    go->Deactivate(kNormalDeactivate);
    VelmoraGame::SceneAssetLoader* loader = Add<VelmoraGame::SceneAssetLoader>(go);
    loader->sceneAsset = VelmoraRuntime::AssetID(managed::String::NewUTF8("levels").Get(),
                                                 managed::String::NewUTF8("Arena.scene").Get());
    go->Activate();
    ASSERT_EQ(1u, SA().loads.size());
    // The scene arrives additively with two roots.
    static managed::InternalCall<void (*)(managed::String*, QuarnEngine::Scene*)> create(
        "QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_CreateScene");
    static managed::InternalCall<void (*)(managed::Object*, QuarnEngine::Scene*)> move(
        "QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_MoveGameObjectToScene");
    QuarnEngine::Scene arena;
    create(managed::String::NewUTF8("Arena").Get(), &arena);
    GameObject* gate = Make("arena gate");
    GameObject* tower = Make("arena tower");
    for (GameObject* root : {gate, tower})
        move(static_cast<managed::Object*>(GetScriptingWrapperForObject(root)), &arena);
    ASSERT_EQ(GetRuntimeSceneManager().GetSceneByName("Arena")->GetRootCount(), 2u);
    SA().loads[0]();
    EXPECT_EQ(arena.m_Handle, loader->scene);
    EXPECT_EQ(GetRuntimeSceneManager().GetActiveScene(), main);
    EXPECT_TRUE(Active(gate) && Active(tower));
    Enable(loader, false);
    EXPECT_FALSE(Active(gate));
    EXPECT_FALSE(Active(tower));
    Enable(loader, true);
    EXPECT_TRUE(Active(gate) && Active(tower));
    // Destroyed: the engine unloads the scene, its roots with it.
    DestroyObjectImmediate(go);
    GetPreloadManager().WaitForAll();
    EXPECT_EQ(GetRuntimeSceneManager().GetSceneByName("Arena"), nullptr);
    EXPECT_EQ(GetRuntimeSceneManager().GetSceneCount(), 1u);
    if (ownManager)
        DestroyRuntimeSceneManager();
}

TEST_F(SceneAndAnimationTest, ALoadEndingAfterTheLoaderWentUnloadsTheSceneAtOnce)
{
    GameObject* go = Make("loader");
    go->Deactivate(kNormalDeactivate);
    VelmoraGame::SceneAssetLoader* loader = Add<VelmoraGame::SceneAssetLoader>(go);
    loader->sceneAsset = VelmoraRuntime::AssetID(managed::String::NewUTF8("scenes").Get(),
                                                 managed::String::NewUTF8("Arena").Get());
    go->Activate();
    ASSERT_EQ(1u, SA().loads.size());
    DestroyObjectImmediate(go);
    EXPECT_TRUE(SA().unloads.empty());
    SA().loaded = true;
    SA().loads[0]();
    ASSERT_EQ(1u, SA().unloads.size());
}

// Two loaders of one scene asset: one load between them, each holds the scene, and it goes
// only when the last of them does, once.
TEST_F(SceneAndAnimationTest, TwoLoadersOfOneSceneShareOneCountedLoad)
{
    struct Row
    {
        bool secondBeforeTheLoadEnds;
        bool firstGoesBeforeTheLoadEnds;
    } rows[] = {{true, false}, {false, false}, {true, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.secondBeforeTheLoadEnds) + std::to_string(row.firstGoesBeforeTheLoadEnds));
        SA() = sceneandanimationtests::Fake();
        GameObject* root = Make("arena root");
        SA().roots.push_back(root);
        GameObject* gos[2] = {Make("first loader"), Make("second loader")};
        VelmoraGame::SceneAssetLoader* loaders[2];
        for (int i = 0; i < 2; ++i)
        {
            gos[i]->Deactivate(kNormalDeactivate);
            loaders[i] = Add<VelmoraGame::SceneAssetLoader>(gos[i]);
            loaders[i]->sceneAsset = VelmoraRuntime::AssetID(managed::String::NewUTF8("scenes").Get(),
                                                             managed::String::NewUTF8("Arena.scene").Get());
        }
        gos[0]->Activate();
        if (row.secondBeforeTheLoadEnds)
        {
            gos[1]->Activate();
        }
        if (row.firstGoesBeforeTheLoadEnds)
        {
            DestroyObjectImmediate(gos[0]);
        }
        EXPECT_EQ(1u, SA().loads.size());
        SA().loaded = true;
        for (size_t i = 0; i < SA().loads.size(); ++i)
            SA().loads[i]();
        if (!row.secondBeforeTheLoadEnds)
        {
            gos[1]->Activate();
        }
        EXPECT_EQ(1u, SA().loads.size());
        EXPECT_EQ(7, loaders[1]->scene);
        EXPECT_TRUE(Active(root));
        if (!row.firstGoesBeforeTheLoadEnds)
        {
            EXPECT_EQ(7, loaders[0]->scene);
            DestroyObjectImmediate(gos[0]);
        }
        EXPECT_TRUE(SA().unloads.empty());
        DestroyObjectImmediate(gos[1]);
        EXPECT_EQ(std::vector<int32_t>({7}), SA().unloads);
        DestroyObjectImmediate(root);
    }
}

TEST_F(SceneAndAnimationTest, FittedPlaySetsTheSpeedAndStartAndSizeAndYawKeepTheirRules)
{
    GameObject* go = Make("fitted");
    VelmoraGame::AnimatorTimeFitter* fitter = Add<VelmoraGame::AnimatorTimeFitter>(go);
    fitter->animator = managed::Ref<QuarnEngine::Component>(
        static_cast<QuarnEngine::Component*>(GetScriptingWrapperForObject(AddRenderer(go))));
    fitter->Start();
    EXPECT_FLOAT_EQ(1.0f, fitter->recordedLength);
    fitter->PlayFitted(0.0f, 2.0f);
    EXPECT_FLOAT_EQ(0.5f, SA().speed);
    ASSERT_EQ(1u, SA().plays.size());
    EXPECT_EQ("1234 0 0.000000", SA().plays[0]);
    fitter->PlayFitted(1.0f, 4.0f);
    EXPECT_EQ("1234 0 0.250000", SA().plays[1]);
    fitter->PlayFitted(1.0f, 0.0f); // no duration: nothing
    EXPECT_EQ(2u, SA().plays.size());

    fitter->SetSize(4, 2); // no reference size: nothing
    EXPECT_FLOAT_EQ(1.0f, LocalScale(go).x);
    fitter->referenceSize = QuarnEngine::Vector2(2, 4);
    fitter->SetSize(0, 0);
    EXPECT_FLOAT_EQ(1.0f, LocalScale(go).x);
    fitter->SetSize(4, 2);
    EXPECT_FLOAT_EQ(2.0f, LocalScale(go).x);
    EXPECT_FLOAT_EQ(0.5f, LocalScale(go).y);
    EXPECT_FLOAT_EQ(0.5f, LocalScale(go).z);
    fitter->SetYaw(90.0f);
    const Vector3f forward = go->GetTransform().TransformDirection(Vector3f(0, 0, 1));
    EXPECT_NEAR(1.0f, forward.x, 1e-4f);
}

TEST_F(SceneAndAnimationTest, MaterialSetsApplyByIndexWithinRangeAndByExactName)
{
    GameObject* go = Make("switcher");
    VelmoraGame::MaterialSwitcher* sw = Add<VelmoraGame::MaterialSwitcher>(go);
    sw->Apply(0); // no sets: nothing
    sw->materialSets = managed::Array::New(VelmoraGame::MaterialRecord::StaticClass(), 2);
    const char* names[2] = {"day", "night"};
    for (int i = 0; i < 2; ++i)
    {
        managed::Ref<VelmoraGame::MaterialRecord> r = managed::New<VelmoraGame::MaterialRecord>();
        r->name = managed::String::NewUTF8(names[i]);
        r->materials = managed::Array::New(managed::Corlib().object, size_t(i + 1));
        sw->materialSets->SetRef(i, r.Get());
    }
    EXPECT_THROW(sw->Apply(0), managed::ManagedExceptionThrow); // no renderer
    sw->targetRenderer = managed::Ref<QuarnEngine::Component>(
        static_cast<QuarnEngine::Component*>(GetScriptingWrapperForObject(AddRenderer(go))));
    sw->Apply(-1);
    sw->Apply(2);
    EXPECT_TRUE(SA().materials.empty());
    sw->Apply(1);
    ASSERT_EQ(1u, SA().materials.size());
    EXPECT_EQ(2u, SA().materials[0]->GetLength());
    sw->ApplyNamed(managed::String::NewUTF8("day").Get());
    ASSERT_EQ(2u, SA().materials.size());
    EXPECT_EQ(1u, SA().materials[1]->GetLength());
    sw->ApplyNamed(managed::String::NewUTF8("Day").Get());
    EXPECT_EQ(2u, SA().materials.size());
}

// With the framework renderer beside the target, a set becomes its origin materials (what it
// refreshes the engine renderer from) through the engine's services; the shared materials stay.
TEST_F(SceneAndAnimationTest, MaterialSetsGoToTheFrameworkRenderersOriginMaterials)
{
    VelmoraRuntime::RegisterVelmoraRendererClass();
    VelmoraGame::InteractionServices& s = VelmoraGame::GetInteractionServices();
    s.setFrameworkMaterials = nullptr;
    VelmoraGame::InstallEngineInteractionServices();
    s.setSharedMaterials = [](QuarnEngine::Component*, managed::Array* m) {
        SA().materials.push_back(managed::Ref<managed::Array>(m));
    };
    GameObject* go = Make("switched");
    ::MeshRenderer* renderer = AddRenderer(go);
    auto* framework = Add<VelmoraRuntime::VelmoraRenderer>(go);
    ASSERT_NE(framework, nullptr);
    VelmoraGame::MaterialSwitcher* sw = Add<VelmoraGame::MaterialSwitcher>(go);
    sw->targetRenderer = managed::Ref<QuarnEngine::Component>(
        static_cast<QuarnEngine::Component*>(GetScriptingWrapperForObject(renderer)));
    sw->materialSets = managed::Array::New(VelmoraGame::MaterialRecord::StaticClass(), 2);
    std::vector<managed::Ref<managed::Array>> sets;
    for (int i = 0; i < 2; ++i)
    {
        managed::Ref<VelmoraGame::MaterialRecord> r = managed::New<VelmoraGame::MaterialRecord>();
        r->name = managed::String::NewUTF8(i == 0 ? "day" : "night");
        r->materials = managed::Array::New(managed::Corlib().object, size_t(i + 1));
        sets.push_back(r->materials);
        sw->materialSets->SetRef(i, r.Get());
    }
    sw->Apply(1);
    EXPECT_EQ(framework->GetOriginMaterials().Get(), sets[1].Get());
    sw->ApplyNamed(managed::String::NewUTF8("day").Get());
    EXPECT_EQ(framework->GetOriginMaterials().Get(), sets[0].Get());
    EXPECT_TRUE(SA().materials.empty()) << "the engine renderer's shared materials are the framework renderer's to set";
}

TEST_F(SceneAndAnimationTest, StatePlayerRestartsItsStateOnEveryEnableAndEvaluatesAtOnce)
{
    std::vector<std::string>& plays = SA().plays;
    VelmoraGame::InteractionServices& s = VelmoraGame::GetInteractionServices();
    static GameObject* holder = nullptr;
    s.animatorOf = [](QuarnEngine::Object* go) {
        return go == GetScriptingWrapperForObject(holder) && holder->QueryComponent<::MeshRenderer>() != nullptr
                   ? managed::Ref<QuarnEngine::Component>(static_cast<QuarnEngine::Component*>(
                         GetScriptingWrapperForObject(holder->QueryComponent<::MeshRenderer>())))
                   : managed::Ref<QuarnEngine::Component>();
    };
    s.stringToHash = [](const std::string& name) { return name == "Open" ? 77 : 1; };
    static int updates = 0;
    updates = 0;
    s.update = [](QuarnEngine::Component*, float seconds) {
        EXPECT_EQ(0.0f, seconds);
        ++updates;
    };
    holder = Make("door");
    holder->Deactivate(kNormalDeactivate);
    VelmoraGame::AnimatorStatePlayer* p = Add<VelmoraGame::AnimatorStatePlayer>(holder);
    p->stateName = managed::String::NewUTF8("Open");
    p->normalizedTime = 0.5f;
    holder->Activate(); // no animator yet: nothing
    EXPECT_TRUE(plays.empty());
    holder->Deactivate(kNormalDeactivate);
    AddRenderer(holder); // the animator arrives: looked up again on enable
    for (int i = 0; i < 3; ++i)
    {
        holder->Activate();
        holder->Deactivate(kNormalDeactivate);
    }
    ASSERT_EQ(3u, plays.size());
    for (const std::string& play : plays)
        EXPECT_EQ("77 0 0.500000", play);
    EXPECT_EQ(3, updates);
}
