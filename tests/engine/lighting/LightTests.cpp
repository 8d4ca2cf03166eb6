#include <gtest/gtest.h>
#include <cmath>
#include <map>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightAnimationBindings.h"
#include "engine/lighting/LightManager.h"
#include "engine/lighting/LightingServices.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/GenericPropertyBinding.h"
#include "tests/engine/lighting/LightingTestSupport.h"

namespace lighttests
{
namespace support = lightingtestsupport;

// Counted stand-ins for command buffers and a recording halo manager.
std::map<void*, int>& BufferCounts()
{
    static std::map<void*, int> counts;
    return counts;
}
struct HaloEntry
{
    ColorRGBA32 color;
    uint32_t layerBit = 0;
    float size = 0.0f;
    bool live = false;
};
std::map<uint32_t, HaloEntry>& Halos()
{
    static std::map<uint32_t, HaloEntry> halos;
    return halos;
}
uint32_t g_NextHalo = 1;

class LightTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LightingServices& s = GetLightingServices();
        s.retainCommandBuffer = [](void* b) { ++BufferCounts()[b]; };
        s.releaseCommandBuffer = [](void* b) { --BufferCounts()[b]; };
        s.addHalo = [] {
            Halos()[g_NextHalo].live = true;
            return g_NextHalo++;
        };
        s.updateHalo = [](uint32_t h, Transform*, ColorRGBA32 c, uint32_t layer, Light*, float size) {
            HaloEntry& e = Halos()[h];
            e.color = c;
            e.layerBit = layer;
            e.size = size;
        };
        s.removeHalo = [](uint32_t h) { Halos()[h].live = false; };
    }
    void TearDown() override
    {
        for (Light* l : m_Lights)
            support::DestroyLight(l);
        for (Object* o : m_Objects)
            DestroyObjectImmediate(o, true);
        support::ClearRenderSettings();
        support::ClearProjectSettings();
        GetLightingServices() = LightingServices();
        BufferCounts().clear();
        Halos().clear();
    }
    Light* Make(int type, bool active = true)
    {
        Light* l = support::MakeLight(type, "Light", active);
        m_Lights.push_back(l);
        return l;
    }
    Texture2D* MakeTexture(const Type* type, int w, int h)
    {
        Texture2D* t = static_cast<Texture2D*>(Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        t->InitTexture(w, h, 4, 0, 1, 1, 0);
        m_Objects.push_back(t);
        return t;
    }
    std::vector<Light*> m_Lights;
    std::vector<Object*> m_Objects;
};
} // namespace lighttests

using lighttests::LightTest;

TEST_F(LightTest, SettersStoreTheirValuesAndRefresh)
{
    Light* light = Make(kLightSpot);
    light->SetRange(-5.0f);
    EXPECT_EQ(light->GetRange(), 0.0f);
    light->SetRange(std::nanf(""));
    EXPECT_EQ(light->GetRange(), 0.0f);
    light->SetIntensity(-1.0f);
    EXPECT_EQ(light->GetIntensity(), 0.0f);
    light->SetIntensity(1.0f);
    light->SetRange(20.0f);
    EXPECT_FLOAT_EQ(light->GetLightData().renderParams.attenuation, 25.0f / 400.0f);
    light->SetSpotAngle(500.0f);
    EXPECT_EQ(light->GetSpotAngle(), 179.0f);

    light->SetType(kLightArea);
    EXPECT_EQ(light->GetLightmapping(), 2);
    light->CheckConsistency();
    EXPECT_EQ(light->GetLightmapping(), 2);
    EXPECT_NEAR(light->GetRange(), light->GetLightData().areaRange, 1e-6f);

    // Stores without a refresh: the linear colour catches up at the next refresh.
    lightingtestsupport::UseGraphicsSettings(true);
    light->SetType(kLightPoint);
    light->SetUseColorTemperature(true);
    const ColorRGBAf before = light->GetLightData().finalColor;
    light->SetColorTemperature(1000.0f);
    EXPECT_EQ(light->GetLightData().finalColor, before);
    light->SetIntensity(light->GetIntensity());
    EXPECT_NE(light->GetLightData().finalColor, before);

    light->SetAlreadyLightmapped(true);
    EXPECT_TRUE(light->IsBaked());
    EXPECT_EQ(light->GetLightData().m_BakingOutput.lightmappingMask, 0x20002);
    light->SetAlreadyLightmapped(false);
    EXPECT_FALSE(light->IsBaked());
}

