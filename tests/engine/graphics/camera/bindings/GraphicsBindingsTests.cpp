// The cameras' and settings' internal calls driven through their registered names, as the
// managed wrappers and the Lua bindings call them, on the scripting tests' world.
#include <gtest/gtest.h>
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/scripting/api/Vector2.h"
#include <cstring>
#include <string>
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/textures/bindings/TextureBindings.h"
#include "engine/graphics/settings/TextureImageRecords.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector4.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "engine/graphics/effects/Flare.h"
#include "engine/graphics/effects/GUITexture.h"
#include "engine/scripting/api/GraphicsDrawMesh.h"

namespace graphicsbindingstests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

// Runs `body`; the managed exception's class name and message ("" when none was raised).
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

class GraphicsBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterCameraClass();
            RegisterProjectGraphicsManagerClasses();
            RegisterGUITextureClasses();
            RegisterFlareClasses();
            behaviourtest::EnsureStarted();
            // The wrapper class of native cameras.
            SetScriptingClassForRuntimeType(TypeOf<::Camera>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Camera::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<::GUILayer>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::GUILayer::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<::LensFlare>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::LensFlare::StaticClass());
            CameraManager::Create();
            RegisterGraphicsScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectImmediate(go, true);
        if (m_Quality != nullptr)
        {
            SetManagerPtr(kQualitySettingsSlot, nullptr);
            DeleteObject(m_Quality);
        }
    }
    ::Camera* MakeCamera(const char* name, uint32_t tag)
    {
        GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
        ::Camera* camera =
            static_cast<::Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        go->AddComponentInternal(camera);
        go->SetTag(tag);
        go->Activate();
        m_Objects.push_back(go);
        return camera;
    }
    QualitySettings& UseQuality()
    {
        m_Quality = static_cast<QualitySettings*>(
            Object::Produce(&TypeStorage::QualitySettings, 0, kMemBaseObject, kCreateObjectDefault));
        m_Quality->Reset();
        SetManagerPtr(kQualitySettingsSlot, m_Quality);
        return *m_Quality;
    }
    static MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }

    behaviourtest::World m_World;
    std::vector<GameObject*> m_Objects;
    QualitySettings* m_Quality = nullptr;
};

TEST_F(GraphicsBindingsTest, MainCameraAndItsProperties)
{
    auto getMain = Call<MObj* (*)()>("QuarnEngine.Camera::get_main");
    EXPECT_EQ(getMain(), nullptr);
    ::Camera* other = MakeCamera("Other", 0);
    ::Camera* main = MakeCamera("Main Camera", 5);
    MObj* wrapper = getMain();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(wrapper), main);
    // The managed class's own member reaches the same call.
    ASSERT_TRUE(QuarnEngine::Camera::get_main());
    EXPECT_EQ(QuarnEngine::Camera::get_main()->get_fieldOfView(), 60.0f);

    Call<void (*)(MObj*, float)>("QuarnEngine.Camera::set_fieldOfView")(wrapper, 35.0f);
    EXPECT_EQ(main->GetFov(), 35.0f);
    EXPECT_EQ(Call<float (*)(MObj*)>("QuarnEngine.Camera::get_fieldOfView")(wrapper), 35.0f);
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Camera::set_depthTextureMode")(wrapper, 4);
    EXPECT_EQ(main->GetDepthTextureMode(), 5);
    QuarnEngine::Rect rect(0.0f, 0.0f, 0.5f, 1.0f);
    Call<void (*)(MObj*, const QuarnEngine::Rect*)>("QuarnEngine.Camera::INTERNAL_set_rect")(wrapper, &rect);
    EXPECT_EQ(main->GetNormalizedViewportRect(), Rectf(0.0f, 0.0f, 0.5f, 1.0f));

    EXPECT_EQ(Call<int32_t (*)()>("QuarnEngine.Camera::get_allCamerasCount")(), 2);
    managed::Array* all = Call<managed::Array* (*)()>("QuarnEngine.Camera::get_allCameras")();
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->GetLength(), 2u);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(all->GetRef(0)), other);

    std::string message;
    managed::Ref<managed::Array> small = managed::Array::New(QuarnEngine::Camera::StaticClass(), 1);
    EXPECT_EQ(Raised([&] { Call<int32_t (*)(MObj*)>("QuarnEngine.Camera::GetAllCameras")(small.Get()); }, &message),
              "ArgumentException");
    EXPECT_EQ(message, "Passed in array to fill with cameras is to small to hold the number of cameras. Use "
                       "Camera.allCamerasCount to get the needed size.");
    managed::Ref<managed::Array> enough = managed::Array::New(QuarnEngine::Camera::StaticClass(), 3);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Camera::GetAllCameras")(enough.Get()), 2);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(enough->GetRef(1)), main);
    EXPECT_EQ(enough->GetRef(2), nullptr);

    // A wrapper whose camera is gone raises instead of reaching freed memory.
    m_Objects.pop_back();
    DestroyObjectImmediate(&main->GetGameObject(), true);
    EXPECT_EQ(Raised([&] { Call<float (*)(MObj*)>("QuarnEngine.Camera::get_fieldOfView")(wrapper); }),
              "NullReferenceException");
}

