// The lights' and render settings' internal calls driven through their registered names, as the
// managed wrappers and the Lua bindings call them, on the scripting tests' world.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <string>
#include "engine/graphics/textures/Texture.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightingModule.h"
#include "engine/lighting/LightingServices.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/lighting/bindings/LightBindings.h"
#include "engine/lighting/bindings/LightingClasses.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace lightbindingstests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

// Runs `body`; the managed exception's class name ("" when none was raised) and its message.
template <typename F>
std::string Raised(F&& body, std::string* message = nullptr)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        if (message != nullptr && thrown.exception->m_Message)
        {
            core::string s = ScriptingStringToCoreString(thrown.exception->m_Message.Get());
            *message = std::string(s.c_str(), s.size());
        }
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

class LightBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterLightingClasses();
            RegisterTextureClasses(); // the custom reflection's cubemap and its other textures
            behaviourtest::EnsureStarted();
            QuarnEngine::RegisterLightingScriptingClasses();
            SetScriptingClassForRuntimeType(TypeOf<::Light>()->GetRuntimeTypeIndex(), QuarnEngine::Light::StaticClass());
            RegisterLightingScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectImmediate(go, true);
        if (m_Settings != nullptr)
        {
            SetManagerPtr(kRenderSettingsSlot, nullptr);
            DestroyObjectImmediate(m_Settings, true);
        }
        behaviourtest::Logged().clear();
    }
    ::Light* MakeLight(int type)
    {
        GameObject* go = CreateGameObjectWithComponents("Light", "Transform", nullptr);
        ::Light* light = static_cast<::Light*>(Object::Produce(&TypeStorage::Light, 0, kMemBaseObject, kCreateObjectDefault));
        light->Reset();
        go->AddComponentInternal(light);
        light->SetType(type);
        go->Activate();
        m_Objects.push_back(go);
        return light;
    }
    static MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }

    behaviourtest::World m_World;
    std::vector<GameObject*> m_Objects;
    RenderSettings* m_Settings = nullptr;
};
} // namespace lightbindingstests

using lightbindingstests::LightBindingsTest;