TEST_F(LightTest, CookiesAreValidatedByLightType)
{
    Light* spot = Make(kLightSpot);
    Texture2D* wide = MakeTexture(&TypeStorage::Texture2D, 256, 128);
    std::vector<std::string> log = lightingtestsupport::CaptureLogOf([&] { spot->SetCookie(wide); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Spotlight cookies must be square (width and height must be equal)");
    EXPECT_EQ(spot->GetCookie(), nullptr);

    Texture2D* square = MakeTexture(&TypeStorage::Texture2D, 64, 64);
    spot->SetCookie(square);
    EXPECT_EQ(spot->GetCookie(), square);
    EXPECT_EQ(spot->GetLightData().hasCookie, 1);
    EXPECT_EQ(spot->GetLightData().cookieInfo.width, 64);

    // The same cookie again leaves a shared record untouched.
    const SharedLightData* held = spot->AcquireLightData();
    spot->SetCookie(square);
    EXPECT_EQ(held, &spot->GetLightData());
    held->Release();

    Light* point = Make(kLightPoint);
    log = lightingtestsupport::CaptureLogOf([&] { point->SetCookie(square); });
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(point->GetCookie(), nullptr);
    Texture2D* cube = MakeTexture(&TypeStorage::Cubemap, 32, 32);
    point->SetCookie(cube);
    EXPECT_EQ(point->GetCookie(), cube);

    Light* directional = Make(kLightDirectional);
    log = lightingtestsupport::CaptureLogOf([&] { directional->SetCookie(cube); });
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(directional->GetCookie(), nullptr);
}

TEST_F(LightTest, CommandBuffersAreCountedPerEntry)
{
    Light* light = Make(kLightPoint);
    int a = 0, b = 0;
    std::vector<std::string> log =
        lightingtestsupport::CaptureLogOf([&] { light->AddCommandBuffer(0, nullptr, 0); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "null CommandBuffer passed to Light.AddCommandBuffer");
    light->AddCommandBuffer(1, &a, 3);
    light->AddCommandBuffer(1, &a, 4);
    light->AddCommandBuffer(2, &b, 0);
    EXPECT_EQ(light->GetCommandBufferCount(), 3);
    EXPECT_EQ(lighttests::BufferCounts()[&a], 2);

    // A record shared with a job keeps its buffers while the light removes them.
    const SharedLightData* held = light->AcquireLightData();
    EXPECT_EQ(lighttests::BufferCounts()[&a], 2);
    light->RemoveCommandBuffer(1, &a);
    EXPECT_EQ(light->GetCommandBufferCount(), 1);
    EXPECT_EQ(held->renderEvents.GetTotalCount(), 3);
    EXPECT_EQ(lighttests::BufferCounts()[&a], 2); // the copy's two references dropped, the job's remain
    held->Release();
    EXPECT_EQ(lighttests::BufferCounts()[&a], 0);
    EXPECT_EQ(lighttests::BufferCounts()[&b], 1);
    light->RemoveAllCommandBuffers();
    EXPECT_EQ(lighttests::BufferCounts()[&b], 0);
    EXPECT_EQ(light->GetCommandBufferCount(), 0);
}

// The directional lights of a layer as the terrain's trees take them: listed directional lights
// whose mask holds the layer, in list order, at most the count asked for, with their final colours
// and forward axes.
TEST_F(LightTest, DirectionalLightsOfALayerForTheTrees)
{
    auto answer = GetCameraRenderingHooks().directionalLightsForLayer;
    ASSERT_NE(answer, nullptr) << "filled with the forward lighting hooks";
    ASSERT_EQ(GetLightManager()->GetLights(kLightDirectional, 3).size(), 0u) << "no lights left by other tests";
    std::vector<Light*> lights;
    for (int i = 0; i < 5; ++i)
    {
        Light* l = Make(kLightDirectional);
        l->SetColor(ColorRGBAf(0.1f * float(i + 1), 0.0f, 0.0f, 1.0f));
        l->GetGameObject().QueryComponent<Transform>()->SetRotation(
            Quaternionf(0.0f, std::sin(0.1f * float(i)), 0.0f, std::cos(0.1f * float(i))));
        lights.push_back(l);
    }
    Make(kLightPoint);
    lights[1]->SetCullingMask(~(1u << 3)); // not on layer 3
    ColorRGBAf colors[8];
    Vector3f directions[8];
    const int32_t n = answer(3, colors, directions, 4);
    ASSERT_EQ(n, 4);
    const int expected[4] = {0, 2, 3, 4};
    for (int k = 0; k < 4; ++k)
    {
        const SharedLightData& data = lights[size_t(expected[k])]->GetLightData();
        EXPECT_EQ(colors[k].r, data.renderParams.color.r) << k;
        EXPECT_GT(colors[k].r, 0.0f) << k;
        EXPECT_EQ(directions[k], data.localToWorld.GetAxisZ()) << k;
    }
    EXPECT_NE(directions[0], directions[3]) << "each light's own axis";
    EXPECT_EQ(answer(3, colors, directions, 0), 0);
    EXPECT_EQ(answer(3, colors, directions, 8), 4) << "four on layer 3";
}

TEST_F(LightTest, LightListOrderTypesAndLayers)
{
    LightManager* manager = GetLightManager();
    ASSERT_NE(manager, nullptr);
    const int before = manager->GetCount();
    Light* d1 = Make(kLightDirectional);
    Light* p = Make(kLightPoint);
    Light* d2 = Make(kLightDirectional);
    Light* hidden = Make(kLightDirectional, false);
    EXPECT_EQ(manager->GetCount(), before + 3);
    d1->SetCullingMask(1u);
    d2->SetCullingMask(1u << 31);
    dynamic_array<Light*> all = manager->GetLights(kLightDirectional, 0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], d1);
    dynamic_array<Light*> top = manager->GetLights(kLightDirectional, 31);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0], d2);
    d1->SetCullingMask(0xFFFFFFFFu);
    d2->SetCullingMask(0xFFFFFFFFu);
    all = manager->GetLights(kLightDirectional, 33); // layer 33 is layer 1
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], d1); // enable order
    EXPECT_EQ(all[1], d2);
    EXPECT_EQ(manager->GetLights(kLightPoint, 0).size(), 1u);
    EXPECT_FALSE(hidden->m_Listed);

    // Re-enabling moves a light to the newest end.
    d1->SetEnabled(false);
    EXPECT_FALSE(d1->m_Listed);
    d1->SetEnabled(true);
    all = manager->GetLights(kLightDirectional, 0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], d2);

    // The brightest directional light is the main one; shadows weigh 16 times.
    d1->SetIntensity(2.0f);
    EXPECT_EQ(manager->FindMainDirectionalLight(false), d1);
    d2->SetShadows(1);
    EXPECT_EQ(manager->FindMainDirectionalLight(false), d2);
    d2->SetRenderMode(2);
    EXPECT_EQ(manager->FindMainDirectionalLight(false), d1);
    d1->SetAlreadyLightmapped(true);
    EXPECT_EQ(manager->FindMainDirectionalLight(false), d1);
    EXPECT_EQ(manager->FindMainDirectionalLight(true), nullptr);
    (void)p;
}