TEST_F(GraphicsBindingsTest, FrustumCornersAndLayerDistancesCheckTheirArguments)
{
    ::Camera* camera = MakeCamera("cam", 0);
    MObj* wrapper = Wrap(camera);
    auto corners = Call<void (*)(MObj*, const QuarnEngine::Rect*, float, int32_t, MObj*)>(
        "QuarnEngine.Camera::CalculateFrustumCorners");
    const char vectorName[] = "QuarnEngine.Vector3, QuarnEngine";
    const managed::Class* vector3 = managed::FindClassByQualifiedName(vectorName, sizeof(vectorName) - 1);
    ASSERT_NE(vector3, nullptr);
    managed::Ref<managed::Array> out = managed::Array::New(const_cast<managed::Class*>(vector3), 4);
    QuarnEngine::Rect full(0, 0, 1, 1);
    for (int32_t eye : {-1, 3, 77})
    {
        out->Data<QuarnEngine::Vector3>()[0].x = 9.0f;
        EXPECT_EQ(Raised([&] { corners(wrapper, &full, 10.0f, eye, out.Get()); }), "ArgumentException") << eye;
        EXPECT_EQ(out->Data<QuarnEngine::Vector3>()[0].x, 9.0f);
    }
    corners(wrapper, &full, 10.0f, 2, out.Get());
    EXPECT_FLOAT_EQ(out->Data<QuarnEngine::Vector3>()[0].z, 10.0f);
    managed::Ref<managed::Array> tooSmall = managed::Array::New(const_cast<managed::Class*>(vector3), 3);
    EXPECT_EQ(Raised([&] { corners(wrapper, &full, 10.0f, 2, tooSmall.Get()); }), "ArgumentException");

    auto setDistances = Call<void (*)(MObj*, MObj*)>("QuarnEngine.Camera::set_layerCullDistances");
    managed::Ref<managed::Array> wrong = managed::Array::New(managed::Corlib().single, 31);
    std::string message;
    EXPECT_FALSE(Raised([&] { setDistances(wrapper, wrong.Get()); }, &message).empty());
    EXPECT_EQ(message, " Array needs to contain exactly 32 floats for layerCullDistances.");
    managed::Ref<managed::Array> right = managed::Array::New(managed::Corlib().single, 32);
    right->Data<float>()[4] = 25.0f;
    setDistances(wrapper, right.Get());
    EXPECT_EQ(camera->GetLayerCullDistances()[4], 25.0f);
    managed::Array* back = Call<managed::Array* (*)(MObj*)>("QuarnEngine.Camera::get_layerCullDistances")(wrapper);
    ASSERT_EQ(back->GetLength(), 32u);
    EXPECT_EQ(back->Data<float>()[4], 25.0f);
}

