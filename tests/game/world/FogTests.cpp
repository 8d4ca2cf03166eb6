// Height fog on the scripting tests' world: the published keyword and global values, blends to
// the newest fog zone and back over its transmit time on scaled time, the base setting captured
// again when the stack drops to one, zones counting their colliders, and the scene fog override
// restoring exactly what it saved.
#include <gtest/gtest.h>
#include <string>
#include "engine/object/Messages.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/scripting/api/Vector4.h"
#include "game/world/VerticalFog.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"

namespace fogtests
{
class FogTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    static bool KeywordOn()
    {
        static managed::InternalCall<bool (*)(managed::String*)> call("QuarnEngine.Shader::IsKeywordEnabled");
        managed::Ref<managed::String> name = managed::String::NewUTF8(VelmoraGame::VerticalFogShaderIds::kKeyword);
        return call(name.Get());
    }
    static QuarnEngine::Vector4 Params()
    {
        return QuarnEngine::ShaderMembers::GetGlobalVector(VelmoraGame::VerticalFogShaderIds::ParamsId());
    }
    static QuarnEngine::Color PublishedColor()
    {
        return QuarnEngine::ShaderMembers::GetGlobalColor(VelmoraGame::VerticalFogShaderIds::ColorId());
    }
    VelmoraGame::FogZone* Zone(VelmoraGame::VerticalFog* fog, float density, float transmit)
    {
        GameObject* go = Make("zone");
        VelmoraGame::FogZone* zone = Add<VelmoraGame::FogZone>(go);
        zone->verticalFog = managed::Ref<VelmoraGame::VerticalFog>(fog);
        zone->density = density;
        zone->transmitTime = transmit;
        zone->fogColor = QuarnEngine::Color{1, 0, 0, 1};
        return zone;
    }
};
} // namespace fogtests

using fogtests::FogTest;

TEST_F(FogTest, PublishesEveryFrameAndBlendsToAZoneAndBackOnScaledTime)
{
    GameObject* eye = Make("eye");
    AddCamera(eye, true);
    VelmoraGame::VerticalFog* fog = Add<VelmoraGame::VerticalFog>(eye);
    Frame(0.1);
    EXPECT_TRUE(KeywordOn());
    EXPECT_FLOAT_EQ(0.5f, Params().x);
    EXPECT_FLOAT_EQ(-5.0f, Params().z);
    EXPECT_FLOAT_EQ(0.65f, PublishedColor().b);

    VelmoraGame::FogZone* zone = Zone(fog, 2.5f, 2.0f);
    zone->OnTriggerEnter(nullptr);
    Frames(10); // 1 s of 2
    EXPECT_NEAR(1.5f, fog->fogDensity, 1e-4f);
    EXPECT_NEAR(1.5f, Params().x, 1e-4f) << "the published value follows in the same frame";
    EXPECT_NEAR(0.675f, fog->fogColor.r, 1e-4f);
    SetTimeScale(0.0f);
    Frames(5);
    EXPECT_NEAR(1.5f, fog->fogDensity, 1e-4f) << "a transition halts at time scale 0";
    SetTimeScale(1.0f);
    Frames(11);
    EXPECT_EQ(2.5f, fog->fogDensity) << "the step past the end lands on the target";
    zone->OnTriggerExit(nullptr);
    Frames(10);
    EXPECT_NEAR(1.5f, fog->fogDensity, 1e-4f);
    Frames(11);
    EXPECT_EQ(0.5f, fog->fogDensity) << "back to the captured scene value";
    EXPECT_TRUE(fog->overrides.empty());

}

TEST_F(FogTest, SettingsPropertiesReachScriptsAndShowAtTheNextPublish)
{
    GameObject* eye = Make("eye");
    AddCamera(eye, true);
    VelmoraGame::VerticalFog* fog = Add<VelmoraGame::VerticalFog>(eye);
    for (const char* name : {"FogColor", "FogDensity", "FogStartHeight", "FogEndHeight"})
    {
        EXPECT_NE(managed::FindMethod(fog->GetClass(), (std::string("get_") + name).c_str(), 0), nullptr) << name;
        EXPECT_NE(managed::FindMethod(fog->GetClass(), (std::string("set_") + name).c_str(), 1), nullptr) << name;
    }
    fog->SetFogDensity(0.25f);
    fog->SetFogEndHeight(7.0f);
    fog->SetFogColor(QuarnEngine::Color{0, 1, 0, 1});
    Frame(0.1);
    EXPECT_FLOAT_EQ(0.25f, Params().x);
    EXPECT_FLOAT_EQ(7.0f, Params().z);
    EXPECT_FLOAT_EQ(1.0f, PublishedColor().g);
    EXPECT_FLOAT_EQ(0.25f, fog->GetFogDensity());
}