TEST_F(LightBindingsTest, PropertiesAndArgumentChecks)
{
    namespace d = lightbindingstests;
    ::Light* light = MakeLight(kLightSpot);
    d::MObj* wrapper = Wrap(light);
    ASSERT_NE(wrapper, nullptr);
    d::Call<void (*)(d::MObj*, float)>("QuarnEngine.Light::set_range")(wrapper, -5.0f);
    EXPECT_EQ(d::Call<float (*)(d::MObj*)>("QuarnEngine.Light::get_range")(wrapper), 0.0f);
    QuarnEngine::Color c{0.25f, 0.5f, 0.75f, 1.0f};
    d::Call<void (*)(d::MObj*, const QuarnEngine::Color*)>("QuarnEngine.Light::INTERNAL_set_color")(wrapper, &c);
    EXPECT_EQ(light->GetColor(), ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));

    std::string message;
    auto setShadows = d::Call<void (*)(d::MObj*, int32_t)>("QuarnEngine.Light::set_shadows");
    EXPECT_EQ(d::Raised([&] { setShadows(wrapper, 3); }, &message), "ArgumentException");
    EXPECT_EQ(message, "Invalid value for shadows");
    EXPECT_EQ(d::Raised([&] { setShadows(wrapper, -1); }), "ArgumentException");
    setShadows(wrapper, 2);
    EXPECT_EQ(light->GetShadows(), 2);
    auto setResolution = d::Call<void (*)(d::MObj*, int32_t)>("QuarnEngine.Light::set_shadowResolution");
    setResolution(wrapper, -1);
    EXPECT_EQ(light->GetShadowResolution(), -1);
    for (int32_t bad : {-2, 4})
    {
        EXPECT_EQ(d::Raised([&] { setResolution(wrapper, bad); }, &message), "ArgumentException");
        EXPECT_EQ(message, "Invalid value for shadowResolution");
    }
    auto setRenderMode = d::Call<void (*)(d::MObj*, int32_t)>("QuarnEngine.Light::set_renderMode");
    EXPECT_EQ(d::Raised([&] { setRenderMode(wrapper, 3); }, &message), "ArgumentException");
    EXPECT_EQ(message, "Invalid value for renderMode");

    // Shadow strength is clamped with a warning carrying the value as passed.
    auto setStrength = d::Call<void (*)(d::MObj*, float)>("QuarnEngine.Light::set_shadowStrength");
    setStrength(wrapper, 1.5f);
    EXPECT_EQ(light->GetShadowStrength(), 1.0f);
    EXPECT_TRUE(behaviourtest::LogContains("Shadow strength 1.500000 was clamped to 0..1 range."));
    behaviourtest::Logged().clear();
    setStrength(wrapper, std::nanf(""));
    EXPECT_EQ(light->GetShadowStrength(), 1.0f);
    EXPECT_EQ(behaviourtest::Logged().size(), 1u);
    behaviourtest::Logged().clear();
    setStrength(wrapper, 0.5f);
    EXPECT_TRUE(behaviourtest::Logged().empty());

    // A buffer without native data is a null reference.
    auto add = d::Call<void (*)(d::MObj*, int32_t, d::MObj*, int32_t)>("QuarnEngine.Light::AddCommandBuffer");
    EXPECT_EQ(d::Raised([&] { add(wrapper, 0, nullptr, 0); }, &message), "NullReferenceException");
    EXPECT_EQ(message, "GetRef");

    // A destroyed light raises before any native work.
    DestroyObjectImmediate(m_Objects.back(), true);
    m_Objects.pop_back();
    EXPECT_EQ(d::Raised([&] { setShadows(wrapper, 1); }), "NullReferenceException");
}

TEST_F(LightBindingsTest, GetLightsByTypeAndLayerInEnableOrder)
{
    namespace d = lightbindingstests;
    ::Light* a = MakeLight(kLightDirectional);
    MakeLight(kLightPoint);
    ::Light* b = MakeLight(kLightDirectional);
    ::Light* c = MakeLight(kLightDirectional);
    c->SetCullingMask(2u);
    managed::Array* lights = d::Call<managed::Array* (*)(int32_t, int32_t)>("QuarnEngine.Light::GetLights")(1, 0);
    ASSERT_NE(lights, nullptr);
    ASSERT_EQ(lights->GetLength(), 2u);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(lights->GetRef(0)), a);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(lights->GetRef(1)), b);
}