TEST_F(GraphicsBindingsTest, QualitySettingsCalls)
{
    // Without the manager: defaults, and writes are dropped.
    EXPECT_EQ(Call<int32_t (*)()>("QuarnEngine.QualitySettings::GetQualityLevel")(), 0);
    EXPECT_EQ(Call<managed::Array* (*)()>("QuarnEngine.QualitySettings::get_names")()->GetLength(), 0u);
    Call<void (*)(int32_t, bool)>("QuarnEngine.QualitySettings::SetQualityLevel")(3, false);

    QualitySettings& q = UseQuality();
    managed::Array* names = Call<managed::Array* (*)()>("QuarnEngine.QualitySettings::get_names")();
    ASSERT_EQ(names->GetLength(), 6u);
    EXPECT_EQ(ScriptingStringToCoreString(static_cast<managed::String*>(names->GetRef(3))), core::string("High"));

    Call<void (*)(int32_t, bool)>("QuarnEngine.QualitySettings::SetQualityLevel")(1, false);
    EXPECT_EQ(q.GetCurrentIndex(), 1);
    Call<void (*)(bool)>("QuarnEngine.QualitySettings::DecreaseLevel")(false);
    Call<void (*)(bool)>("QuarnEngine.QualitySettings::DecreaseLevel")(false);
    EXPECT_EQ(q.GetCurrentIndex(), 0);
    Call<void (*)(int32_t)>("QuarnEngine.QualitySettings::set_shadowCascades")(3);
    EXPECT_EQ(Call<int32_t (*)()>("QuarnEngine.QualitySettings::get_shadowCascades")(), 2);
    QuarnEngine::Vector3 split(2.0f, -1.0f, 0.5f);
    Call<void (*)(QuarnEngine::Vector3*)>("QuarnEngine.QualitySettings::INTERNAL_set_shadowCascade4Split")(&split);
    EXPECT_EQ(split.x, 1.0f);
    EXPECT_EQ(split.y, 0.0f);
    EXPECT_EQ(q.GetCurrent().shadowCascade4Split, Vector3f(1.0f, 0.0f, 0.5f));
    Call<void (*)(float)>("QuarnEngine.QualitySettings::set_resolutionScalingFixedDPIFactor")(50.0f);
    EXPECT_EQ(Call<float (*)()>("QuarnEngine.QualitySettings::get_resolutionScalingFixedDPIFactor")(), 10.0f);
}
} // namespace graphicsbindingstests

