// The module views' internal calls, the scripting records of curves and gradients, the particle
// array and custom-data calls and the emission calls, driven through their registered names.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/math/AnimationCurve.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleModule.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemScripting.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/bindings/ParticleScriptingRecords.h"
#include "engine/particles/bindings/ParticleSystemBindings.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/ScriptingValueEquality.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/Class.h"
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace particlemoduleviewtests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    const void* f = managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>());
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<F>(const_cast<void*>(f));
}

struct Raise
{
    std::string type;
    std::string message;
};

std::string Text(const managed::String* s)
{
    if (s == nullptr)
        return std::string();
    std::string out(size_t(s->GetLength()) * 3 + 1, '\0');
    const int n = managed::ConvertUTF16toUTF8(s->GetChars(), size_t(s->GetLength()), &out[0]);
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

template <typename F>
Raise Raised(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return Raise{thrown.exception->GetClass()->name, Text(thrown.exception->m_Message.Get())};
    }
    return Raise{};
}

int g_RenderWaits = 0;
void CountRenderWait()
{
    ++g_RenderWaits;
}

const char* const kNoModule = "Do not create your own module instances, get them from a ParticleSystem instance";

float CurveValue(const managed::Ref<MObj>& scriptingCurve, float t)
{
    auto* wrapper = static_cast<QuarnEngine::AnimationCurve*>(scriptingCurve.Get());
    return static_cast<::AnimationCurve*>(wrapper->m_Ptr)->Evaluate(t);
}

class ParticleModuleViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterParticleClasses();
            behaviourtest::EnsureStarted();
            CreateParticleSystemManager();
            QuarnEngine::RegisterParticleSystemScriptingClasses();
            SetScriptingClassForRuntimeType(TypeOf<::ParticleSystem>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::ParticleSystem::StaticClass());
            return true;
        }();
        (void)started;
    }
    void SetUp() override { InstallParticleSimulationHooks(); }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectImmediate(go, true);
        GetParticleSystemHooks() = ParticleSystemHooks();
        behaviourtest::Logged().clear();
    }
    ::ParticleSystem* MakeSystem()
    {
        GameObject* go = CreateGameObjectWithComponents("Sparks", "Transform", nullptr);
        ::ParticleSystem* s = static_cast<::ParticleSystem*>(
            Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        go->AddComponentInternal(s);
        m_Objects.push_back(go);
        go->Activate();
        return s;
    }
    static MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }
    behaviourtest::World m_World;
    std::vector<GameObject*> m_Objects;
};
} // namespace particlemoduleviewtests

using ParticleModuleViews = particlemoduleviewtests::ParticleModuleViewTest;

