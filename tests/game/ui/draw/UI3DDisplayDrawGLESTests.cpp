// The UI3D display on the OpenGL ES device (surfaceless Mesa): a red cube shown by the display's
// camera, culled and rendered by the camera manager into the display's temporary render texture,
// drawn by the display's raw image over a blue panel of an overlay canvas. The image's centre
// reads red, its corners the display camera's clear colour, the panel around it blue.
#include "tests/engine/ui/images/draw/ImageDrawFixture.h"
#include "tests/game/ui/draw/DrawTestClasses.h"

#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/lighting/CameraSceneCulling.h"
#include "engine/graphics/camera/CameraRendering.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/graphics/renderer/bindings/MeshRendererBindings.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/bindings/TextureScriptingCalls.h"
#include "engine/object/transform/Transform.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "game/ui/SafeAreaAdapter.h"
#include "game/ui/UI3DDisplay.h"
#include "game/GameNames.h"
#include "tools/sample/SamplePrimitives.h"

void RegisterShaderScriptingCalls();

namespace ui3ddisplaydraw_tests
{
const int kDisplayLayer = 12;
// The display camera's clear colour: what the texture shows around the cube.
const ColorRGBAf kClear(0.0f, 1.0f, 0.0f, 1.0f);

class UI3DDisplayDraw : public imagedrawgles_tests::ImageDraw
{
protected:
    static void SetUpTestSuite() { uicoretest::registerExtraNativeClasses = &gameuidraw_tests::RegisterGameUIDrawClasses; }
    void SetUp() override
    {
        ImageDraw::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        static bool registered = [] {
            SetScriptingClassForRuntimeType(TypeOf<::MeshRenderer>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::MeshRenderer::StaticClass());
            RegisterMeshRendererScriptingCalls();
            SetScriptingClassForRuntimeType(TypeOf<::Camera>()->GetRuntimeTypeIndex(), QuarnEngine::Camera::StaticClass());
            RegisterGraphicsScriptingCalls();
            SetScriptingClassForRuntimeType(TypeOf<::RenderTexture>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::RenderTexture::StaticClass());
            RegisterTextureScriptingCalls();
            managed::Image& image = *managed::GetOrCreateImage(gamenames::kGameAssembly);
            VelmoraGame::RegisterGameUIClasses(image);
            managed::OpenAssembly(gamenames::kGameAssembly);
            for (const char* name : {"UI3DDisplayLayerSync", "UI3DDisplayRendererState", "UI3DDisplay"})
                if (managed::Class* k = image.FindClass(gamenames::kGameNamespace, name))
                    CreateManagedScriptForClass(k);
            return true;
        }();
        (void)registered;
        if (GetCameraManagerPtr() == nullptr)
            CameraManager::Create();
        InstallRendererSceneServices();
        InstallCameraRendering();
        // Scenes are culled by the lighting module's jobs, as its registration installs them.
        savedCameraHooks = GetCameraRenderingHooks();
        if (GetCameraRenderingHooks().cullScene == nullptr)
            GetCameraRenderingHooks().cullScene = &CullSceneForCamera;
        if (GetRenderBufferManagerPtr() == nullptr)
            CreateRenderBufferManager();
        unlit = ReadShader(samplecontent::kSampleUnlitTextureLocalID);
        ASSERT_NE(unlit, nullptr);
        unlit->PostLoad(0);
        ASSERT_TRUE(unlit->IsSupported());
    }
    void TearDown() override
    {
        if (ui)
            ui.reset();
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        {
            pool->DestroyAll();
            ReleaseRenderBufferManager();
        }
        if (mesh != nullptr)
            DeleteObject(mesh);
        if (unlit != nullptr)
            DeleteObject(unlit);
        GetCameraRenderingHooks() = savedCameraHooks;
        UninstallCameraRendering();
        ImageDraw::TearDown();
    }

