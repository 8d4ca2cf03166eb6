// Frustum planes, sorting layer values, probe clearing, gizmos and the device- and player-kept
// quality values, through their registered internal-call names.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/SphericalHarmonicsL2.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/GfxDeviceNull.h"
#include "engine/object/TagManager.h"
#include "engine/object/GameManager.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Plane.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace renderingutilitybindingstests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    const void* f = managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>());
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<F>(const_cast<void*>(f));
}

template <typename F>
std::string Raised(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

// A managed array of n planes, each filled with a marker so untouched storage shows.
managed::Ref<managed::Array> PlaneArray(uint64_t n)
{
    managed::Ref<managed::Array> array = managed::Array::New(managed::ClassOf<QuarnEngine::Plane>(), n);
    for (uint64_t i = 0; i < n; ++i)
        array->Data<Plane>()[i] = Plane(Vector3f(7.0f, 7.0f, 7.0f), 7.0f);
    return array;
}

GfxDevice* NullFactory(int32_t)
{
    return QUARN_NEW(GfxDeviceNull, kMemGfxDevice)();
}
int32_t SelectES3()
{
    return 3;
}

class RenderingUtilityBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            behaviourtest::EnsureStarted();
            RegisterGraphicsScriptingCalls();
            return true;
        }();
        (void)started;
    }
    behaviourtest::World m_World;
};
} // namespace renderingutilitybindingstests

using renderingutilitybindingstests::RenderingUtilityBindingsTest;

TEST_F(RenderingUtilityBindingsTest, ExtractPlanesFillsSixAndRefusesShortArrays)
{
    namespace d = renderingutilitybindingstests;
    auto extract = d::Call<void (*)(d::MObj*, const QuarnEngine::Matrix4x4*)>(
        "QuarnEngine.GeometryUtility::INTERNAL_CALL_Internal_ExtractPlanes");
    Matrix4x4f projection;
    projection.SetOrtho(-2.0f, 2.0f, -1.0f, 1.0f, 0.5f, 10.0f);
    QuarnEngine::Matrix4x4 m;
    std::memcpy(&m, projection.m_Data, sizeof(projection.m_Data));

    Plane expected[kPlaneFrustumCount];
    ExtractProjectionPlanes(projection, expected);
    managed::Ref<managed::Array> planes = d::PlaneArray(7);
    extract(planes.Get(), &m);
    for (int i = 0; i < kPlaneFrustumCount; ++i)
    {
        EXPECT_EQ(planes->Data<Plane>()[i].normal, expected[i].normal) << i;
        EXPECT_EQ(planes->Data<Plane>()[i].distance, expected[i].distance) << i;
    }
    EXPECT_EQ(planes->Data<Plane>()[6].distance, 7.0f); // past the six: untouched
    EXPECT_NEAR(planes->Data<Plane>()[kPlaneFrustumLeft].distance, 2.0f, 1e-5f);

    // Shorter than six, null, or not planes at all: refused and nothing written.
    managed::Ref<managed::Array> shortArray = d::PlaneArray(5);
    EXPECT_EQ(d::Raised([&] { extract(shortArray.Get(), &m); }), "ArgumentException");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(shortArray->Data<Plane>()[i].distance, 7.0f);
    EXPECT_EQ(d::Raised([&] { extract(nullptr, &m); }), "ArgumentException");
    managed::Ref<managed::Array> floats = managed::Array::New(managed::Corlib().single, 64);
    EXPECT_EQ(d::Raised([&] { extract(floats.Get(), &m); }), "ArgumentException");
}

