#include <gtest/gtest.h>
#include <string>
#include "game/world/RendererGroup.h"
#include "game/world/actor/ActorServices.h"
#include "game/world/actor/BodyEffects.h"
#include "tests/game/world/ActorTestSupport.h"

namespace bodyeffecttests
{
using actortestsupport::FakeRenderer;
using VelmoraGame::BodyEffect;
using VelmoraGame::BodyPart;
using VelmoraGame::HitFlash;

class BodyEffectTest : public actortestsupport::ActorFixture, public ::testing::Test
{
protected:
    void SetUp() override { UseFakeRenderers(); }
};

TEST_F(BodyEffectTest, AHitFlashFadesInHoldsAndFadesOutOnItsActiveRenderers)
{
    GameObject* body = Make("Body");
    auto* own = Add<FakeRenderer>(body);
    GameObject* hidden = Make("Hidden", Vector3f(0, 0, 0), body);
    auto* inactive = Add<FakeRenderer>(hidden);
    hidden->Deactivate();
    auto* flash = Add<HitFlash>(body);
    flash->fadeInTime = 0.1f;
    flash->holdTime = 0.1f;
    flash->fadeOutTime = 0.2f;
    flash->intensity = 2.0f;
    flash->Play();
    EXPECT_EQ(own->flags, 1u << 2);
    EXPECT_EQ(inactive->flags, 0u); // inactive children are left out
    own->floats.clear();
    Frames(8, 0.05);
    // Fade-in writes 0 then 1 (before the clock moves), the hold writes nothing, the fade-out
    // starts at full intensity.
    ASSERT_EQ(own->floats.size(), 6u);
    EXPECT_EQ(own->floats[0].first, VelmoraGame::GameShaderIds::HitFlashId());
    const float expected[] = {0.0f, 1.0f, 2.0f, 1.5f, 1.0f, 0.5f};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(own->floats[i].second, expected[i], 1e-4f) << i;
    Frames(2, 0.05);
    EXPECT_EQ(own->flags, 0u); // the variant is off again once the fade-out ran out
    EXPECT_TRUE(flash->renderers.empty());
    // A new flash restarts from the fade-in and collects again.
    flash->Play();
    EXPECT_EQ(own->flags, 1u << 2);
    EXPECT_EQ(flash->renderers.size(), 1u);
}

struct EngineLog
{
    std::string text;
    GameObject* made[4] = {};
    int count = 0;
    static EngineLog*& Current()
    {
        static EngineLog* log = nullptr;
        return log;
    }
};

TEST_F(BodyEffectTest, EffectASwapsMaterialsSpawnsParticlesFadesTheTintAndRestores)
{
    EngineLog log;
    EngineLog::Current() = &log;
    static actortestsupport::ActorFixture* self = nullptr;
    self = this;
    // Every part counts as skinned; an instance is a fresh object with one particle system (the
    // instance's own wrapper stands for it).
    static const VelmoraGame::ActorEngineCalls calls = {
        [](QuarnEngine::Object*) {
            EngineLog& l = *EngineLog::Current();
            l.made[l.count] = self->Make("Instance");
            return managed::Ref<QuarnEngine::Object>(actortestsupport::Wrapper<QuarnEngine::Object>(l.made[l.count++]));
        },
        [](managed::Object* c) { return managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(c)); },
        [](QuarnEngine::Object* go, std::vector<managed::Ref<QuarnEngine::Object>>& out) {
            out.push_back(managed::Ref<QuarnEngine::Object>(go));
        },
        [](QuarnEngine::Object*, QuarnEngine::Object*) { EngineLog::Current()->text += "shape;"; },
        [](QuarnEngine::Object*) { EngineLog::Current()->text += "stop;"; },
        [](QuarnEngine::Object*, float s) { EngineLog::Current()->text += "destroy" + std::to_string(int(s * 10)) + ";"; },
        nullptr, // no random picks in this effect
    };
    VelmoraGame::SetActorEngineCalls(&calls);
    GameObject* actor = Make("Actor");
    FakeRenderer* r[2] = {Add<FakeRenderer>(Make("Arm", Vector3f(0, 0, 0), actor)),
                          Add<FakeRenderer>(Make("Leg", Vector3f(0, 0, 0), actor))};
    managed::Ref<managed::Array> own = managed::Array::New(managed::Corlib().object, 1);
    managed::Ref<managed::Array> effect = managed::Array::New(managed::Corlib().object, 1);
    GameObject* holder = actor;
    holder->Deactivate();
    auto* body = Add<BodyEffect>(holder);
    body->prefabA = managed::Ref<QuarnEngine::Object>(actortestsupport::Wrapper<QuarnEngine::Object>(Make("Prefab")));
    body->parts = managed::Array::New(BodyPart::StaticClass(), 2);
    for (int i = 0; i < 2; ++i)
    {
        r[i]->materials = own;
        managed::Ref<BodyPart> part = managed::New<BodyPart>();
        part->renderer = managed::Ref<QuarnEngine::Object>(r[i]);
        part->effectMaterials = effect;
        body->parts->SetRef(i, part.Get());
    }
    holder->Activate();
    Frame(0.05); // start captures the own materials
    int ends = 0;
    body->PlayA([&] { ++ends; }, 2.0f);
    EXPECT_EQ(r[0]->materials.Get(), effect.Get());
    EXPECT_EQ(log.count, 2); // one particle instance per skinned part
    EXPECT_EQ(log.text, "shape;shape;");
    r[0]->colors.clear();
    Frames(40, 0.05);
    ASSERT_GE(r[0]->colors.size(), 39u);
    EXPECT_NEAR(r[0]->colors.front().second.a, 1.0f, 1e-4f);
    EXPECT_LT(r[0]->colors[38].second.a, 0.1f);
    Frames(2, 0.05);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(r[0]->materials.Get(), own.Get());
    EXPECT_FLOAT_EQ(r[1]->LastColor().a, 1.0f);
    EXPECT_EQ(log.text, "shape;shape;stop;destroy5;stop;destroy5;");
    Frames(5, 0.05);
    EXPECT_EQ(ends, 1);

    // B while A runs: A's callback at once, A's look restored, then B starts.
    int endsA = 0, endsB = 0;
    body->PlayA([&] { ++endsA; }, 1.0f);
    body->PlayB([&] { ++endsB; }, 1.0f);
    EXPECT_EQ(endsA, 1);
    EXPECT_FALSE(body->IsRunningA());
    EXPECT_TRUE(body->IsRunningB());
    r[0]->colors.clear();
    Frame(0.05);
    EXPECT_NEAR(r[0]->LastColor().a, 0.0f, 1e-4f); // B fades the tint in
    EngineLog::Current() = nullptr;
}
} // namespace bodyeffecttests