    // A unit cube drawn unlit in one colour, on the default layer (the display moves it).
    GameObject* RedCube()
    {
        mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->Reset();
        samplecontent::FillSamplePrimitive(*mesh, 3);
        GameObject* go = CreateGameObjectWithComponents("Red Cube", "Transform", nullptr);
        ui->objects.push_back(go);
        auto* filter = static_cast<MeshFilter*>(Object::Produce(&TypeStorage::MeshFilter, 0, kMemBaseObject, kCreateObjectDefault));
        filter->Reset();
        go->AddComponentInternal(filter);
        auto* renderer =
            static_cast<::MeshRenderer*>(Object::Produce(&TypeStorage::MeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
        renderer->Reset();
        go->AddComponentInternal(renderer);
        filter->SetSharedMesh(mesh->GetInstanceID());
        Material* material = Material::CreateMaterial(unlit, 0);
        made.push_back({material, material->GetInstanceID()});
        material->SetTexture(FastPropertyName::FromName("_MainTex"),
                             MakeTexture(2, 2, std::vector<ColorRGBA32>(4, imagedrawgles_tests::kRed)));
        material->SetColor(FastPropertyName::FromName("_Color"), Vector4f(1, 1, 1, 1));
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(material->GetInstanceID(), 0);
        go->Activate();
        return go;
    }

    CameraRenderingHooks savedCameraHooks;
    Shader* unlit = nullptr;
    Mesh* mesh = nullptr;
};
} // namespace ui3ddisplaydraw_tests

using ui3ddisplaydraw_tests::UI3DDisplayDraw;

TEST_F(UI3DDisplayDraw, ARedCubeOverABluePanelReadsRedInTheImagesCentreAndBlueOutside)
{
    namespace t = imagedrawgles_tests;
    namespace d = ui3ddisplaydraw_tests;
    // The blue panel over the whole canvas; the display's image of 32 x 32 pixels on it.
    GameObject* panel = Place("Panel", root, 0, 0, t::kSize, t::kSize);
    AddTinted(panel, QuarnEngine::Color(0, 0, 1, 1));
    GameObject* host = Place("Display", panel, 0, 0, 32, 32);
    UICore::RawImage* image = Add<UICore::RawImage>(host);
    GameObject* cameraObject = CreateGameObjectWithComponents("Display Camera", "Transform", nullptr);
    cameraObject->GetTransform().SetParent(&host->GetTransform(), WorldPositionStays);
    auto* camera = static_cast<::Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    cameraObject->AddComponentInternal(camera);
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(d::kClear);
    auto* display = Add<VelmoraGame::UI3DDisplay>(host);
    display->displayCamera =
        managed::Ref<QuarnEngine::Camera>(dynamic_cast<QuarnEngine::Camera*>(uicoretest::UIWorld::Wrap(camera)));
    display->displayLayer = d::kDisplayLayer;
    root->Activate();
    cameraObject->Activate();

    GameObject* cube = RedCube();
    // Three units in front of the cube, looking at it along +z: its front face covers about half
    // of the 40-degree view.
    display->Display(dynamic_cast<QuarnEngine::GameObject*>(uicoretest::UIWorld::Wrap(cube)), QuarnEngine::Vector3{0, 0, -3},
                     QuarnEngine::Vector3{0, 0, 0});
    ASSERT_TRUE(display->renderTexture) << "the display made its texture";
    EXPECT_EQ(32, display->textureWidth);
    EXPECT_EQ(int(1u << d::kDisplayLayer), int(camera->GetCullingMask()));
    ASSERT_EQ(size_t(1), GetCameraManager().GetOffScreenCameras().size()) << "the display camera renders off screen";

    // The frame's renderer step gives the cube its world bounds, then the camera manager renders
    // the off-screen cameras, as the player loop does before the canvases draw.
    RendererSceneFrameStep();
    GetCameraManager().RenderOffscreenCameras();
    EXPECT_EQ(d::kDisplayLayer, cube->GetLayer()) << "the layer sync put the cube on the display layer before culling";
    Render();
    // The canvas centre is pixel (32, 32); the image covers pixels 16 to 47.
    ExpectPixel(32, 32, {255, 0, 0, 255}, "the cube in the image's centre");
    ExpectPixel(18, 18, {0, 255, 0, 255}, "the display camera's clear colour in the image's corner");
    ExpectPixel(45, 45, {0, 255, 0, 255}, "the display camera's clear colour in the image's other corner");
    ExpectPixel(8, 32, {0, 0, 255, 255}, "the panel left of the image");
    ExpectPixel(56, 56, {0, 0, 255, 255}, "the panel above and right of the image");

    // Disabled, the display gives its texture back and hides the image: the panel shows through.
    UICore::UIObjectCalls::SetEnabled(display, false);
    EXPECT_FALSE(display->renderTexture);
    EXPECT_FALSE(UICore::UIObjectCalls::GetEnabled(image));
    Render();
    ExpectPixel(32, 32, {0, 0, 255, 255}, "the panel where the image was");
}
