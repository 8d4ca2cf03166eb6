// The halo manager's entries, the halo component's registration and the strip of visible halos.
#include <gtest/gtest.h>
#include <cmath>
#include "engine/lighting/Halo.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightingServices.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/lighting/LightingTestSupport.h"

namespace halotests
{
HaloCamera ViewAlongNegativeZ()
{
    HaloCamera camera;
    camera.worldToCamera.SetIdentity();
    return camera;
}

HaloEntry EntryAt(const Vector3f& view, float size, ColorRGBA32 color)
{
    HaloEntry e;
    e.viewPosition = view;
    e.worldPosition = view;
    e.size = size;
    e.color = halofields::PackBytes(color);
    return e;
}
} // namespace halotests

TEST(Halo, ManagerHandlesGrowFromTheLastEntryAndRemovalKeepsOrder)
{
    HaloManager manager;
    EXPECT_EQ(manager.AddHalo(), 1);
    EXPECT_EQ(manager.AddHalo(), 2);
    EXPECT_EQ(manager.AddHalo(), 3);
    manager.DeleteHalo(2);
    ASSERT_EQ(manager.GetEntries().size(), 2u);
    EXPECT_EQ(manager.GetEntries()[0].handle, 1);
    EXPECT_EQ(manager.GetEntries()[1].handle, 3);
    EXPECT_EQ(manager.AddHalo(), 4);
    manager.DeleteHalo(4);
    manager.DeleteHalo(3);
    EXPECT_EQ(manager.AddHalo(), 2) << "after the last entry goes its handle comes again";
    EXPECT_EQ(halofields::UnpackBytes(manager.GetEntries()[1].color).a, 255);
    EXPECT_EQ(manager.GetEntries()[1].size, 1.0f);
    manager.UpdateHalo(99, nullptr, 5, 5, 5.0f);
    EXPECT_EQ(manager.GetEntries()[1].size, 1.0f) << "an unknown handle changes nothing";
    manager.UpdateHalo(2, nullptr, 7, 1u << 3, 2.5f);
    EXPECT_EQ(manager.GetEntries()[1].size, 2.5f);
    EXPECT_EQ(manager.GetEntries()[1].layerMask, 1u << 3);
}

TEST(Halo, VerticesFormOneStripWithFadeNearTheCamera)
{
    namespace h = halotests;
    const HaloCamera camera = h::ViewAlongNegativeZ();
    HaloVertex v[kHaloVerticesPerHalo];
    FillHaloVertices(h::EntryAt(Vector3f(1, 2, -10), 2.0f, ColorRGBA32(200, 100, 50, 255)), camera, v);
    // C, C, L, C, BL, C, B, C, BR, C, R, C, TR, C, T, C, TL, C, L, C, C.
    const int centres[] = {0, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 20};
    for (int i : centres)
    {
        EXPECT_EQ(v[i].position.z, -10.0f + 0.666f) << i;
        EXPECT_EQ(v[i].u, 0.5f);
        EXPECT_EQ(v[i].v, 0.5f);
    }
    EXPECT_EQ(v[2].position.x, -1.0f); // L
    EXPECT_EQ(v[2].u, 0.0f);
    EXPECT_EQ(v[4].position.y, 0.0f); // BL
    EXPECT_EQ(v[12].position.x, 3.0f); // TR
    EXPECT_EQ(v[12].position.y, 4.0f);
    EXPECT_EQ(v[12].u, 1.0f);
    EXPECT_EQ(v[18].position.x, v[2].position.x) << "the ring closes on L";
    EXPECT_EQ(halofields::UnpackBytes(v[0].color).r, 200) << "twice its size away: full colour";

    // Between one and two sizes away the colour fades: z = -3 with size 2 gives
    // t = 382.5 - 255 + 0.5 = 128, n = 129.
    FillHaloVertices(h::EntryAt(Vector3f(0, 0, -3), 2.0f, ColorRGBA32(200, 100, 50, 255)), camera, v);
    const ColorRGBA32 faded = halofields::UnpackBytes(v[0].color);
    EXPECT_EQ(faded.r, (200 * 129) >> 8);
    EXPECT_EQ(faded.a, (255 * 129) >> 8);

    HaloCamera linear = camera;
    linear.linearColorSpace = true;
    FillHaloVertices(h::EntryAt(Vector3f(0, 0, -10), 1.0f, ColorRGBA32(188, 255, 0, 128)), linear, v);
    const ColorRGBA32 decoded = halofields::UnpackBytes(v[0].color);
    EXPECT_NEAR(decoded.r, 128, 1); // sRGB 188 is about half in linear
    EXPECT_EQ(decoded.g, 255);
    EXPECT_EQ(decoded.a, 128) << "alpha is not decoded";
}

