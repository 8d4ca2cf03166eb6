// The afterimage trail on the world's real-time clock: ghosts spawn at the interval where the
// source stands, fade through their material copy, end with the run, are reused (not baked
// again) by the next run of the same id, refuse ids above the highest, and StopAfter only
// shortens a run.
#include <gtest/gtest.h>
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "game/world/WorldCalls.h"
#include "game/world/interaction/AfterimageTrail.h"
#include "game/world/interaction/InteractionCalls.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"

namespace afterimagetrailtests
{
class AfterimageTrailTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    AfterimageTrailTest()
    {
        behaviourtest::Logged().clear();
        shader = static_cast<::Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        SerializedShader& form = *shader->GetParsedForm();
        form.m_Name = "Sample/Ghost";
        SerializedPass pass;
        pass.m_ProgramMask = 6;
        pass.m_Programs[1].m_SubPrograms.resize(1);
        pass.m_Programs[2].m_SubPrograms.resize(1);
        SerializedSubShader sub;
        sub.m_Passes.push_back(pass);
        form.m_SubShaders.push_back(sub);
        shader->PostLoad(0);
        material = QuarnEngine::MaterialMembers::ConstructWithShader(
            static_cast<managed::Object*>(GetScriptingWrapperForObject(shader)));
    }
    ~AfterimageTrailTest() override { DestroyObjectImmediate(shader); }