namespace graphicsbindingstests
{
struct CastRecord
{
    int calls = 0;
    Ray ray;
    float distance = 0.0f;
    uint32_t mask = 0;
    GameObject* answer = nullptr;
};
CastRecord g_Cast;
GameObject* RecordCast(const Ray& ray, float distance, uint32_t mask)
{
    ++g_Cast.calls;
    g_Cast.ray = ray;
    g_Cast.distance = distance;
    g_Cast.mask = mask;
    return g_Cast.answer;
}

TEST_F(GraphicsBindingsTest, MatricesCrossAsTheirSixteenFloats)
{
    ::Camera* camera = MakeCamera("cam", 0);
    MObj* wrapper = Wrap(camera);
    camera->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
    QuarnEngine::Matrix4x4 view{};
    Call<void (*)(MObj*, QuarnEngine::Matrix4x4*)>("QuarnEngine.Camera::INTERNAL_get_worldToCameraMatrix")(wrapper, &view);
    EXPECT_EQ(std::memcmp(&view, camera->GetWorldToCameraMatrix().m_Data, sizeof(view)), 0);
    QuarnEngine::Matrix4x4 toWorld{};
    Call<void (*)(MObj*, QuarnEngine::Matrix4x4*)>("QuarnEngine.Camera::INTERNAL_get_cameraToWorldMatrix")(wrapper, &toWorld);
    EXPECT_FLOAT_EQ(toWorld.m03, 1.0f);
    EXPECT_FLOAT_EQ(toWorld.m23, 3.0f);

    // An explicit projection stays until it is reset.
    QuarnEngine::Matrix4x4 projection = QuarnEngine::Matrix4x4::IdentityMatrix();
    projection.m00 = 0.5f;
    Call<void (*)(MObj*, const QuarnEngine::Matrix4x4*)>("QuarnEngine.Camera::INTERNAL_set_projectionMatrix")(wrapper,
                                                                                                          &projection);
    QuarnEngine::Matrix4x4 back{};
    Call<void (*)(MObj*, QuarnEngine::Matrix4x4*)>("QuarnEngine.Camera::INTERNAL_get_projectionMatrix")(wrapper, &back);
    EXPECT_EQ(back.m00, 0.5f);
    EXPECT_EQ(back.m11, 1.0f);
    Call<void (*)(MObj*)>("QuarnEngine.Camera::ResetProjectionMatrix")(wrapper);
    Call<void (*)(MObj*, QuarnEngine::Matrix4x4*)>("QuarnEngine.Camera::INTERNAL_get_projectionMatrix")(wrapper, &back);
    EXPECT_NE(back.m00, 0.5f);

    // The oblique matrix is computed from the projection; the camera keeps its own.
    const QuarnEngine::Vector4 plane(0.0f, 0.0f, 1.0f, -5.0f);
    QuarnEngine::Matrix4x4 oblique{};
    Call<void (*)(MObj*, const QuarnEngine::Vector4*, QuarnEngine::Matrix4x4*)>(
        "QuarnEngine.Camera::INTERNAL_CALL_CalculateObliqueMatrix")(wrapper, &plane, &oblique);
    const Matrix4x4f expected = camera->CalculateObliqueMatrix(Vector4f(0.0f, 0.0f, 1.0f, -5.0f));
    EXPECT_EQ(std::memcmp(&oblique, expected.m_Data, sizeof(oblique)), 0);
    EXPECT_EQ(camera->GetProjectionMatrix().m_Data[2], back.m20);
}

TEST_F(GraphicsBindingsTest, RaycastTryAsksPhysicsWithTheCamerasLayers)
{
    namespace t = graphicsbindingstests;
    ::Camera* camera = MakeCamera("cam", 0);
    MObj* wrapper = Wrap(camera);
    camera->SetCullingMask(0x0F);
    camera->SetEventMask(0x07);
    auto cast = Call<MObj* (*)(MObj*, const QuarnEngine::Ray*, float, int32_t)>("QuarnEngine.Camera::INTERNAL_CALL_RaycastTry");
    auto cast2D =
        Call<MObj* (*)(MObj*, const QuarnEngine::Ray*, float, int32_t)>("QuarnEngine.Camera::INTERNAL_CALL_RaycastTry2D");
    QuarnEngine::Ray ray;
    ray.m_Origin = QuarnEngine::Vector3(0, 1, 0);
    ray.m_Direction = QuarnEngine::Vector3(0, 0, 4);
    // No physics: no hit.
    EXPECT_EQ(cast(wrapper, &ray, 10.0f, -1), nullptr);
    t::g_Cast = t::CastRecord();
    t::g_Cast.answer = &camera->GetGameObject();
    GetCameraRaycastHooks().raycast = &t::RecordCast;
    MObj* hit = cast(wrapper, &ray, 10.0f, 0);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(hit), &camera->GetGameObject());
    EXPECT_EQ(t::g_Cast.calls, 1);
    // Normalised direction; the camera's culling and event masks without layer 2.
    EXPECT_EQ(t::g_Cast.ray.direction, Vector3f(0, 0, 1));
    EXPECT_EQ(t::g_Cast.ray.origin, Vector3f(0, 1, 0));
    EXPECT_EQ(t::g_Cast.mask, 0x03u);
    EXPECT_EQ(t::g_Cast.distance, 10.0f);
    // A distance below the float epsilon or a zero direction never asks physics.
    EXPECT_EQ(cast(wrapper, &ray, 0.0f, -1), nullptr);
    QuarnEngine::Ray still = ray;
    still.m_Direction = QuarnEngine::Vector3(0, 0, 0);
    EXPECT_EQ(cast(wrapper, &still, 10.0f, -1), nullptr);
    EXPECT_EQ(t::g_Cast.calls, 1);
    // No 2D physics in this program: the 2D form answers null.
    EXPECT_EQ(cast2D(wrapper, &ray, 10.0f, -1), nullptr);
    GetCameraRaycastHooks() = CameraRaycastHooks();
}