TEST_F(ParticleModuleViews, AViewWithoutASystemAnswersZerosOrRaises)
{
    namespace d = particlemoduleviewtests;
    // A view made by hand, and the view of a destroyed system, behave the same.
    ::ParticleSystem* doomed = MakeSystem();
    d::MObj* destroyedWrapper = Wrap(doomed);
    GameObject* go = &doomed->GetGameObject();
    m_Objects.clear();
    DestroyObjectImmediate(go, true);
    for (d::MObj* view : {static_cast<d::MObj*>(nullptr), destroyedWrapper})
    {
        EXPECT_EQ(d::Call<float (*)(d::MObj*)>("QuarnEngine.ParticleSystem/MainModule::GetDuration")(view), 0.0f);
        EXPECT_FALSE(d::Call<bool (*)(d::MObj*)>("QuarnEngine.ParticleSystem/MainModule::GetLoop")(view));
        EXPECT_EQ(d::Call<d::MObj* (*)(d::MObj*)>("QuarnEngine.ParticleSystem/ShapeModule::GetMesh")(view), nullptr);
        QuarnEngine::Vector3 box{7, 7, 7};
        d::Call<void (*)(d::MObj*, QuarnEngine::Vector3*)>("QuarnEngine.ParticleSystem/ShapeModule::INTERNAL_CALL_GetBoxThickness")(
            view, &box);
        EXPECT_EQ(box.x, 0.0f);
        EXPECT_EQ(box.z, 0.0f);
        EXPECT_EQ(d::Call<int32_t (*)(d::MObj*)>("QuarnEngine.ParticleSystem/CollisionModule::GetMaxPlaneCount")(view), 6);
        EXPECT_EQ(d::Call<int32_t (*)(d::MObj*)>("QuarnEngine.ParticleSystem/TriggerModule::GetMaxColliderCount")(view), 6);
        EXPECT_EQ(d::Call<int32_t (*)(d::MObj*)>("QuarnEngine.ParticleSystem/SubEmittersModule::GetSubEmittersCount")(view),
                  0);
        QuarnEngine::ParticleMinMaxCurve record;
        record.multiplier = 9.0f;
        const d::Raise curve = d::Raised([&] {
            d::Call<void (*)(d::MObj*, QuarnEngine::ParticleMinMaxCurve*)>("QuarnEngine.ParticleSystem/MainModule::GetStartLifetime")(
                view, &record);
        });
        EXPECT_EQ(curve.type, "NullReferenceException");
        EXPECT_EQ(curve.message, d::kNoModule);
        EXPECT_EQ(record.multiplier, 9.0f) << "the record is left untouched";
        const d::Raise speed = d::Raised([&] {
            d::Call<void (*)(d::MObj*, float)>("QuarnEngine.ParticleSystem/MainModule::SetSimulationSpeed")(view, 2.0f);
        });
        EXPECT_EQ(speed.message, d::kNoModule);
        const d::Raise birth = d::Raised([&] {
            d::Call<d::MObj* (*)(d::MObj*, int32_t)>("QuarnEngine.ParticleSystem/SubEmittersModule::GetBirth")(view, 0);
        });
        EXPECT_EQ(birth.type, "NullReferenceException");
        EXPECT_EQ(birth.message, "") << "the plain missing-object error";
    }
}