TEST_F(LightBindingsTest, RenderSettingsCallsActOnTheActiveScenesSettings)
{
    namespace d = lightbindingstests;
    auto getFog = d::Call<bool (*)()>("QuarnEngine.RenderSettings::get_fog");
    auto setFog = d::Call<void (*)(bool)>("QuarnEngine.RenderSettings::set_fog");
    // Without settings: defaults, writes dropped.
    setFog(true);
    EXPECT_FALSE(getFog());
    m_Settings = static_cast<RenderSettings*>(Object::Produce(&TypeStorage::RenderSettings, 0, kMemBaseObject, kCreateObjectDefault));
    m_Settings->Reset();
    SetManagerPtr(kRenderSettingsSlot, m_Settings);
    setFog(true);
    EXPECT_TRUE(m_Settings->GetUseFog());
    d::Call<void (*)(int32_t)>("QuarnEngine.RenderSettings::set_fogMode")(1);
    EXPECT_EQ(m_Settings->GetFogMode(), 1);
    QuarnEngine::Color c{0.1f, 0.2f, 0.3f, 1.0f};
    d::Call<void (*)(const QuarnEngine::Color*)>("QuarnEngine.RenderSettings::INTERNAL_set_ambientLight")(&c);
    EXPECT_EQ(m_Settings->GetAmbientSkyColor(), ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f));
    QuarnEngine::Color out{};
    d::Call<void (*)(QuarnEngine::Color*)>("QuarnEngine.RenderSettings::INTERNAL_get_ambientSkyColor")(&out);
    EXPECT_EQ(out.g, 0.2f);
    // The probe getter answers the stored probe, not the rendering one.
    SphericalHarmonicsL2 probe;
    probe.Clear();
    probe.sh[3] = 0.5f;
    d::Call<void (*)(const SphericalHarmonicsL2*)>("QuarnEngine.RenderSettings::INTERNAL_set_ambientProbe")(&probe);
    SphericalHarmonicsL2 read;
    d::Call<void (*)(SphericalHarmonicsL2*)>("QuarnEngine.RenderSettings::INTERNAL_get_ambientProbe")(&read);
    EXPECT_EQ(read.sh[3], 0.5f);
    EXPECT_NE(m_Settings->GetRenderingAmbientProbe().sh[3], 0.5f);
    d::Call<void (*)(int32_t)>("QuarnEngine.RenderSettings::set_defaultReflectionResolution")(23);
    EXPECT_EQ(m_Settings->GetDefaultReflectionResolution(), 16);
    // The sun: the main directional light when none is set.
    EXPECT_EQ(d::Call<d::MObj* (*)()>("QuarnEngine.RenderSettings::get_sun")(), nullptr);
    ::Light* sun = MakeLight(kLightDirectional);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(d::Call<d::MObj* (*)()>("QuarnEngine.RenderSettings::get_sun")()), sun);
}

TEST_F(LightBindingsTest, CommandBufferEventsOutsideTheLightEventsAreRefused)
{
    namespace d = lightbindingstests;
    ::Light* light = MakeLight(kLightPoint);
    d::MObj* wrapper = Wrap(light);
    auto add = d::Call<void (*)(d::MObj*, int32_t, d::MObj*, int32_t)>("QuarnEngine.Light::AddCommandBuffer");
    auto remove = d::Call<void (*)(d::MObj*, int32_t, d::MObj*)>("QuarnEngine.Light::RemoveCommandBuffer");
    auto removeAll = d::Call<void (*)(d::MObj*, int32_t)>("QuarnEngine.Light::RemoveCommandBuffers");
    auto get = d::Call<managed::Array* (*)(d::MObj*, int32_t)>("QuarnEngine.Light::GetCommandBuffers");
    for (int32_t event : {-1, int32_t(kLightEventCount), 1000, INT32_MIN})
    {
        std::string message;
        // The event is checked before the buffer, so even a missing buffer reports the event.
        EXPECT_EQ(d::Raised([&] { add(wrapper, event, nullptr, 0); }, &message), "ArgumentException") << event;
        EXPECT_NE(message.find("light event"), std::string::npos) << message;
        EXPECT_EQ(d::Raised([&] { remove(wrapper, event, nullptr); }), "ArgumentException") << event;
        EXPECT_EQ(d::Raised([&] { removeAll(wrapper, event); }), "ArgumentException") << event;
        EXPECT_EQ(d::Raised([&] { get(wrapper, event); }), "ArgumentException") << event;
    }
    EXPECT_EQ(d::Call<int32_t (*)(d::MObj*)>("QuarnEngine.Light::get_commandBufferCount")(wrapper), 0);
    // The last valid event still reaches the light: an empty list, no error.
    managed::Array* buffers = get(wrapper, int32_t(kLightEventCount) - 1);
    ASSERT_NE(buffers, nullptr);
    EXPECT_EQ(buffers->GetLength(), 0u);
    EXPECT_EQ(d::Raised([&] { removeAll(wrapper, 0); }), "");
}