TEST_F(RenderingUtilityBindingsTest, TestPlanesAABBUsesEveryPlaneOfTheArray)
{
    namespace d = renderingutilitybindingstests;
    auto test = d::Call<bool (*)(d::MObj*, const QuarnEngine::Bounds*)>(
        "QuarnEngine.GeometryUtility::INTERNAL_CALL_TestPlanesAABB");
    managed::Ref<managed::Array> planes = managed::Array::New(managed::ClassOf<QuarnEngine::Plane>(), 2);
    // x >= 0 and x <= 4.
    planes->Data<Plane>()[0] = Plane(Vector3f(1.0f, 0.0f, 0.0f), 0.0f);
    planes->Data<Plane>()[1] = Plane(Vector3f(-1.0f, 0.0f, 0.0f), 4.0f);
    struct Case
    {
        float centerX;
        bool expected;
    } cases[] = {{2.0f, true}, {-0.5f, true} /* straddles x = 0 */, {-2.0f, false}, {5.5f, false}};
    for (const Case& c : cases)
    {
        QuarnEngine::Bounds b;
        b.m_Center = QuarnEngine::Vector3(c.centerX, 0.0f, 0.0f);
        b.m_Extents = QuarnEngine::Vector3(1.0f, 1.0f, 1.0f);
        EXPECT_EQ(test(planes.Get(), &b), c.expected) << c.centerX;
    }
    // A bounds outside only the second plane passes when the array holds just the first.
    managed::Ref<managed::Array> one = managed::Array::New(managed::ClassOf<QuarnEngine::Plane>(), 1);
    one->Data<Plane>()[0] = planes->Data<Plane>()[0];
    QuarnEngine::Bounds far;
    far.m_Center = QuarnEngine::Vector3(50.0f, 0.0f, 0.0f);
    far.m_Extents = QuarnEngine::Vector3(1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(test(one.Get(), &far));
}

TEST_F(RenderingUtilityBindingsTest, MaxQueuedFramesIsClampedIntoTheDevice)
{
    namespace d = renderingutilitybindingstests;
    auto set = d::Call<void (*)(int32_t)>("QuarnEngine.QualitySettings::set_maxQueuedFrames");
    auto get = d::Call<int32_t (*)()>("QuarnEngine.QualitySettings::get_maxQueuedFrames");
    // Without a device: the driver's default, and the write is dropped.
    ASSERT_EQ(GetGfxDevice(), nullptr);
    set(4);
    EXPECT_EQ(get(), -1);
    GfxPlatformFunctions functions;
    functions.getSelectedRenderingAPI = d::SelectES3;
    SetGfxPlatformFunctions(functions);
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    RegisterGLESDeviceFactory(d::NullFactory);
    ASSERT_NE(InitializeGfxDevice(0), nullptr);
    const int32_t before = GetGfxDevice()->GetMaxBufferedFrames();
    const int32_t cases[][2] = {{20, 10}, {-5, -1}, {3, 3}, {-1, -1}, {10, 10}};
    for (const auto& c : cases)
    {
        set(c[0]);
        EXPECT_EQ(GetGfxDevice()->GetMaxBufferedFrames(), c[1]) << c[0];
        EXPECT_EQ(get(), c[1]);
    }
    GetGfxDevice()->SetMaxBufferedFrames(before);
    DestroyGfxDevice();
    ResetGfxDeviceGlobalsForTests();
}

TEST_F(RenderingUtilityBindingsTest, ColorSpacesComeFromThePlayerSettings)
{
    namespace d = renderingutilitybindingstests;
    auto desired = d::Call<int32_t (*)()>("QuarnEngine.QualitySettings::get_desiredColorSpace");
    auto active = d::Call<int32_t (*)()>("QuarnEngine.QualitySettings::get_activeColorSpace");
    PlayerSettings* previous = GetPlayerSettingsPtr();
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
    EXPECT_EQ(active(), -1);
    PlayerSettings* player = QUARN_NEW(PlayerSettings, kMemDefault)(kMemDefault);
    SetManagerPtr(kPlayerSettingsSlot, player);
    player->m_ActiveColorSpace = 1;
    EXPECT_EQ(desired(), 1);
    EXPECT_EQ(active(), 1);
    player->m_ActiveColorSpace = 0;
    EXPECT_EQ(desired(), 0);
    SetManagerPtr(kPlayerSettingsSlot, previous);
    QUARN_DELETE(player, kMemDefault);
}

TEST_F(RenderingUtilityBindingsTest, SortingLayerValuesHarmonicsAndGizmos)
{
    namespace d = renderingutilitybindingstests;
    auto value = d::Call<int32_t (*)(int32_t)>("QuarnEngine.SortingLayer::GetLayerValueFromID");
    TagManager* previous = GetTagManagerPtr();
    SetManagerPtr(kTagManagerSlot, nullptr);
    EXPECT_EQ(value(9), 0);
    TagManager* tags = QUARN_NEW(TagManager, kMemManager)(kMemManager);
    Object::AllocateInstanceID(tags);
    SetManagerPtr(kTagManagerSlot, tags);
    dynamic_array<SortingLayerEntry>& layers = tags->GetSortingLayersForWrite();
    layers.clear();
    const char* names[] = {"Back", "Default", "Front"};
    const uint32_t ids[] = {7u, 0u, 9u};
    for (int i = 0; i < 3; ++i)
    {
        SortingLayerEntry e;
        e.name = names[i];
        e.uniqueID = ids[i];
        layers.push_back(e);
    }
    tags->UpdateDefaultSortingLayerIndex();
    EXPECT_EQ(value(9), 1);
    EXPECT_EQ(value(7), -1);
    EXPECT_EQ(value(0), 0);
    EXPECT_EQ(value(12345), 0);
    SetManagerPtr(kTagManagerSlot, previous);
    DeleteObject(tags);

    SphericalHarmonicsL2 sh;
    for (int i = 0; i < SphericalHarmonicsL2::kFloatCount; ++i)
        sh.sh[i] = float(i + 1);
    d::Call<void (*)(SphericalHarmonicsL2*)>("QuarnEngine.Rendering.SphericalHarmonicsL2::INTERNAL_CALL_ClearInternal")(&sh);
    for (int i = 0; i < SphericalHarmonicsL2::kFloatCount; ++i)
        EXPECT_EQ(sh.sh[i], 0.0f) << i;
    static_assert(sizeof(SphericalHarmonicsL2) == 108, "the probe crosses as 27 floats");

    // Gizmos are editor-only: the calls exist and do nothing.
    QuarnEngine::Vector3 a(0.0f, 0.0f, 0.0f), b(1.0f, 1.0f, 1.0f);
    QuarnEngine::Color c{1.0f, 0.0f, 0.0f, 1.0f};
    d::Call<void (*)(const QuarnEngine::Vector3*, const QuarnEngine::Vector3*)>("QuarnEngine.Gizmos::INTERNAL_CALL_DrawLine")(&a, &b);
    d::Call<void (*)(const QuarnEngine::Vector3*, float)>("QuarnEngine.Gizmos::INTERNAL_CALL_DrawWireSphere")(&a, 1.0f);
    d::Call<void (*)(const QuarnEngine::Vector3*, float)>("QuarnEngine.Gizmos::INTERNAL_CALL_DrawSphere")(&a, 1.0f);
    d::Call<void (*)(const QuarnEngine::Color*)>("QuarnEngine.Gizmos::INTERNAL_set_color")(&c);
    EXPECT_EQ(a.x, 0.0f);
}