TEST_F(ParticleModuleViews, GettersReadTheirFieldsAndCurvesCrossAsCopies)
{
    namespace d = particlemoduleviewtests;
    ::ParticleSystem* system = MakeSystem();
    d::MObj* self = Wrap(system);
    ParticleSystemModules& m = system->GetModules();
    m.initial.startSize.Set(kMinMaxCurveConstant, 5.0f);
    m.initial.startRotation.Set(kMinMaxCurveConstant, 1.25f);
    m.initial.startLifetime.Set(kMinMaxCurveTwoConstants, 5.0f);
    m.initial.startLifetime.minScalar = 2.0f;
    m.size.curve.Set(kMinMaxCurveConstant, 0.5f);
    m.rotation.curve.Set(kMinMaxCurveConstant, 0.75f);
    auto curve = [&](const char* name) {
        QuarnEngine::ParticleMinMaxCurve r;
        d::Call<void (*)(d::MObj*, QuarnEngine::ParticleMinMaxCurve*)>(name)(self, &r);
        return r;
    };
    // Mode 0: only the constants; multiplier and curves stay as passed.
    const QuarnEngine::ParticleMinMaxCurve sizeX = curve("QuarnEngine.ParticleSystem/MainModule::GetStartSizeX");
    EXPECT_EQ(sizeX.mode, 0);
    EXPECT_EQ(sizeX.minConstant, 0.0f);
    EXPECT_EQ(sizeX.maxConstant, 5.0f);
    EXPECT_EQ(sizeX.multiplier, 0.0f);
    EXPECT_EQ(sizeX.maxCurve.Get(), nullptr);
    EXPECT_EQ(curve("QuarnEngine.ParticleSystem/MainModule::GetStartRotationZ").maxConstant, 1.25f);
    EXPECT_EQ(curve("QuarnEngine.ParticleSystem/SizeOverLifetimeModule::GetX").maxConstant, 0.5f);
    EXPECT_EQ(curve("QuarnEngine.ParticleSystem/RotationOverLifetimeModule::GetZ").maxConstant, 0.75f);
    // Mode 3: both constants; the multiplier getter gives the scalar whatever the mode.
    const QuarnEngine::ParticleMinMaxCurve life = curve("QuarnEngine.ParticleSystem/MainModule::GetStartLifetime");
    EXPECT_EQ(life.mode, 3);
    EXPECT_EQ(life.minConstant, 2.0f);
    EXPECT_EQ(life.maxConstant, 5.0f);
    EXPECT_EQ(d::Call<float (*)(d::MObj*)>("QuarnEngine.ParticleSystem/MainModule::GetStartLifetimeMultiplier")(self), 5.0f);

    // Mode 1: the multiplier and a new scripting curve holding a copy of the module's.
    m.velocity.x.Set(kMinMaxCurveCurve, 3.0f);
    AnimationCurve& native = m.velocity.x.GetMaxCurve();
    native.m_Curve.resize(2);
    native.m_Curve[0].time = 0.0f, native.m_Curve[0].value = 0.0f;
    native.m_Curve[1].time = 1.0f, native.m_Curve[1].value = 4.0f;
    native.m_Curve[0].inSlope = native.m_Curve[0].outSlope = native.m_Curve[1].inSlope = native.m_Curve[1].outSlope = 4.0f;
    native.InvalidateCache();
    const QuarnEngine::ParticleMinMaxCurve a = curve("QuarnEngine.ParticleSystem/VelocityOverLifetimeModule::GetX");
    const QuarnEngine::ParticleMinMaxCurve b = curve("QuarnEngine.ParticleSystem/VelocityOverLifetimeModule::GetX");
    EXPECT_EQ(a.mode, 1);
    EXPECT_EQ(a.multiplier, 3.0f);
    EXPECT_EQ(a.minCurve.Get(), nullptr);
    ASSERT_NE(a.maxCurve.Get(), nullptr);
    EXPECT_NE(a.maxCurve.Get(), b.maxCurve.Get()) << "every call makes a new curve";
    EXPECT_NEAR(d::CurveValue(a.maxCurve, 1.0f), 4.0f, 1e-5f);
    // Changing the module afterwards reaches neither result.
    native.m_Curve[1].value = 8.0f;
    native.InvalidateCache();
    EXPECT_NEAR(d::CurveValue(a.maxCurve, 1.0f), 4.0f, 1e-5f);

    // Gradients: mode 4 fills only the max gradient, mode 2 both colours.
    auto gradient = [&](const char* name) {
        QuarnEngine::ParticleMinMaxGradient r;
        d::Call<void (*)(d::MObj*, QuarnEngine::ParticleMinMaxGradient*)>(name)(self, &r);
        return r;
    };
    m.color.gradient.SetMode(kMinMaxGradientRandomColor);
    const QuarnEngine::ParticleMinMaxGradient random = gradient("QuarnEngine.ParticleSystem/ColorOverLifetimeModule::GetColor");
    EXPECT_EQ(random.mode, 4);
    EXPECT_NE(random.maxGradient.Get(), nullptr);
    EXPECT_EQ(random.minGradient.Get(), nullptr);
    EXPECT_EQ(random.maxColor.r, 0.0f);
    m.initial.startColor.SetMode(kMinMaxGradientTwoColors);
    m.initial.startColor.minColor = ColorRGBAf(0.25f, 0, 0, 1);
    m.initial.startColor.maxColor = ColorRGBAf(0, 0.5f, 0, 1);
    const QuarnEngine::ParticleMinMaxGradient two = gradient("QuarnEngine.ParticleSystem/MainModule::GetStartColor");
    EXPECT_EQ(two.minColor.r, 0.25f);
    EXPECT_EQ(two.maxColor.g, 0.5f);
    EXPECT_EQ(two.maxGradient.Get(), nullptr);

    // Truncated cycles, the collision mask as an int, a vector getter.
    struct CycleCase
    {
        float cycles;
        int32_t expected;
    } cycles[] = {{2.9f, 2}, {-1.5f, -1}, {0.0f, 0}};
    for (const CycleCase& c : cycles)
    {
        m.uv.cycles = c.cycles;
        EXPECT_EQ(d::Call<int32_t (*)(d::MObj*)>("QuarnEngine.ParticleSystem/TextureSheetAnimationModule::GetCycleCount")(self),
                  c.expected);
    }
    m.collision.collidesWith.m_Bits = 0xFFFFFFF0u;
    EXPECT_EQ(d::Call<int32_t (*)(d::MObj*)>("QuarnEngine.ParticleSystem/CollisionModule::GetCollidesWith")(self),
              int32_t(0xFFFFFFF0u));
    m.shape.m_Scale = Vector3f(1, 2, 3);
    QuarnEngine::Vector3 scale{};
    d::Call<void (*)(d::MObj*, QuarnEngine::Vector3*)>("QuarnEngine.ParticleSystem/ShapeModule::INTERNAL_CALL_GetScale")(
        self, &scale);
    EXPECT_EQ(scale.y, 2.0f);
}