TEST_F(LightBindingsTest, GetLightsReducesTheLayerToItsBit)
{
    namespace d = lightbindingstests;
    ::Light* high = MakeLight(kLightDirectional);
    high->SetCullingMask(1u << 31);
    ::Light* low = MakeLight(kLightDirectional);
    low->SetCullingMask(1u << 1);
    auto getLights = d::Call<managed::Array* (*)(int32_t, int32_t)>("QuarnEngine.Light::GetLights");
    struct Case
    {
        int32_t layer;
        ::Light* only;
    } cases[] = {{31, high}, {-1, high}, {63, high}, {1, low}, {33, low}, {-31, low}};
    for (const Case& c : cases)
    {
        managed::Array* lights = getLights(kLightDirectional, c.layer);
        ASSERT_NE(lights, nullptr);
        ASSERT_EQ(lights->GetLength(), 1u) << c.layer;
        EXPECT_EQ(ScriptingObjectGetCachedPtr(lights->GetRef(0)), c.only) << c.layer;
    }
    EXPECT_EQ(getLights(kLightDirectional, 5)->GetLength(), 0u);
}

TEST_F(LightBindingsTest, IntensityTypeAndLightmappedSettersStoreInTheLightsRecord)
{
    namespace d = lightbindingstests;
    ::Light* light = MakeLight(kLightPoint);
    d::MObj* wrapper = Wrap(light);
    auto setIntensity = d::Call<void (*)(d::MObj*, float)>("QuarnEngine.Light::set_intensity");
    auto getIntensity = d::Call<float (*)(d::MObj*)>("QuarnEngine.Light::get_intensity");
    const float cases[][2] = {{0.25f, 0.25f}, {-2.0f, 0.0f}, {3.0f, 3.0f}};
    for (const auto& c : cases)
    {
        setIntensity(wrapper, c[0]);
        EXPECT_EQ(light->GetLightData().m_Intensity, c[1]) << c[0];
        EXPECT_EQ(getIntensity(wrapper), c[1]);
    }
    d::Call<void (*)(d::MObj*, int32_t)>("QuarnEngine.Light::set_type")(wrapper, kLightArea);
    EXPECT_EQ(light->GetLightData().m_Lightmapping, 2);
    d::Call<void (*)(d::MObj*, bool)>("QuarnEngine.Light::set_alreadyLightmapped")(wrapper, true);
    EXPECT_TRUE(d::Call<bool (*)(d::MObj*)>("QuarnEngine.Light::get_isBaked")(wrapper));
    EXPECT_EQ(light->GetLightData().m_BakingOutput.lightmappingMask, 0x20002);
    EXPECT_EQ(light->GetLightData().m_BakingOutput.probeOcclusionLightIndex, -1);
    EXPECT_EQ(light->GetLightData().m_BakingOutput.occlusionMaskChannel, -1);
}

// Every light type a script can name, and numbers outside them: the stored type is always one
// of the four (as a loaded record's), and the light list by type finds the light under it.
TEST_F(LightBindingsTest, TypesOutsideTheFourAreClampedAndListedUnderTheClampedType)
{
    namespace d = lightbindingstests;
    ::Light* light = MakeLight(kLightPoint);
    d::MObj* wrapper = Wrap(light);
    auto setType = d::Call<void (*)(d::MObj*, int32_t)>("QuarnEngine.Light::set_type");
    auto getType = d::Call<int32_t (*)(d::MObj*)>("QuarnEngine.Light::get_type");
    auto getLights = d::Call<managed::Array* (*)(int32_t, int32_t)>("QuarnEngine.Light::GetLights");
    const int32_t rows[][2] = {{kLightSpot, kLightSpot}, {kLightDirectional, kLightDirectional}, {kLightPoint, kLightPoint},
                               {kLightArea, kLightArea},  {-1, kLightSpot},                       {INT32_MIN, kLightSpot},
                               {4, kLightArea},           {7, kLightArea},                        {INT32_MAX, kLightArea}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row[0]);
        setType(wrapper, row[0]);
        EXPECT_EQ(getType(wrapper), row[1]);
        EXPECT_EQ(light->GetLightData().m_Type, row[1]);
        for (int32_t type = -1; type <= 4; ++type)
        {
            managed::Array* listed = getLights(type, 0);
            ASSERT_NE(listed, nullptr);
            EXPECT_EQ(listed->GetLength(), type == row[1] ? 1u : 0u) << "listed under " << type;
        }
    }
}