TEST(Halo, StripLeavesOutHalosTooCloseBehindOrOnHiddenLayers)
{
    HaloManager manager;
    const int32_t near = manager.AddHalo();
    const int32_t visible = manager.AddHalo();
    const int32_t hidden = manager.AddHalo();
    const int32_t behind = manager.AddHalo();
    Transform* none = nullptr;
    manager.UpdateHalo(near, none, 0xFFFFFFFFu, 1, 2.0f);
    manager.UpdateHalo(visible, none, 0xFFFFFFFFu, 1, 2.0f);
    manager.UpdateHalo(hidden, none, 0xFFFFFFFFu, 1u << 5, 2.0f);
    manager.UpdateHalo(behind, none, 0xFFFFFFFFu, 1, 2.0f);
    // Entries without a transform keep their world positions; place them by hand.
    const_cast<HaloEntry&>(manager.GetEntries()[0]).worldPosition = Vector3f(0, 0, -1.5f);
    const_cast<HaloEntry&>(manager.GetEntries()[1]).worldPosition = Vector3f(0, 0, -8);
    const_cast<HaloEntry&>(manager.GetEntries()[2]).worldPosition = Vector3f(0, 0, -8);
    const_cast<HaloEntry&>(manager.GetEntries()[3]).worldPosition = Vector3f(0, 0, 5);
    HaloCamera camera = halotests::ViewAlongNegativeZ();
    camera.cullingMask = ~(1u << 5);
    dynamic_array<HaloVertex> strip(kMemTempAlloc);
    EXPECT_EQ(manager.BuildHaloStrip(camera, strip), 1);
    EXPECT_EQ(strip.size(), size_t(kHaloVerticesPerHalo));
    EXPECT_EQ(manager.GetEntries()[3].viewPosition.z, 5.0f) << "view positions are stored back";

    // Stereo cameras build the square in world space facing the camera.
    camera.stereo = true;
    camera.position = Vector3f(0, 0, 0);
    EXPECT_EQ(manager.BuildHaloStrip(camera, strip), 1);
    EXPECT_NEAR(strip[0].position.z, -8.0f - 0.666f, 1e-5f) << "the centre moves away from the camera";
    EXPECT_NEAR(std::fabs(strip[2].position.x), 2.0f, 1e-5f);
}

TEST(Halo, ComponentAndDrawingLightsRegisterWithTheManager)
{
    HaloManager* manager = GetHaloManager();
    ASSERT_NE(manager, nullptr);
    const size_t before = manager->GetEntries().size();
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    Halo* halo = static_cast<Halo*>(Object::Produce(&TypeStorage::Halo, 0, kMemBaseObject, kCreateObjectDefault));
    halo->Reset();
    EXPECT_EQ(halo->GetSize(), 5.0f);
    EXPECT_EQ(halo->GetColor().r, 128);
    go->AddComponentInternal(halo);
    go->SetLayer(4);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    ASSERT_NE(halo->GetHandle(), 0);
    ASSERT_EQ(manager->GetEntries().size(), before + 1);
    const HaloEntry& entry = manager->GetEntries().back();
    EXPECT_EQ(entry.transform, t);
    EXPECT_EQ(entry.size, 5.0f);
    EXPECT_EQ(entry.layerMask, 1u << 4);
    halo->SetSize(3.0f);
    EXPECT_EQ(manager->GetEntries().back().size, 3.0f);
    halo->SetEnabled(false);
    EXPECT_EQ(halo->GetHandle(), 0);
    EXPECT_EQ(manager->GetEntries().size(), before);
    DestroyObjectImmediate(go, true);

    // A light drawing a halo comes through the lighting services.
    const LightingServices& s = GetLightingServices();
    if (s.addHalo != nullptr)
    {
        Light* lamp = lightingtestsupport::MakeLight(kLightPoint, "Lamp");
        lamp->SetDrawHalo(true);
        EXPECT_EQ(manager->GetEntries().size(), before + 1);
        lightingtestsupport::DestroyLight(lamp);
        EXPECT_EQ(manager->GetEntries().size(), before);
    }
}
