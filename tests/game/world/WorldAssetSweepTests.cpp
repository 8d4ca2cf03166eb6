// The unused-asset pass that follows a scene load (single mode) on the world tests' world: what
// a world behaviour's serialized fields refer to is reachable through it, and the current quality
// configuration (held by the game, referred to by nothing in a scene) stays while it is current.
#include <gtest/gtest.h>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/player/services/UnusedAssetCollector.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "game/world/PostEffect.h"
#include "game/world/QualityConfig.h"
#include "game/world/WorldCalls.h"
#include "tests/game/world/WorldTestSupport.h"

namespace worldassetsweep_tests
{
using MObj = managed::Object;

class WorldAssetSweep : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    WorldAssetSweep() { VelmoraGame::QualityConfig::ResetForTests(); }
    ~WorldAssetSweep() override
    {
        VelmoraGame::QualityConfig::ResetForTests();
        for (int32_t id : m_Made)
            if (::Object* o = FindObjectInInstanceIDMap(id))
                DestroyObjectImmediate(o);
    }
    ::Shader* Shader(const char* name)
    {
        ::Shader* s = worldtestsupport::MakeTestShader(name);
        m_Made.push_back(s->GetInstanceID());
        return s;
    }
    static MObj* Wrap(::Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }
    static bool Loaded(int32_t id) { return FindObjectInInstanceIDMap(id) != nullptr; }
    std::vector<int32_t> m_Made;
};

TEST_F(WorldAssetSweep, ShadersABehaviourRefersToStayUntilTheBehaviourGoes)
{
    GameObject* go = Make("camera");
    AddCamera(go, true);
    VelmoraGame::PostEffect* effect = Add<VelmoraGame::PostEffect>(go);
    ASSERT_NE(effect, nullptr);
    ::Shader* combine = Shader("Sweep/Combine");
    ::Shader* blur = Shader("Sweep/Blur");
    ::Shader* unused = Shader("Sweep/Unused");
    const int32_t combineId = combine->GetInstanceID(), blurId = blur->GetInstanceID(), unusedId = unused->GetInstanceID();
    effect->combineShader = managed::Ref<MObj>(Wrap(combine));
    effect->blurShader = managed::Ref<MObj>(Wrap(blur));
    managed::Ref<MObj> combineWrapper = effect->combineShader;

    CollectUnusedAssets(true);
    EXPECT_TRUE(Loaded(combineId)) << "referred to by the effect's field";
    EXPECT_TRUE(Loaded(blurId));
    EXPECT_FALSE(Loaded(unusedId)) << "referred to by nothing";
    EXPECT_EQ(effect->combineShader.Get(), combineWrapper.Get()) << "the field is left as it was";
    EXPECT_TRUE(VelmoraGame::WorldCalls::IsAlive(static_cast<QuarnEngine::Object*>(effect->combineShader.Get())));

    // Once the behaviour is gone its references keep nothing.
    DestroyObjectImmediate(go);
    CollectUnusedAssets(true);
    EXPECT_FALSE(Loaded(combineId));
    EXPECT_FALSE(Loaded(blurId));
}

TEST_F(WorldAssetSweep, TheCurrentQualityConfigurationStaysAndAnotherGoingLeavesIt)
{
    auto makeConfig = [this]() {
        ::ManagedBehaviour* b = static_cast<::ManagedBehaviour*>(
            Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
        b->SetClass(VelmoraGame::QualityConfig::StaticClass(), nullptr);
        m_Made.push_back(b->GetInstanceID());
        return b;
    };
    ::ManagedBehaviour* first = makeConfig();
    auto* config = static_cast<VelmoraGame::QualityConfig*>(static_cast<MObj*>(first->GetInstance()));
    ASSERT_NE(config, nullptr);
    config->OnEnable();
    ASSERT_EQ(VelmoraGame::QualityConfig::Current(), config);
    ::ManagedBehaviour* other = makeConfig();
    const int32_t firstId = first->GetInstanceID(), otherId = other->GetInstanceID();

    CollectUnusedAssets(true);
    EXPECT_TRUE(Loaded(firstId)) << "the game holds the current configuration";
    EXPECT_FALSE(Loaded(otherId)) << "a configuration that is not current is unloaded";
    EXPECT_EQ(VelmoraGame::QualityConfig::Current(), config);

    // Another configuration disabled (unloaded, a scene's copy going) leaves the current one.
    managed::Ref<VelmoraGame::QualityConfig> loose = managed::New<VelmoraGame::QualityConfig>();
    loose->OnDisable();
    EXPECT_EQ(VelmoraGame::QualityConfig::Current(), config);
    // Unloaded, it is no longer held: the next pass may take it.
    VelmoraGame::QualityConfig::Unload();
    EXPECT_EQ(VelmoraGame::QualityConfig::Current(), nullptr);
}
} // namespace worldassetsweep_tests
