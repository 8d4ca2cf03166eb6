// The frustum planes written in place, the culling camera's bracket around a real camera's
// render, and the culling manager over real mesh renderers: items
// outside the frustum hidden for one render and shown again, boxes tested until one passes,
// empty box lists never hidden, and renderers the game switched off or destroyed left alone.
#include <gtest/gtest.h>
#include <vector>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/bindings/MeshRendererBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Plane.h"
#include "framework/render/CullingCamera.h"
#include "framework/render/CullingManager.h"
#include "framework/render/FrustumPlanes.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace cullingmanagertests
{
using QuarnEngine::Bounds;
using QuarnEngine::Vector3;
using VelmoraRuntime::CullingManager;

struct Item : VelmoraRuntime::CullingItem
{
    std::vector<Bounds> boxes;
    bool hasBoxes = true;
    QuarnEngine::Renderer* renderer = nullptr;
    const std::vector<Bounds>* CullBounds() const override { return hasBoxes ? &boxes : nullptr; }
    QuarnEngine::Renderer* CullRenderer() const override { return renderer; }
};

Bounds Box(float x, float y, float z, float size = 0.5f)
{
    return Bounds(Vector3(x, y, z), Vector3(size, size, size));
}

class CullingManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterMeshClass();
            RegisterRendererClasses();
            RegisterMeshRendererClasses();
            RegisterCameraClass();
            bindingstest::EnsureBindings();
            SetScriptingClassForRuntimeType(TypeOf<::Camera>()->GetRuntimeTypeIndex(), QuarnEngine::Camera::StaticClass());
            CameraManager::Create();
            VelmoraRuntime::RegisterCullingCameraClass();
            SetScriptingClassForRuntimeType(TypeOf<::MeshRenderer>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::MeshRenderer::StaticClass());
            RegisterMeshRendererScriptingCalls();
            RegisterGraphicsScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void SetUp() override
    {
        // The identity matrix: the frustum is the cube -1..1 on every axis.
        planes = managed::Array::New(managed::ClassOf<QuarnEngine::Plane>(), 6);
        VelmoraRuntime::FrustumPlanes::FromMatrix(QuarnEngine::Matrix4x4::IdentityMatrix(), planes.Get());
    }
    void TearDown() override
    {
        for (Node n : nodes)
            manager.Unregister(n);
        for (GameObject* o : objects)
            if (o != nullptr)
                DestroyObjectImmediate(o, true);
    }
    typedef CullingManager::Node Node;

    ::MeshRenderer* MakeRenderer(const char* name)
    {
        GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
        objects.push_back(go);
        auto* r = static_cast<::MeshRenderer*>(
            Object::Produce(::MeshRenderer::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
        r->Reset();
        r->ResetToContext();
        go->AddComponentInternal(r);
        go->Activate();
        return r;
    }
    static QuarnEngine::Renderer* Managed(::MeshRenderer* r)
    {
        return static_cast<QuarnEngine::Renderer*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(r)));
    }
    Item& Add(std::vector<Bounds> boxes, ::MeshRenderer* r)
    {
        items.push_back(std::make_unique<Item>());
        Item& item = *items.back();
        item.boxes = std::move(boxes);
        item.renderer = r != nullptr ? Managed(r) : nullptr;
        nodes.push_back(manager.Register(&item));
        return item;
    }

    behaviourtest::World world;
    CullingManager manager;
    managed::Ref<managed::Array> planes;
    std::vector<std::unique_ptr<Item>> items;
    std::vector<Node> nodes;
    std::vector<GameObject*> objects;
};
} // namespace cullingmanagertests

using namespace cullingmanagertests;

TEST_F(CullingManagerTest, FromMatrixWritesTheSixPlanesInPlace)
{
    ASSERT_TRUE(VelmoraRuntime::FrustumPlanes::HasInPlaceExtraction());
    managed::Array* before = planes.Get();
    VelmoraRuntime::FrustumPlanes::FromMatrix(QuarnEngine::Matrix4x4::IdentityMatrix(), planes.Get());
    EXPECT_EQ(planes.Get(), before);
    // Each of the identity frustum's planes lies one unit from the origin.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(planes->Data<QuarnEngine::Plane>()[i].m_Distance, 1.0f, 1e-5f) << i;
}