TEST_F(GraphicsBindingsTest, SupportsStencilWithoutATextureAsksTheBackBuffer)
{
    auto supports = Call<bool (*)(MObj*)>("QuarnEngine.RenderTexture::SupportsStencil");
    // No device in this program: the back buffer has no stencil to report.
    EXPECT_EQ(supports(nullptr), SupportsStencilForDepthFormat(-1));
    EXPECT_TRUE(SupportsStencilForDepthFormat(2));
    EXPECT_FALSE(SupportsStencilForDepthFormat(1));
}

TEST_F(GraphicsBindingsTest, CommandBufferEventsOutsideTheListsRaiseArgumentErrors)
{
    ::Camera* camera = MakeCamera("Events", 0);
    MObj* wrapper = Wrap(camera);
    auto remove = Call<void (*)(MObj*, int32_t)>("QuarnEngine.Camera::RemoveCommandBuffers");
    auto count = Call<int32_t (*)(MObj*, int32_t)>("QuarnEngine.Camera::GetCommandBufferCount");
    for (int32_t event : {-1, 25, 0x7FFFFFFF})
    {
        std::string message;
        EXPECT_EQ(Raised([&] { remove(wrapper, event); }, &message), "ArgumentException") << event;
        EXPECT_NE(message.find("camera events are 0 to 24"), std::string::npos) << message;
        EXPECT_EQ(Raised([&] { count(wrapper, event); }), "ArgumentException") << event;
    }
    // In range: no command-buffer module, no buffers.
    EXPECT_EQ(Raised([&] { remove(wrapper, 24); }), "");
    EXPECT_EQ(count(wrapper, 0), 0);
}

TEST_F(GraphicsBindingsTest, TargetTextureOfNullIsTheScreen)
{
    ::Camera* camera = MakeCamera("Target", 0);
    MObj* wrapper = Wrap(camera);
    EXPECT_EQ(Call<MObj* (*)(MObj*)>("QuarnEngine.Camera::get_targetTexture")(wrapper), nullptr);
    Call<void (*)(MObj*, MObj*)>("QuarnEngine.Camera::set_targetTexture")(wrapper, nullptr);
    EXPECT_EQ(camera->GetTargetTexture(), 0);
    // A null camera for SetupCurrent clears the current camera.
    GetCameraManager().SetCurrentCamera(camera, nullptr);
    Call<void (*)(MObj*)>("QuarnEngine.Camera::SetupCurrent")(nullptr);
    EXPECT_EQ(GetCameraManager().GetCurrentCamera(), nullptr);
}
TEST_F(GraphicsBindingsTest, RenderingPathsAndBlitEntries)
{
    ::Camera* camera = MakeCamera("Paths", 0);
    MObj* wrapper = Wrap(camera);
    auto actual = Call<int32_t (*)(MObj*)>("QuarnEngine.Camera::get_actualRenderingPath");
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Camera::set_renderingPath")(wrapper, 3);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Camera::get_renderingPath")(wrapper), 3);
    // Without a device that offers deferred shading the camera draws forward.
    EXPECT_EQ(actual(wrapper), GetGraphicsCaps().hasDeferredRenderLoop ? 3 : 1);
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Camera::set_renderingPath")(wrapper, 1);
    EXPECT_EQ(actual(wrapper), 1);

    // A material blit without a material is refused before anything is drawn.
    auto blitMaterial =
        Call<void (*)(MObj*, MObj*, MObj*, int32_t, bool, const QuarnEngine::Vector2*, const QuarnEngine::Vector2*)>(
            "QuarnEngine.Graphics::INTERNAL_CALL_Internal_BlitMaterial");
    const QuarnEngine::Vector2 one(1.0f, 1.0f), zero(0.0f, 0.0f);
    std::string message;
    EXPECT_EQ(Raised([&] { blitMaterial(nullptr, nullptr, nullptr, -1, true, &one, &zero); }, &message),
              "ArgumentException");
    EXPECT_EQ(message, "material is null");
    // A copy of nothing onto nothing does nothing.
    EXPECT_EQ(Raised([&] { Call<void (*)(MObj*, MObj*)>("QuarnEngine.Graphics::Blit")(nullptr, nullptr); }), "");
}

} // namespace graphicsbindingstests

