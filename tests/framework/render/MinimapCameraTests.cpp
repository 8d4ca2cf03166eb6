// The minimap camera on a real orthographic camera: the frame taken at awake (camera switched
// off), the conversions both ways with a square and a wide texture and with a heading, and the
// one registered instance.
#include <gtest/gtest.h>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Transform.h"
#include "framework/render/MinimapCamera.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace minimapcameratests
{
typedef managed::Object MObj;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using VelmoraRuntime::MinimapCamera;

class MinimapCameraTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterCameraClass();
            bindingstest::EnsureBindings();
            SetScriptingClassForRuntimeType(TypeOf<::Camera>()->GetRuntimeTypeIndex(), QuarnEngine::Camera::StaticClass());
            if (GetCameraManagerPtr() == nullptr)
                CameraManager::Create();
            RegisterGraphicsScriptingCalls();
            VelmoraRuntime::RegisterMinimapCameraClass();
            return true;
        }();
        (void)started;
    }
    // An inactive object at (100, 50, 200) with an orthographic camera of size 50 and the
    // component, awoken by Activate.
    MinimapCamera* Make(int32_t width, int32_t height, ::Camera** cameraOut = nullptr)
    {
        GameObject* go = world.MakeGameObject("Minimap", true);
        auto* camera = static_cast<::Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(50);
        go->AddComponentInternal(camera);
        auto* t = static_cast<QuarnEngine::Transform*>(static_cast<MObj*>(GetScriptingWrapperForObject(&go->GetTransform())));
        t->set_position(Vector3(100, 50, 200));
        ManagedBehaviour* b = world.AddScript(*go, VelmoraRuntime::RegisterMinimapCameraClass());
        auto* minimap = dynamic_cast<MinimapCamera*>(static_cast<MObj*>(GetScriptingWrapperForObject(b)));
        minimap->Width = width;
        minimap->Height = height;
        go->Activate();
        if (cameraOut != nullptr)
            *cameraOut = camera;
        objects.push_back(go);
        return minimap;
    }
    void TearDown() override
    {
        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
    }
    static void Near(Vector2 got, float x, float y)
    {
        EXPECT_NEAR(got.x, x, 1e-4f);
        EXPECT_NEAR(got.y, y, 1e-4f);
    }

    behaviourtest::World world;
    std::vector<GameObject*> objects;
};
} // namespace minimapcameratests

using namespace minimapcameratests;

TEST_F(MinimapCameraTest, TheFrameIsTakenAtAwakeAndTheConversionsAreInverse)
{
    ::Camera* camera = nullptr;
    MinimapCamera* m = Make(512, 512, &camera);
    EXPECT_EQ(MinimapCamera::GetInstance(), m);
    EXPECT_FALSE(camera->GetEnabled()) << "the minimap camera never renders";
    EXPECT_EQ(m->HalfSize, 50.0f);
    EXPECT_EQ(m->OriginX, 50.0f);
    EXPECT_EQ(m->OriginZ, 150.0f);
    Near(m->WorldToMap(Vector3(100, 0, 200)), 0, 0);
    Near(m->WorldToMap(Vector3(50, 0, 150)), -0.5f, -0.5f);
    Near(m->WorldToMap(Vector3(150, 7, 250)), 0.5f, 0.5f);

    // A heading of 90 degrees: a point east of the centre lands on the map's vertical axis.
    m->Heading = 90;
    const Vector2 east = m->WorldToMap(Vector3(125, 0, 200));
    Near(east, 0, 0.25f);
    const Vector3 back = m->MapToWorld(east);
    EXPECT_NEAR(back.x, 125.0f, 1e-3f);
    EXPECT_NEAR(back.z, 200.0f, 1e-3f);

    // Moving the camera afterwards changes nothing.
    auto* t = QuarnEngine::ComponentAccess::GetTransform(m).Get();
    t->set_position(Vector3(0, 0, 0));
    m->Heading = 0;
    Near(m->WorldToMap(Vector3(100, 0, 200)), 0, 0);
}

TEST_F(MinimapCameraTest, AWideTextureHalvesMapXAndTheInstanceGoesWithItsComponent)
{
    MinimapCamera* wide = Make(512, 256);
    EXPECT_EQ(wide->Aspect, 0.5f);
    const Vector2 p = wide->WorldToMap(Vector3(130, 0, 180));
    Near(p, 0.3f * 0.5f, -0.2f);
    const Vector3 w = wide->MapToWorld(p);
    EXPECT_NEAR(w.x, 130.0f, 1e-3f);
    EXPECT_NEAR(w.z, 180.0f, 1e-3f);

    DestroyObjectImmediate(objects.back(), true);
    objects.pop_back();
    EXPECT_EQ(MinimapCamera::GetInstance(), nullptr);
}