TEST_F(ParticleModuleViews, SubEmittersSimulationSpeedAndSkinnedRenderer)
{
    namespace d = particlemoduleviewtests;
    ::ParticleSystem* system = MakeSystem();
    ::ParticleSystem* a = MakeSystem();
    ::ParticleSystem* b = MakeSystem();
    ::ParticleSystem* c = MakeSystem();
    d::MObj* self = Wrap(system);
    auto count = d::Call<int32_t (*)(d::MObj*)>("QuarnEngine.ParticleSystem/SubEmittersModule::GetSubEmittersCount");
    auto birth = d::Call<d::MObj* (*)(d::MObj*, int32_t)>("QuarnEngine.ParticleSystem/SubEmittersModule::GetBirth");
    auto collision = d::Call<d::MObj* (*)(d::MObj*, int32_t)>("QuarnEngine.ParticleSystem/SubEmittersModule::GetCollision");
    auto death = d::Call<d::MObj* (*)(d::MObj*, int32_t)>("QuarnEngine.ParticleSystem/SubEmittersModule::GetDeath");
    dynamic_array<SubEmitterData>& list = system->GetModules().sub.subEmitters;
    auto entry = [](::ParticleSystem* s, int type) {
        SubEmitterData e;
        e.emitter.instanceID = s != nullptr ? s->GetInstanceID() : 0;
        e.type = type;
        return e;
    };
    list.clear();
    list.push_back(entry(nullptr, 0));
    EXPECT_EQ(count(self), 0) << "a single entry without an emitter counts none";
    list.push_back(entry(nullptr, 0));
    EXPECT_EQ(count(self), 2);
    list.clear();
    list.push_back(entry(nullptr, 0));
    list.push_back(entry(a, 0));
    list.push_back(entry(b, 1));
    list.push_back(entry(c, 0));
    EXPECT_EQ(birth(self, 0), Wrap(a));
    EXPECT_EQ(birth(self, 1), Wrap(c));
    EXPECT_EQ(collision(self, 0), Wrap(b));
    EXPECT_EQ(collision(self, 1), nullptr);
    EXPECT_EQ(death(self, 0), nullptr);
    EXPECT_EQ(birth(self, -1), nullptr);

    // The simulation speed is stored unclamped and marks the system, after the system's pending
    // work (the update job that reads the speed, and the render jobs) is complete.
    system->GetPlayback().proceduralInvalidated = false;
    d::g_RenderWaits = 0;
    GetParticleSystemHooks().waitForRenderJobs = &d::CountRenderWait;
    d::Call<void (*)(d::MObj*, float)>("QuarnEngine.ParticleSystem/MainModule::SetSimulationSpeed")(self, -1.0f);
    EXPECT_GE(d::g_RenderWaits, 1);
    EXPECT_EQ(system->GetSimulationSpeed(), -1.0f);
    EXPECT_TRUE(system->GetPlayback().proceduralInvalidated);
    // Getters do not wait.
    d::g_RenderWaits = 0;
    EXPECT_EQ(d::Call<float (*)(d::MObj*)>("QuarnEngine.ParticleSystem/MainModule::GetSimulationSpeed")(self), -1.0f);
    EXPECT_EQ(d::g_RenderWaits, 0);

    // The skinned renderer: the same one keeps the cached mesh key, another (or null) clears it.
    auto setSkinned = d::Call<void (*)(d::MObj*, d::MObj*)>("QuarnEngine.ParticleSystem/ShapeModule::SetSkinnedMeshRenderer");
    ShapeModule& shape = system->GetModules().shape;
    const int dummy = 0;
    shape.m_SkinnedMeshRenderer.instanceID = 0;
    shape.meshTablesSource = &dummy;
    system->GetPlayback().proceduralInvalidated = false;
    setSkinned(self, nullptr);
    EXPECT_EQ(shape.meshTablesSource, &dummy);
    EXPECT_TRUE(system->GetPlayback().proceduralInvalidated);
    shape.m_SkinnedMeshRenderer.instanceID = 1234;
    setSkinned(self, nullptr);
    EXPECT_EQ(shape.m_SkinnedMeshRenderer.instanceID, 0);
    EXPECT_EQ(shape.meshTablesSource, nullptr);
}