TEST_F(LightTest, AMovedLightSyncsOnceWhenAsked)
{
    Light* light = Make(kLightPoint);
    Light* other = Make(kLightSpot);
    LightManager* manager = GetLightManager();
    manager->SyncChangedLights();
    lightingtestsupport::MoveLight(light, Vector3f(1, 2, 3));
    lightingtestsupport::MoveLight(other, Vector3f(4, 5, 6));
    // Nothing changes until a consumer asks.
    EXPECT_EQ(light->GetLightData().localToWorld.GetPosition().x, 0.0f);
    manager->EnsureSynced(*light);
    EXPECT_EQ(light->GetLightData().localToWorld.GetPosition().x, 1.0f);
    EXPECT_EQ(light->GetLightData().renderParams.positionOrDirection.y, 2.0f);
    // Every light moved since the last sync came along.
    EXPECT_EQ(other->GetLightData().renderParams.positionOrDirection.z, 6.0f);
    EXPECT_EQ(other->GetLightData().worldToLocal.GetPosition().z, -6.0f);
    // A second ask with no move does nothing: a held record is not copied.
    const SharedLightData* held = light->AcquireLightData();
    manager->EnsureSynced(*light);
    EXPECT_EQ(held, &light->GetLightData());
    held->Release();
}

TEST_F(LightTest, HaloFollowsSettingsAndStrength)
{
    RenderSettings& settings = lightingtestsupport::UseRenderSettings();
    lightingtestsupport::UseColorSpace(0);
    Light* light = Make(kLightPoint);
    light->SetColor(ColorRGBAf(1, 0, 0, 1));
    light->SetRange(4.0f);
    EXPECT_EQ(light->GetHaloHandle(), 0u);
    light->SetDrawHalo(true);
    const uint32_t handle = light->GetHaloHandle();
    ASSERT_NE(handle, 0u);
    const lighttests::HaloEntry& e = lighttests::Halos()[handle];
    EXPECT_TRUE(e.live);
    EXPECT_FLOAT_EQ(e.size, 0.5f * 4.0f);
    EXPECT_EQ(e.layerBit, 1u);
    EXPECT_EQ(e.color.g, 0);
    const uint8_t red = e.color.r;
    EXPECT_GT(red, 0);
    settings.SetHaloStrength(1.0f);
    EXPECT_FLOAT_EQ(lighttests::Halos()[handle].size, 4.0f);
    EXPECT_GT(lighttests::Halos()[handle].color.r, red);
    light->SetEnabled(false);
    EXPECT_EQ(light->GetHaloHandle(), 0u);
    EXPECT_FALSE(lighttests::Halos()[handle].live);
}