// The GI's progress as scripts read it: settled with no updates where no GI manager fills the
// lighting services (nothing to wait for), else what the manager answers.
TEST_F(LightBindingsTest, RealtimeGIProgressIsTheManagersOrSettledWithoutOne)
{
    namespace d = lightbindingstests;
    auto settled = d::Call<bool (*)()>("QuarnEngine.RealtimeGI::get_settled");
    auto updates = d::Call<int64_t (*)()>("QuarnEngine.RealtimeGI::get_solverUpdates");
    LightingServices& services = GetLightingServices();
    const LightingServices saved = services;
    services.isGISettled = nullptr;
    services.getGISolverUpdates = nullptr;
    EXPECT_TRUE(settled());
    EXPECT_EQ(updates(), 0);
    static bool s_Settled = false;
    services.isGISettled = [] { return s_Settled; };
    services.getGISolverUpdates = []() -> uint64_t { return 41; };
    EXPECT_FALSE(settled());
    s_Settled = true;
    EXPECT_TRUE(settled());
    EXPECT_EQ(updates(), 41);
    services = saved;
}

// The custom reflection is a cubemap: a texture of another kind (or another object) is refused
// naming the class it takes, where it was dropped to none with no error; a cubemap is kept and
// read back, and none clears it.
TEST_F(LightBindingsTest, TheCustomReflectionTakesACubemapOnly)
{
    namespace d = lightbindingstests;
    for (const Type* t : {&TypeStorage::Texture2D, &TypeStorage::Cubemap})
        SetScriptingClassForRuntimeType(t->GetRuntimeTypeIndex(), QuarnEngine::Texture2D::StaticClass());
    m_Settings = static_cast<RenderSettings*>(Object::Produce(&TypeStorage::RenderSettings, 0, kMemBaseObject, kCreateObjectDefault));
    m_Settings->Reset();
    SetManagerPtr(kRenderSettingsSlot, m_Settings);
    auto get = d::Call<d::MObj* (*)()>("QuarnEngine.RenderSettings::get_customReflection");
    auto set = d::Call<void (*)(d::MObj*)>("QuarnEngine.RenderSettings::set_customReflection");
    Object* flat = Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault);
    Object* cube = Object::Produce(&TypeStorage::Cubemap, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(Wrap(flat), nullptr);
    ASSERT_NE(Wrap(cube), nullptr);
    set(Wrap(cube));
    EXPECT_EQ(ScriptingObjectGetCachedPtr(get()), cube);
    struct Wrong
    {
        d::MObj* object;
        const char* given;
    };
    for (const Wrong& wrong : {Wrong{Wrap(flat), "Texture2D"}, Wrong{Wrap(MakeLight(kLightPoint)), "Light"}})
    {
        SCOPED_TRACE(wrong.given);
        std::string message;
        EXPECT_EQ(d::Raised([&] { set(wrong.object); }, &message), "ArgumentException");
        EXPECT_EQ(message, std::string("Cubemap expected, got ") + wrong.given);
        EXPECT_EQ(ScriptingObjectGetCachedPtr(get()), cube) << "the refused object replaced nothing";
    }
    set(nullptr);
    EXPECT_EQ(get(), nullptr);
    SetManagerPtr(kRenderSettingsSlot, nullptr);
    DestroyObjectImmediate(m_Settings, true);
    m_Settings = nullptr;
    DestroyObjectImmediate(flat, true);
    DestroyObjectImmediate(cube, true);
}