TEST_F(ParticleModuleViews, ParticleArraysCustomDataAndCurrentValues)
{
    namespace d = particlemoduleviewtests;
    ::ParticleSystem* system = MakeSystem();
    d::MObj* self = Wrap(system);
    // 25 records with remaining lifetimes above their start lifetimes.
    std::vector<ParticleRecord> records(25);
    for (size_t i = 0; i < records.size(); ++i)
    {
        records[i] = ParticleRecord{};
        records[i].startSize[0] = records[i].startSize[1] = records[i].startSize[2] = 1.0f;
        records[i].startLifetime = 2.0f;
        records[i].remainingLifetime = 3.0f; // above the start lifetime: lowered in place
        records[i].position[0] = float(i);
    }
    records[3].remainingLifetime = -1.0f;
    // Direct engine calls (the bindings pass the array's own storage).
    ::SetParticles(*system, records.data(), 25, 25);
    EXPECT_EQ(records[0].remainingLifetime, 2.0f);
    EXPECT_EQ(system->ParticleCount(), 24u) << "the record past its lifetime is removed";
    records[3].remainingLifetime = 1.0f;
    ::SetParticles(*system, records.data(), 10, -1);
    EXPECT_EQ(system->ParticleCount(), 10u);
    ::SetParticles(*system, records.data(), 10, 20);
    EXPECT_EQ(system->ParticleCount(), 10u);
    ::SetParticles(*system, records.data(), 10, 5);
    EXPECT_EQ(system->ParticleCount(), 5u);
    ::SetParticles(*system, nullptr, 0, 5);
    EXPECT_EQ(system->ParticleCount(), 0u) << "a null array leaves no particles";

    // Custom data through a List<Vector4>: bad arguments raise after the wait.
    auto setData = d::Call<void (*)(d::MObj*, d::MObj*, int32_t)>("QuarnEngine.ParticleSystem::SetCustomParticleDataInternal");
    auto getData = d::Call<int32_t (*)(d::MObj*, d::MObj*, int32_t)>("QuarnEngine.ParticleSystem::GetCustomParticleDataInternal");
    managed::Ref<managed::List<QuarnEngine::Vector4>> list = managed::New<managed::List<QuarnEngine::Vector4>>();
    const d::Raise null = d::Raised([&] { setData(self, nullptr, 0); });
    EXPECT_EQ(null.type, "NullReferenceException");
    EXPECT_EQ(null.message, "customData is null");
    const d::Raise range = d::Raised([&] { getData(self, list.Get(), 2); });
    EXPECT_EQ(range.type, "IndexOutOfRangeException");
    EXPECT_EQ(range.message, "streamIndex (2) is out of range (0-1)");
    const int32_t version = list->Version();
    EXPECT_EQ(getData(self, list.Get(), 0), 0);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_GT(list->Version(), version);
    ::SetParticles(*system, records.data(), 4, 4);
    list->Add(QuarnEngine::Vector4(1, 2, 3, 4));
    list->Add(QuarnEngine::Vector4(5, 6, 7, 8));
    setData(self, list.Get(), 1);
    // A stored size beyond the item array reads no further than the array.
    list->m_Size = 1000;
    setData(self, list.Get(), 1);
    list->m_Size = 2;
    managed::Ref<managed::List<QuarnEngine::Vector4>> out = managed::New<managed::List<QuarnEngine::Vector4>>();
    EXPECT_EQ(getData(self, out.Get(), 1), 4);
    EXPECT_EQ(out->Get(1).y, 6.0f);
    EXPECT_EQ(out->Get(3).x, 0.0f) << "particles beyond the list keep zeros";
    EXPECT_EQ(getData(self, out.Get(), 0), 4);
    EXPECT_EQ(out->Get(0).x, 0.0f) << "no data for stream 0: zeros";

    // Current size without size modules or 3D sizes: (x, x, x).
    ParticleRecord r{};
    r.startSize[0] = 2.0f, r.startSize[1] = 5.0f, r.startSize[2] = 7.0f;
    QuarnEngine::Vector3 size{};
    d::Call<void (*)(d::MObj*, const ParticleRecord*, QuarnEngine::Vector3*)>(
        "QuarnEngine.ParticleSystem/Particle::INTERNAL_CALL_GetCurrentSize3D")(self, &r, &size);
    EXPECT_EQ(size.x, 2.0f);
    EXPECT_EQ(size.y, 2.0f);
    EXPECT_EQ(size.z, 2.0f);
    r.startColor = ColorRGBA32(10, 20, 30, 40);
    QuarnEngine::Color32 color{};
    d::Call<void (*)(d::MObj*, const ParticleRecord*, QuarnEngine::Color32*)>(
        "QuarnEngine.ParticleSystem/Particle::INTERNAL_CALL_GetCurrentColor")(self, &r, &color);
    EXPECT_EQ(color.g, 20);
    EXPECT_EQ(color.a, 40);
}