namespace graphicsbindingstests
{
TEST_F(GraphicsBindingsTest, TargetBuffersStereoSceneAndCubemapCallsKeepToTheirRules)
{
    ::Camera* camera = MakeCamera("cam", 0);
    MObj* wrapper = Wrap(camera);
    // Multiple render targets: 1 to 8 buffers, else the error and no change.
    auto mrt = Call<void (*)(MObj*, MObj*, const ScriptingRenderBuffer*)>("QuarnEngine.Camera::SetTargetBuffersMRTImpl");
    const char bufferName[] = "QuarnEngine.RenderBuffer, QuarnEngine";
    const managed::Class* bufferClass = managed::FindClassByQualifiedName(bufferName, sizeof(bufferName) - 1);
    const ScriptingRenderBuffer depth = {0, 0, nullptr};
    ASSERT_NE(bufferClass, nullptr);
    for (const uint64_t count : {0u, 9u, 8u})
    {
        behaviourtest::Logged().clear();
        managed::Ref<managed::Array> buffers = managed::Array::New(const_cast<managed::Class*>(bufferClass), count);
        mrt(wrapper, buffers.Get(), &depth);
        EXPECT_EQ(behaviourtest::LogContains("Invalid color buffer count for SetTargetBuffers"), count != 8) << count;
    }
    behaviourtest::Logged().clear();
    mrt(wrapper, nullptr, &depth);
    EXPECT_TRUE(behaviourtest::LogContains("Invalid color buffer count for SetTargetBuffers"));

    // Without a stereo device the active eye is 2 (mono); the stereo matrices are kept as set,
    // and a reset takes the camera's own view and projection again.
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Camera::get_stereoActiveEye")(wrapper), 2);
    EXPECT_FALSE(Call<bool (*)(MObj*)>("QuarnEngine.Camera::get_areVRStereoViewMatricesWithinSingleCullTolerance")(wrapper));
    QuarnEngine::Matrix4x4 m;
    std::memset(&m, 0, sizeof(m));
    reinterpret_cast<float*>(&m)[0] = 7.0f;
    Call<void (*)(MObj*, int32_t, const QuarnEngine::Matrix4x4*)>("QuarnEngine.Camera::INTERNAL_CALL_SetStereoViewMatrix")(
        wrapper, 1, &m);
    QuarnEngine::Matrix4x4 back;
    auto getView =
        Call<void (*)(MObj*, int32_t, QuarnEngine::Matrix4x4*)>("QuarnEngine.Camera::INTERNAL_CALL_GetStereoViewMatrix");
    getView(wrapper, 1, &back);
    EXPECT_EQ(reinterpret_cast<float*>(&back)[0], 7.0f);
    EXPECT_EQ(Raised([&] { getView(wrapper, 2, &back); }), "ArgumentException");
    Call<void (*)(MObj*)>("QuarnEngine.Camera::ResetStereoViewMatrices")(wrapper);
    getView(wrapper, 1, &back);
    EXPECT_EQ(std::memcmp(&back, camera->GetWorldToCameraMatrix().m_Data, sizeof(back)), 0);

    // No scene handle: 0 both ways.
    int32_t handle = 5;
    Call<void (*)(MObj*, int32_t*)>("QuarnEngine.Camera::INTERNAL_get_scene")(wrapper, &handle);
    EXPECT_EQ(handle, 0);
    const int32_t unknown = 12345;
    Call<void (*)(MObj*, const int32_t*)>("QuarnEngine.Camera::INTERNAL_set_scene")(wrapper, &unknown);
    EXPECT_EQ(camera->GetScene(), 0);

    // A null cube map: the error and false.
    behaviourtest::Logged().clear();
    EXPECT_FALSE(Call<bool (*)(MObj*, MObj*, int32_t)>("QuarnEngine.Camera::Internal_RenderToCubemapRT")(wrapper, nullptr, 63));
    EXPECT_TRUE(behaviourtest::LogContains("Cubemap must not be null"));
    // The explicit-camera forms answer as the plain ones.
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.Camera::get_commandBufferCount")(wrapper), 0);
    camera->SetAspect(3.0f);
    Call<void (*)(MObj*)>("QuarnEngine.Camera::INTERNAL_CALL_ResetAspect")(wrapper);
    EXPECT_NE(camera->GetAspect(), 3.0f);
}
} // namespace graphicsbindingstests