TEST_F(CullingManagerTest, OutsideItemsAreHiddenForOneRenderAndShownAfterIt)
{
    ::MeshRenderer* inside = MakeRenderer("inside");
    ::MeshRenderer* outside = MakeRenderer("outside");
    ::MeshRenderer* split = MakeRenderer("split");
    ::MeshRenderer* boxless = MakeRenderer("boxless");
    ::MeshRenderer* nullBoxes = MakeRenderer("null boxes");
    Add({Box(0, 0, 0)}, inside);
    Item& out = Add({Box(5, 0, 0), Box(0, 6, 0)}, outside);
    Add({Box(5, 0, 0), Box(0.5f, 0, 0)}, split); // the second box is visible
    Add({}, boxless);
    Add({Box(9, 9, 9)}, nullBoxes).hasBoxes = false;

    manager.Cull(planes.Get());
    EXPECT_TRUE(inside->GetEnabled());
    EXPECT_FALSE(outside->GetEnabled());
    EXPECT_TRUE(split->GetEnabled());
    EXPECT_TRUE(boxless->GetEnabled());
    EXPECT_TRUE(nullBoxes->GetEnabled());
    ASSERT_EQ(manager.Hidden().size(), 1u);
    EXPECT_EQ(manager.Hidden()[0], &out);

    manager.ShowAll();
    EXPECT_TRUE(outside->GetEnabled());
    EXPECT_TRUE(manager.Hidden().empty());

    // A box straddling the frustum's face touches it.
    out.boxes = {Box(1.2f, 0, 0)};
    manager.Cull(planes.Get());
    EXPECT_TRUE(outside->GetEnabled());
    manager.ShowAll();
}

TEST_F(CullingManagerTest, ShowAllRestoresTheEarlierStateAndSkipsDestroyedRenderers)
{
    ::MeshRenderer* off = MakeRenderer("switched off by the game");
    ::MeshRenderer* doomed = MakeRenderer("destroyed during the render");
    ::MeshRenderer* kept = MakeRenderer("kept");
    off->SetEnabled(false);
    Add({Box(5, 0, 0)}, off);
    Add({Box(5, 0, 0)}, doomed);
    Add({Box(5, 0, 0)}, kept);
    Add({Box(5, 0, 0)}, nullptr); // no renderer at all

    manager.Cull(planes.Get());
    EXPECT_EQ(manager.Hidden().size(), 2u); // the switched-off one was not hidden by the cull
    DestroyObjectImmediate(objects[1], true);
    objects[1] = nullptr;
    manager.ShowAll(); // must not touch the destroyed renderer
    EXPECT_FALSE(off->GetEnabled());
    EXPECT_TRUE(kept->GetEnabled());
}

TEST_F(CullingManagerTest, UnregisteredItemsAreNotCulledAndRegistrationKeepsOrder)
{
    ::MeshRenderer* a = MakeRenderer("a");
    ::MeshRenderer* b = MakeRenderer("b");
    Item& first = Add({Box(5, 0, 0)}, a);
    Item& second = Add({Box(5, 0, 0)}, b);
    manager.Unregister(nodes[0]);
    nodes.erase(nodes.begin());
    EXPECT_EQ(manager.Count(), 1u);
    manager.Cull(planes.Get());
    EXPECT_TRUE(a->GetEnabled());
    EXPECT_FALSE(b->GetEnabled());
    ASSERT_EQ(manager.Hidden().size(), 1u);
    EXPECT_EQ(manager.Hidden()[0], &second);
    (void)first;
    manager.ShowAll();
    EXPECT_TRUE(b->GetEnabled());
}

TEST_F(CullingManagerTest, TheCullingCameraHidesWhatItsCameraCannotSeeUntilAfterTheRender)
{
    // A perspective camera at the origin looking along +z.
    GameObject* go = CreateGameObjectWithComponents("Culling Camera", "Transform", nullptr);
    objects.push_back(go);
    auto* camera = static_cast<::Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    go->AddComponentInternal(camera);
    ManagedBehaviour* b = world.AddScript(*go, VelmoraRuntime::RegisterCullingCameraClass());
    go->Activate();
    auto* culling = dynamic_cast<VelmoraRuntime::CullingCamera*>(
        static_cast<managed::Object*>(GetScriptingWrapperForObject(b)));
    ASSERT_NE(culling, nullptr);
    ASSERT_EQ(static_cast<managed::Object*>(culling->camera.Get()),
              static_cast<managed::Object*>(GetScriptingWrapperForObject(camera)));
    managed::Array* planesBefore = culling->planes.Get();

    ::MeshRenderer* ahead = MakeRenderer("ahead");
    ::MeshRenderer* behind = MakeRenderer("behind");
    // The camera's planes go to the shared manager.
    CullingManager& shared = CullingManager::Instance();
    Item front, back;
    front.boxes = {Box(0, 0, 10)};
    front.renderer = Managed(ahead);
    back.boxes = {Box(0, 0, -10)};
    back.renderer = Managed(behind);
    Node nf = shared.Register(&front);
    Node nb = shared.Register(&back);

    culling->OnPreCull();
    EXPECT_EQ(culling->planes.Get(), planesBefore); // refilled, not reallocated
    EXPECT_TRUE(ahead->GetEnabled());
    EXPECT_FALSE(behind->GetEnabled());
    culling->OnPostRender();
    EXPECT_TRUE(behind->GetEnabled());
    shared.Unregister(nf);
    shared.Unregister(nb);
}