TEST_F(ParticleModuleViews, EmitCountsAndParameters)
{
    namespace d = particlemoduleviewtests;
    ::ParticleSystem* system = MakeSystem();
    d::MObj* self = Wrap(system);
    system->GetModules().initial.maxNumParticles = 12;
    auto emit = d::Call<void (*)(d::MObj*, int32_t)>("QuarnEngine.ParticleSystem::INTERNAL_CALL_Emit");
    auto emitWith = d::Call<void (*)(d::MObj*, const void*, int32_t)>("QuarnEngine.ParticleSystem::Internal_Emit");
    emit(self, -3);
    EmitParamsRecord params{};
    emitWith(self, &params, 0);
    EXPECT_EQ(system->ParticleCount(), 0u);
    // A given lifetime: the particles have it all left.
    params.particle.startLifetime = 3.0f;
    params.particle.remainingLifetime = 1.0f;
    params.flags[kEmitStartLifetimeSet] = 1;
    params.particle.position[1] = 4.0f;
    params.flags[kEmitPositionSet] = 1;
    emitWith(self, &params, 5);
    ASSERT_EQ(system->ParticleCount(), 5u);
    const ParticleBuffer& b = system->GetParticles();
    EXPECT_NEAR(b.GetRemainingLifetime(0), 3.0f, 1e-5f);
    EXPECT_EQ(b.position[1][4], 4.0f);
    // Beyond the particle limit only what fits is emitted.
    emit(self, 100);
    EXPECT_EQ(system->ParticleCount(), 12u);
    // Without a lifetime and a main-module lifetime of 0: 0.00001.
    system->Clear();
    system->GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 0.0f);
    EmitParamsRecord plain{};
    emitWith(self, &plain, 1);
    ASSERT_EQ(system->ParticleCount(), 1u);
    EXPECT_NEAR(b.GetStartLifetime(0), 0.00001f, 1e-9f);
}