TEST_F(LightTest, AnimatedProperties)
{
    GenericPropertyBinding* binding = GetLightAnimationBinding();
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->GetCount(), 14u);
    Light* light = Make(kLightPoint);
    light->SetColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    auto bind = [&](const char* name, BoundCurve& bound) {
        GenericBinding generic;
        ASSERT_TRUE(binding->GenerateBinding(core::string(name), false, generic));
        bound.targetObject = light;
        ASSERT_NE(binding->GetBindingType(light, generic, bound.boundIndex), nullptr);
    };
    BoundCurve green;
    bind("m_Color.g", green);
    binding->SetFloatValue(green, 0.9f);
    EXPECT_EQ(light->GetColor(), ColorRGBAf(0.1f, 0.9f, 0.3f, 0.4f));
    EXPECT_FLOAT_EQ(binding->GetFloatValue(green), 0.9f);

    BoundCurve halo;
    bind("m_DrawHalo", halo);
    binding->SetFloatValue(halo, 0.0005f);
    EXPECT_FALSE(light->GetDrawHalo());
    binding->SetFloatValue(halo, 0.002f);
    EXPECT_TRUE(light->GetDrawHalo());
    EXPECT_EQ(binding->GetFloatValue(halo), 1.0f);

    BoundCurve strength;
    bind("m_Shadows.m_Strength", strength);
    binding->SetFloatValue(strength, 3.0f); // no clamp
    EXPECT_EQ(light->GetShadowStrength(), 3.0f);

    BoundCurve temperature;
    bind("m_ColorTemperature", temperature);
    EXPECT_EQ(binding->GetFloatValue(temperature), 1.0f);
    binding->SetFloatValue(temperature, 0.0f);
    EXPECT_EQ(light->GetColorTemperature(), 0.0f);
}