    VelmoraGame::AfterimageTrail* Trail(GameObject*& body)
    {
        GameObject* actor = Make("actor", Vector3f(1, 0, 2));
        body = Make("body", Vector3f(1, 0, 2), actor);
        ::SkinnedMeshRenderer* r = static_cast<::SkinnedMeshRenderer*>(
            Object::Produce(&TypeStorage::SkinnedMeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
        r->Reset();
        body->AddComponentInternal(r);
        VelmoraGame::AfterimageTrail* t = Add<VelmoraGame::AfterimageTrail>(actor);
        t->SetGhostMaterial(material.Get());
        // Past the first interval since start-up: the first ghost of a run shows at once.
        Frames(10, 0.1);
        return t;
    }
    float Fade(const VelmoraGame::GhostItem& g) const
    {
        return QuarnEngine::MaterialMembers::GetFloat(g.material.Get(), VelmoraGame::WorldCalls::PropertyToID(
                                                                            VelmoraGame::AfterimageTrail::kFadeProperty));
    }
    static bool Active(const VelmoraGame::GhostItem& g)
    {
        return VelmoraGame::InteractionCalls::ActiveSelf(g.gameObject.Get());
    }
    static managed::Ref<managed::Object> MeshOf(const VelmoraGame::GhostItem& g)
    {
        managed::Ref<managed::Object> filter =
            VelmoraGame::InteractionCalls::GetComponent(g.gameObject.Get(), QuarnEngine::MeshFilter::StaticClass());
        static managed::InternalCall<managed::Object* (*)(managed::Object*)> call("QuarnEngine.MeshFilter::get_sharedMesh");
        return managed::Ref<managed::Object>(call(filter.Get()));
    }
    ::Shader* shader = nullptr;
    managed::Ref<QuarnEngine::Material> material;
};
} // namespace afterimagetrailtests

using afterimagetrailtests::AfterimageTrailTest;

TEST_F(AfterimageTrailTest, GhostsSpawnAtTheIntervalFadeAndEndWithTheRunEvenAtTimeScaleZero)
{
    GameObject* body = nullptr;
    VelmoraGame::AfterimageTrail* trail = Trail(body);
    SetTimeScale(0.0f); // real time drives the run
    trail->PlayAfterimage(1, 3, 9, 0.2f); // ends 0.8 s from now
    Frame(0.05);
    ASSERT_EQ(1u, trail->pools[1].size());
    const VelmoraGame::GhostItem first = trail->pools[1][0];
    EXPECT_EQ("Afterimage 0", VelmoraGame::InteractionCalls::Name(first.gameObject.Get()));
    EXPECT_NEAR(1.0f, Position(body).x, 1e-5f);
    EXPECT_NEAR(1.0f, VelmoraGame::WorldCalls::GameObjectTransform(first.gameObject.Get())->get_position().x, 1e-5f);
    EXPECT_FLOAT_EQ(1.0f, Fade(first));
    Frame(0.1); // 0.1 s old: 1 - 0.25
    EXPECT_NEAR(0.75f, Fade(first), 1e-4f);
    EXPECT_EQ(1u, trail->pools[1].size());
    body->GetTransform().SetPosition(Vector3f(4, 0, 2));
    Frame(0.1); // 0.2 s after the first: the second ghost where the body is now
    ASSERT_EQ(2u, trail->pools[1].size());
    EXPECT_NEAR(4.0f, VelmoraGame::WorldCalls::GameObjectTransform(trail->pools[1][1].gameObject.Get())->get_position().x,
                1e-5f);
    EXPECT_NEAR(0.5f, Fade(first), 1e-4f);
    Frames(3, 0.2);
    EXPECT_EQ(-1, trail->activeId);
    EXPECT_EQ(3u, trail->pools[1].size());
    for (const VelmoraGame::GhostItem& g : trail->pools[1])
        EXPECT_FALSE(Active(g));
}

TEST_F(AfterimageTrailTest, TheSameIdReusesItsGhostsWithoutBakingAndHigherIdsAreRefused)
{
    GameObject* body = nullptr;
    VelmoraGame::AfterimageTrail* trail = Trail(body);
    trail->PlayAfterimage(2, 2, 0, 0.1f); // maxId 2 is accepted
    Frames(4, 0.1);
    ASSERT_EQ(2u, trail->pools[2].size());
    const managed::Ref<managed::Object> mesh0 = MeshOf(trail->pools[2][0]);
    const managed::Ref<QuarnEngine::Object> ghost0 = trail->pools[2][0].gameObject;
    trail->PlayAfterimage(2, 2, 0, 0.1f);
    Frame(0.1);
    EXPECT_EQ(2u, trail->pools[2].size());
    EXPECT_EQ(ghost0.Get(), trail->pools[2][0].gameObject.Get());
    EXPECT_EQ(mesh0.Get(), MeshOf(trail->pools[2][0]).Get());
    EXPECT_TRUE(Active(trail->pools[2][0]));
    EXPECT_FLOAT_EQ(1.0f, Fade(trail->pools[2][0]));

    trail->PlayAfterimage(3, 2, 0, 0.1f);
    EXPECT_TRUE(behaviourtest::LogContains("2 < 3"));
    EXPECT_EQ(2, trail->activeId); // the refused run leaves the running one alone
    EXPECT_EQ(0u, trail->pools.count(3));
}

TEST_F(AfterimageTrailTest, StopAfterOnlyShortensARunAndZeroGhostsEndAfterOneInterval)
{
    GameObject* body = nullptr;
    VelmoraGame::AfterimageTrail* trail = Trail(body);
    trail->StopAfter(0.0f); // no run: nothing
    trail->PlayAfterimage(0, 5, 0, 0.2f);
    const float end = trail->endTime;
    trail->StopAfter(10.0f);
    EXPECT_FLOAT_EQ(end, trail->endTime);
    Frame(0.05);
    EXPECT_EQ(1u, trail->pools[0].size());
    trail->StopAfter(0.0f);
    Frame(0.05);
    EXPECT_EQ(-1, trail->activeId);
    EXPECT_FALSE(Active(trail->pools[0][0]));

    trail->PlayAfterimage(1, 0, 0, 0.3f);
    Frame(0.2);
    EXPECT_EQ(1, trail->activeId);
    EXPECT_TRUE(trail->pools[1].empty());
    Frame(0.15);
    EXPECT_EQ(-1, trail->activeId);
}