TEST_F(FogTest, ZonesCountCollidersAndTheNewestWinsWhileTheBaseIsCapturedAtOne)
{
    GameObject* eye = Make("eye");
    AddCamera(eye, true);
    VelmoraGame::VerticalFog* fog = Add<VelmoraGame::VerticalFog>(eye);
    VelmoraGame::FogZone* outer = Zone(fog, 2.0f, 0.0f);
    VelmoraGame::FogZone* inner = Zone(fog, 4.0f, 0.0f);
    outer->OnTriggerEnter(nullptr);
    outer->OnTriggerEnter(nullptr);
    EXPECT_EQ(1u, fog->overrides.size()) << "two colliders push the zone once";
    Frame(0.1);
    EXPECT_EQ(2.0f, fog->fogDensity);
    inner->OnTriggerEnter(nullptr);
    Frame(0.1);
    EXPECT_EQ(4.0f, fog->fogDensity) << "the last one entered wins";
    outer->OnTriggerExit(nullptr);
    EXPECT_EQ(2u, fog->overrides.size()) << "one collider is still inside";
    // Removing the inner zone leaves one entry: the shown values become the base again.
    inner->OnTriggerExit(nullptr);
    Frame(0.1);
    EXPECT_EQ(2.0f, fog->fogDensity) << "leaving the inner zone restores the outer one";
    EXPECT_EQ(4.0f, fog->baseDensity) << "captured when the stack dropped to one";
    outer->OnTriggerExit(nullptr);
    Frame(0.1);
    EXPECT_EQ(4.0f, fog->fogDensity) << "back to the values shown when the second was removed";
}

TEST_F(FogTest, DisablingRemovesTheKeywordAndAZoneGoneMidwayLeavesTheStack)
{
    GameObject* eye = Make("eye");
    AddCamera(eye, true);
    VelmoraGame::VerticalFog* fog = Add<VelmoraGame::VerticalFog>(eye);
    Frame(0.1);
    ASSERT_TRUE(KeywordOn());
    GameObject* zoneObject = Make("zone");
    VelmoraGame::FogZone* zone = Add<VelmoraGame::FogZone>(zoneObject);
    EXPECT_EQ(fog, zone->verticalFog.Get()) << "awake finds the main camera's controller";
    zone->OnTriggerEnter(nullptr);
    EXPECT_EQ(1u, fog->overrides.size());
    DestroyObjectImmediate(zoneObject);
    EXPECT_TRUE(fog->overrides.empty()) << "no entry outlives its zone";
    eye->Deactivate();
    EXPECT_FALSE(KeywordOn());
    eye->Activate();
    Frame(0.1);
    EXPECT_TRUE(KeywordOn());
}

TEST_F(FogTest, TheZoneTakesTheEnginesTriggerMessages)
{
    // The engine delivers trigger enter and exit with the other collider; a zone whose methods
    // took another parameter type had both messages refused and never changed the fog.
    GameObject* eye = Make("eye");
    AddCamera(eye, true);
    VelmoraGame::VerticalFog* fog = Add<VelmoraGame::VerticalFog>(eye);
    VelmoraGame::FogZone* zone = Zone(fog, 2.5f, 2.0f);
    auto* native = static_cast<::ManagedBehaviour*>(ScriptingObjectGetCachedPtr(zone));
    ASSERT_NE(native, nullptr);
    for (const MessageIdentifier* message : {&Messages::kOnTriggerEnter, &Messages::kOnTriggerExit})
        EXPECT_NE(native->GetMethod(kScriptMethodFixedCount + message->messageID), nullptr) << message->messageName;
}

TEST_F(FogTest, MaterialKeywordCopyTurnsTheFogOnACopyOnly)
{
    ::Shader* shader = worldtestsupport::MakeTestShader("Fog/Copy");
    managed::Ref<QuarnEngine::Material> source = QuarnEngine::MaterialMembers::ConstructWithShader(
        static_cast<managed::Object*>(GetScriptingWrapperForObject(shader)));
    static managed::InternalCall<bool (*)(managed::Object*, managed::String*)> enabled("QuarnEngine.Material::IsKeywordEnabled");
    managed::Ref<managed::String> keyword = managed::String::NewUTF8(VelmoraGame::VerticalFogShaderIds::kKeyword);
    managed::Ref<QuarnEngine::Material> copy = VelmoraGame::MaterialKeywordCopy::Copy(source.Get());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.Get(), source.Get());
    EXPECT_TRUE(enabled(copy.Get(), keyword.Get()));
    EXPECT_FALSE(enabled(source.Get(), keyword.Get())) << "the source keeps its keywords";
    EXPECT_THROW(VelmoraGame::MaterialKeywordCopy::Copy(nullptr), managed::ManagedExceptionThrow);
    DestroyObjectImmediate(shader);
}

TEST_F(FogTest, FogOverrideRestoresExactlyWhatItSaved)
{
    worldtestsupport::FakeSceneFog& scene = worldtestsupport::SceneFogState();
    scene = worldtestsupport::FakeSceneFog{};
    scene.color = QuarnEngine::Color{0.1f, 0.2f, 0.3f, 1.0f};
    GameObject* go = Make("override");
    go->Deactivate();
    VelmoraGame::FogOverride* o = Add<VelmoraGame::FogOverride>(go);
    o->fogColor = QuarnEngine::Color{1, 1, 0, 1};
    o->fogMode = 1;
    o->fogStart = 5.0f;
    o->fogEnd = 50.0f;
    go->Activate();
    EXPECT_EQ(1.0f, scene.color.g);
    EXPECT_EQ(1, scene.mode);
    EXPECT_EQ(50.0f, scene.end);
    scene.end = 77.0f; // changed by someone else meanwhile
    go->Deactivate();
    EXPECT_EQ(0.2f, scene.color.g);
    EXPECT_EQ(3, scene.mode);
    EXPECT_EQ(0.0f, scene.start);
    EXPECT_EQ(300.0f, scene.end);
}