namespace graphicsbindingstests
{
TEST_F(GraphicsBindingsTest, GUILayerLookupLensFlareValuesAndDrawTexture)
{
    ::Camera* camera = MakeCamera("GUI Camera", 0);
    auto find = Call<MObj* (*)(MObj*)>("QuarnEngine.GUILayer::FindOnCameraObject");
    EXPECT_EQ(find(Wrap(camera)), nullptr) << "no layer yet";
    ::GUILayer* layer =
        static_cast<::GUILayer*>(Object::Produce(&TypeStorage::GUILayer, 0, kMemBaseObject, kCreateObjectDefault));
    layer->Reset();
    camera->GetGameObject().AddComponentInternal(layer);
    MObj* layerWrapper = find(Wrap(camera));
    ASSERT_NE(layerWrapper, nullptr);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(layerWrapper), layer);
    // No element anywhere: the hit test answers null, through the managed member too.
    const QuarnEngine::Vector3 point(1.0f, 1.0f, 0.0f);
    EXPECT_EQ(Call<MObj* (*)(MObj*, const QuarnEngine::Vector3*)>("QuarnEngine.GUILayer::INTERNAL_CALL_HitTest")(
                  layerWrapper, &point),
              nullptr);
    layer->SetEnabled(false);
    EXPECT_EQ(find(Wrap(camera)), nullptr) << "a disabled layer is not the camera's";

    GameObject* go = CreateGameObjectWithComponents("Flare Source", "Transform", nullptr);
    m_Objects.push_back(go);
    ::LensFlare* lens =
        static_cast<::LensFlare*>(Object::Produce(&TypeStorage::LensFlare, 0, kMemBaseObject, kCreateObjectDefault));
    lens->Reset();
    go->AddComponentInternal(lens);
    MObj* lensWrapper = Wrap(lens);
    Call<void (*)(MObj*, float)>("QuarnEngine.LensFlare::set_brightness")(lensWrapper, 1.5f);
    Call<void (*)(MObj*, float)>("QuarnEngine.LensFlare::set_fadeSpeed")(lensWrapper, 4.0f);
    const QuarnEngine::Color red(1, 0, 0, 1);
    Call<void (*)(MObj*, const QuarnEngine::Color*)>("QuarnEngine.LensFlare::INTERNAL_set_color")(lensWrapper, &red);
    EXPECT_EQ(Call<float (*)(MObj*)>("QuarnEngine.LensFlare::get_brightness")(lensWrapper), 1.5f);
    EXPECT_EQ(lens->GetFadeSpeed(), 4.0f);
    EXPECT_EQ(lens->GetColor().g, 0.0f);
    EXPECT_EQ(Call<MObj* (*)(MObj*)>("QuarnEngine.LensFlare::get_flare")(lensWrapper), nullptr);

    // Drawing a null texture from a script: the error, nothing drawn.
    behaviourtest::Logged().clear();
    QuarnEngine::Graphics::DrawTexture(QuarnEngine::Rect(0, 0, 10, 10), nullptr);
    EXPECT_TRUE(behaviourtest::LogContains("DrawGUITexture: texture is null"));
    // Calls on a wrapper without its native component raise.
    EXPECT_EQ(Raised([&] {
                  Call<float (*)(MObj*)>("QuarnEngine.LensFlare::get_brightness")(Wrap(camera));
              }),
              "NullReferenceException");
}
} // namespace graphicsbindingstests
