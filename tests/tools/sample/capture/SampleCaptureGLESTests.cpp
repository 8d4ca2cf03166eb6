// Screenshots of the player on the sample's first scene with the OpenGL ES device on a headless
// EGL context: a capture at factor 1 stores the back buffer as a PNG, a capture at factor 2
// renders the cameras four times with sub-pixel offsets into a picture twice the screen's size,
// consecutive captures are stored in order, and a picture too large to hold is dropped. A camera
// driven through its scripting calls renders into a render texture on demand: its clear colour
// fills its viewport only, and a culled layer's mesh is absent; a mesh queued with
// Graphics.DrawMesh shows in that camera's next render for one frame, and Graphics.Blit with an
// inverting material inverts the texture into another.
#include <gtest/gtest.h>
#include <png.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include "engine/animation/animator/Animator.h"
#include "engine/core/containers/String.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/ScreenCapture.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shadows/ShadowsModule.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/ScreenCaptureRequest.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Rect.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/GraphicsDrawMesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "platform/managed/Runtime.h"
#include "engine/lighting/LightingModule.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/particles/ParticleModule.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/SpriteMask.h"
#include "engine/sprites/SpriteRenderer.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerGraphicsStartup.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/ui/canvas/UIModule.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "tools/sample/SampleBillboard.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleImages.h"
#include "tools/sample/SamplePicture.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleSkinning.h"
#include "tools/sample/SampleSprites.h"

namespace samplecapturegles
{
int32_t g_Width = 100;
int32_t g_Height = 50;

class CaptureScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return g_Width; }
    int32_t GetHeight() override { return g_Height; }
    void ReapplyResolution() override {}
};
ScreenManager* MakeScreen()
{
    return new CaptureScreen();
}

std::string g_Documents;
core::string DocumentsFolder()
{
    return core::string(g_Documents.c_str());
}

// RGBA rows, top row first, as libpng reads them; empty when the file is no PNG.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};
Picture ReadPNG(const std::string& path)
{
    Picture picture;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    image.format = PNG_FORMAT_RGBA;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr))
        picture = Picture();
    return picture;
}

int Difference(const uint8_t* a, const uint8_t* b)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

// The texture's pixel, read from the active render target.
void TexturePixel(RenderTexture* texture, int x, int y, uint8_t rgba[4])
{
    RenderTexture::SetActive(texture);
    GetGfxDevice()->CaptureScreenshot(x, y, 1, 1, rgba);
    RenderTexture::SetActive(nullptr);
}

// Takes the capture as the surface glue does before presenting a frame.
void CaptureAfterFrame()
{
    PlayerLoop();
    ICaptureScreenshot* capture = GetICaptureScreenshot();
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(capture->IsCaptureScreenshotPending());
    capture->CaptureNow();
    EXPECT_FALSE(capture->IsCaptureScreenshotPending());
}
} // namespace samplecapturegles

TEST(SampleCaptureGLES, ScreenshotsAtFactorOneAndTwoAreStoredAsPNG)
{
    namespace d = samplecapturegles;
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    sampletest::TempFolder folder;
    const std::string data = folder.Path("Data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    d::g_Documents = folder.Path("Documents");
    ASSERT_EQ(mkdir(d::g_Documents.c_str(), 0755), 0);
    SetScreenCaptureDocumentsFolderFunction(&d::DocumentsFolder);
    // As the client's module list registers it.
    RegisterScreenCaptureModule(GetModuleCallbacks());
    RegisterLightingClasses();
    InstallShadowRenderLoopHooks();
    UI::RegisterUIClasses();
    RegisterParticleClasses();
    RegisterPhysics2DClasses();
    // The first scene's animated object.
    RegisterAnimatorClass();
    RegisterSpriteClasses();
    RegisterSpriteRendererClass();
    // The 2D body's sorting group and the sprite mask its coin is clipped by.
    RegisterSortingGroupClass();
    RegisterSpriteMaskClass();
    PlayerInitRuntime();
    ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
    ASSERT_TRUE(InitializeEngineNoGraphics());
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    samplecontent::ProjectSettings settings = samplecontent::DefaultSampleSettings();
    ASSERT_TRUE(samplecontent::WriteManagersFiles(data, settings));
    ASSERT_TRUE(samplecontent::WriteSampleShaders(data));
    ASSERT_TRUE(samplecontent::WriteSampleMaterials(data));
    ASSERT_TRUE(samplecontent::WriteSampleMeshes(data));
    ASSERT_TRUE(samplecontent::WriteSampleSkinnedMeshes(data));
    ASSERT_TRUE(samplecontent::WriteSamplePictureAssets(data));
    ASSERT_TRUE(samplecontent::WriteSampleSpriteAssets(data));
    ASSERT_TRUE(samplecontent::WriteSampleBillboardAssets(data));
    ASSERT_TRUE(samplecontent::WriteSampleImages(folder.Path("")));
    ASSERT_TRUE(samplecontent::WriteFirstScene(data, settings));
    ASSERT_TRUE(PlayerInitEngineNoGraphics(data.c_str(), folder.Path("").c_str()));
    if (GetScreenManagerPtr() == nullptr)
    {
        GetScreenManagerHooks().createPlatformScreenManager = &d::MakeScreen;
        CreateScreenManager();
    }
    headlessgles::Install();
    GfxDevice* device = InitializeGfxDevice(0);
    ASSERT_NE(device, nullptr);
    headlessgles::BackBuffer backBuffer =
        headlessgles::CreateBackBuffer(*static_cast<GfxDeviceGLES*>(device), d::g_Width, d::g_Height);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    EXPECT_EQ(PlayerLoadFirstSceneChecked(false), nullptr);
    ASSERT_NE(FindMainCameraComponent(), nullptr);
    SetPlayerRenderingEnabled(true);
    for (int frame = 0; frame < 3; ++frame)
        PlayerLoop();

    // Factor 1: the back buffer as it is, top row first in the file.
    RequestScreenCapture(core::string("one.png"), 1);
    d::CaptureAfterFrame();
    std::vector<uint8_t> backPixels(size_t(d::g_Width) * d::g_Height * 4);
    ASSERT_TRUE(device->CaptureScreenshot(0, 0, d::g_Width, d::g_Height, backPixels.data()));
    WaitForScreenshotWriter();
    const d::Picture one = d::ReadPNG(d::g_Documents + "/one.png");
    ASSERT_EQ(one.width, d::g_Width);
    ASSERT_EQ(one.height, d::g_Height);
    int mismatches = 0;
    for (int y = 0; y < d::g_Height; ++y)
        for (int x = 0; x < d::g_Width; ++x)
        {
            const uint8_t* back = &backPixels[(size_t(d::g_Height - 1 - y) * d::g_Width + x) * 4];
            if (d::Difference(one.At(x, y), back) > 3)
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);

    // Factor 2: twice the size; the four passes see the pixel at four offsets, so blocks where
    // an edge crosses the pixel differ inside while the flat background stays one colour, and
    // each block's mean is close to the pixel seen at the centre.
    RequestScreenCapture(core::string("two.png"), 2);
    d::CaptureAfterFrame();
    WaitForScreenshotWriter();
    const d::Picture two = d::ReadPNG(d::g_Documents + "/two.png");
    ASSERT_EQ(two.width, 2 * d::g_Width);
    ASSERT_EQ(two.height, 2 * d::g_Height);
    int splitBlocks = 0, flatBlocks = 0, farBlocks = 0;
    for (int y = 0; y < d::g_Height; ++y)
        for (int x = 0; x < d::g_Width; ++x)
        {
            const uint8_t* p[4] = {two.At(2 * x, 2 * y), two.At(2 * x + 1, 2 * y), two.At(2 * x, 2 * y + 1),
                                   two.At(2 * x + 1, 2 * y + 1)};
            int spread = 0;
            for (int k = 1; k < 4; ++k)
                spread = std::max(spread, d::Difference(p[0], p[k]));
            if (spread > 30)
                ++splitBlocks;
            else if (spread <= 3)
                ++flatBlocks;
            uint8_t mean[3];
            for (int ch = 0; ch < 3; ++ch)
                mean[ch] = uint8_t((p[0][ch] + p[1][ch] + p[2][ch] + p[3][ch] + 2) / 4);
            if (d::Difference(mean, one.At(x, y)) > 60)
                ++farBlocks;
        }
    EXPECT_GT(splitBlocks, 10) << "edges seen at sub-pixel offsets";
    EXPECT_GT(flatBlocks, d::g_Width * d::g_Height / 3) << "the background stays flat";
    EXPECT_LT(farBlocks, d::g_Width * d::g_Height / 10) << "blocks average to the screen's picture";
    // The cameras have their own projections back.
    EXPECT_TRUE(FindMainCameraComponent()->IsProjectionImplicit());

    // Two captures in consecutive frames: two files, the second written after the first.
    RequestScreenCapture(core::string("first.png"), 0);
    d::CaptureAfterFrame();
    RequestScreenCapture(core::string("second.png"), 0);
    d::CaptureAfterFrame();
    WaitForScreenshotWriter();
    struct stat a = {}, b = {};
    ASSERT_EQ(stat((d::g_Documents + "/first.png").c_str(), &a), 0);
    ASSERT_EQ(stat((d::g_Documents + "/second.png").c_str(), &b), 0);
    EXPECT_LE(a.st_mtim.tv_sec * 1000000000LL + a.st_mtim.tv_nsec, b.st_mtim.tv_sec * 1000000000LL + b.st_mtim.tv_nsec);

    // A camera made by a script renders on demand into a texture: the clear colour inside its
    // viewport only, the display cube drawn while its layer is in the culling mask and absent
    // once it is culled.
    {
        typedef managed::Object MObj;
        RenderTexture* texture = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        texture->Reset();
        texture->SetWidth(32);
        texture->SetHeight(32);
        texture->SetColorFormat(0);
        ASSERT_TRUE(texture->Create());
        GameObject* go = CreateGameObjectWithComponents("Script Camera", "Transform", "Camera", nullptr);
        ASSERT_NE(go, nullptr);
        Camera* camera = go->QueryComponent<Camera>();
        ASSERT_NE(camera, nullptr);
        camera->SetEnabled(false); // renders only when asked
        MObj* self = static_cast<MObj*>(GetScriptingWrapperForObject(camera));
        MObj* main = static_cast<MObj*>(GetScriptingWrapperForObject(FindMainCameraComponent()));
        d::Call<void (*)(MObj*, MObj*)>("QuarnEngine.Camera::CopyFrom")(self, main);
        d::Call<void (*)(MObj*, MObj*)>("QuarnEngine.Camera::set_targetTexture")(
            self, static_cast<MObj*>(GetScriptingWrapperForObject(texture)));
        d::Call<void (*)(MObj*, int32_t)>("QuarnEngine.Camera::set_clearFlags")(self, 2);
        auto setColor = d::Call<void (*)(MObj*, const QuarnEngine::Color*)>("QuarnEngine.Camera::INTERNAL_set_backgroundColor");
        auto setRect = d::Call<void (*)(MObj*, const QuarnEngine::Rect*)>("QuarnEngine.Camera::INTERNAL_set_rect");
        auto setMask = d::Call<void (*)(MObj*, int32_t)>("QuarnEngine.Camera::set_cullingMask");
        auto render = d::Call<void (*)(MObj*)>("QuarnEngine.Camera::Render");
        GameObject* cube = sampletest::FindGameObject("Display Cube");
        ASSERT_NE(cube, nullptr);
        const int32_t cubeLayerBit = int32_t(1u << cube->GetLayer());
        // The whole texture blue with nothing drawn.
        const QuarnEngine::Color blue(0, 0, 1, 1), red(1, 0, 0, 1);
        const QuarnEngine::Rect full(0, 0, 1, 1), centre(0.25f, 0.25f, 0.5f, 0.5f);
        setColor(self, &blue);
        setRect(self, &full);
        setMask(self, 0);
        render(self);
        // Then red in the centre half, everything drawn, then with the cube's layer culled.
        setColor(self, &red);
        setRect(self, &centre);
        setMask(self, -1);
        render(self);
        uint8_t corner[4], middle[4];
        d::TexturePixel(texture, 1, 1, corner);
        d::TexturePixel(texture, 16, 16, middle);
        EXPECT_LE(corner[0], 3);
        EXPECT_GE(corner[2], 250) << "outside the viewport the texture keeps its blue";
        const bool cubeDrawn = !(middle[0] >= 250 && middle[1] <= 3 && middle[2] <= 3);
        EXPECT_TRUE(cubeDrawn) << "the display cube covers the centre: " << int(middle[0]) << " " << int(middle[1])
                               << " " << int(middle[2]);
        setMask(self, ~cubeLayerBit);
        render(self);
        d::TexturePixel(texture, 16, 16, middle);
        EXPECT_GE(middle[0], 250);
        EXPECT_LE(middle[1], 3);
        EXPECT_LE(middle[2], 3);
        uint8_t edge[4];
        d::TexturePixel(texture, 9, 16, edge);
        EXPECT_GE(edge[0], 250) << "just inside the viewport's left edge";
        d::TexturePixel(texture, 6, 16, edge);
        EXPECT_GE(edge[2], 250) << "just outside it";

        // Graphics.DrawMesh through its managed member: the cube's mesh and material drawn at the
        // cube's place on a layer of its own appear in the next render of a camera that sees only
        // that layer, for the current frame only.
        {
            MeshFilter* filter = cube->QueryComponent<MeshFilter>();
            Renderer* renderer = cube->QueryComponent<Renderer>();
            ASSERT_TRUE(filter != nullptr && renderer != nullptr && filter->GetSharedMeshPtr() != nullptr);
            Object* material = FindObjectInInstanceIDMap(renderer->GetMaterial(0));
            ASSERT_NE(material, nullptr);
            const Matrix4x4f& world = cube->GetTransform().GetLocalToWorldMatrix();
            QuarnEngine::Matrix4x4 matrix;
            std::memcpy(&matrix, world.m_Data, sizeof(matrix));
            const int32_t drawLayer = 30;
            setRect(self, &full);
            setMask(self, int32_t(1u << drawLayer));
            render(self);
            d::TexturePixel(texture, 16, 16, middle);
            EXPECT_GE(middle[0], 250) << "nothing on the layer yet";
            QuarnEngine::Graphics::DrawMesh(
                static_cast<QuarnEngine::Mesh*>(static_cast<MObj*>(GetScriptingWrapperForObject(filter->GetSharedMeshPtr()))),
                matrix, static_cast<QuarnEngine::Material*>(static_cast<MObj*>(GetScriptingWrapperForObject(material))),
                drawLayer);
            render(self);
            d::TexturePixel(texture, 16, 16, middle);
            EXPECT_FALSE(middle[0] >= 250 && middle[1] <= 3 && middle[2] <= 3)
                << "the drawn cube covers the centre: " << int(middle[0]) << " " << int(middle[1]) << " "
                << int(middle[2]);
            d::TexturePixel(texture, 1, 1, corner);
            EXPECT_GE(corner[0], 250) << "the corner keeps the clear colour";
            EXPECT_LE(corner[2], 3);
            // The next frame has no such draw.
            PlayerLoop();
            render(self);
            d::TexturePixel(texture, 16, 16, middle);
            EXPECT_GE(middle[0], 250);
            EXPECT_LE(middle[1], 3);
        }

        // Two props with the cube's mesh and material under one root, combined by the script
        // call of static batching: the camera sees the same pixels before and after, and both
        // renderers now draw sub-mesh ranges of one combined mesh.
        {
            MeshFilter* filter = cube->QueryComponent<MeshFilter>();
            Renderer* cubeRenderer = cube->QueryComponent<Renderer>();
            GameObject* root = CreateGameObjectWithComponents("Static Props", "Transform", nullptr);
            ASSERT_NE(root, nullptr);
            root->GetTransform().SetPosition(cube->GetTransform().GetPosition());
            const int32_t propLayer = 29;
            GameObject* props[2] = {};
            for (int i = 0; i < 2; ++i)
            {
                props[i] = CreateGameObjectWithComponents("Prop", "Transform", "MeshFilter", "MeshRenderer", nullptr);
                ASSERT_NE(props[i], nullptr);
                props[i]->SetLayer(propLayer);
                props[i]->GetTransform().SetParent(&root->GetTransform());
                props[i]->GetTransform().SetLocalPosition(Vector3f(i == 0 ? -0.4f : 0.4f, 0.0f, 0.0f));
                props[i]->GetTransform().SetLocalScale(Vector3f(0.5f, 0.5f, 0.5f));
                props[i]->QueryComponent<MeshFilter>()->SetSharedMesh(filter->GetSharedMeshPtr()->GetInstanceID());
                Renderer* r = props[i]->QueryComponent<Renderer>();
                r->SetMaterialCount(1);
                r->SetMaterial(cubeRenderer->GetMaterial(0), 0);
            }
            setRect(self, &full);
            setMask(self, int32_t(1u << propLayer));
            auto picture = [&] {
                render(self);
                std::vector<uint8_t> pixels(32 * 32 * 4);
                RenderTexture::SetActive(texture);
                GetGfxDevice()->CaptureScreenshot(0, 0, 32, 32, pixels.data());
                RenderTexture::SetActive(nullptr);
                return pixels;
            };
            const std::vector<uint8_t> before = picture();
            int covered = 0;
            for (size_t k = 0; k < before.size(); k += 4)
                if (!(before[k] >= 250 && before[k + 1] <= 3 && before[k + 2] <= 3))
                    ++covered;
            EXPECT_GT(covered, 20) << "the props are in view";
            d::Call<void (*)(MObj*)>("QuarnEngine.StaticBatchingUtility::Combine")(
                static_cast<MObj*>(GetScriptingWrapperForObject(root)));
            auto partOfBatch = d::Call<bool (*)(MObj*)>("QuarnEngine.Renderer::get_isPartOfStaticBatch");
            const MeshFilter* first = props[0]->QueryComponent<MeshFilter>();
            const MeshFilter* second = props[1]->QueryComponent<MeshFilter>();
            EXPECT_TRUE(partOfBatch(static_cast<MObj*>(GetScriptingWrapperForObject(props[0]->QueryComponent<Renderer>()))));
            EXPECT_TRUE(partOfBatch(static_cast<MObj*>(GetScriptingWrapperForObject(props[1]->QueryComponent<Renderer>()))));
            EXPECT_EQ(first->GetSharedMeshPtr(), second->GetSharedMeshPtr()) << "one combined mesh";
            EXPECT_NE(first->GetSharedMeshPtr(), filter->GetSharedMeshPtr());
            const std::vector<uint8_t> after = picture();
            int differing = 0;
            for (size_t k = 0; k < before.size(); k += 4)
                if (d::Difference(&before[k], &after[k]) > 6)
                    ++differing;
            EXPECT_LE(differing, 2) << "combining changes what the camera sees";
            DestroyObjectImmediate(root, true);
        }

        // Graphics.Blit through its managed member with the sample's colour-inverting material:
        // the red texture arrives cyan in the destination, the source unchanged.
        {
            Shader* invert = GetScriptMapper()->FindShader("Sample/Invert Colors");
            ASSERT_NE(invert, nullptr);
            Material* material = Material::CreateMaterial(invert, 0);
            ASSERT_NE(material, nullptr);
            RenderTexture* inverted = static_cast<RenderTexture*>(
                Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
            inverted->Reset();
            inverted->SetWidth(32);
            inverted->SetHeight(32);
            inverted->SetColorFormat(0);
            ASSERT_TRUE(inverted->Create());
            QuarnEngine::Graphics::Blit(
                static_cast<QuarnEngine::Object*>(static_cast<MObj*>(GetScriptingWrapperForObject(texture))),
                static_cast<QuarnEngine::RenderTexture*>(static_cast<MObj*>(GetScriptingWrapperForObject(inverted))),
                static_cast<QuarnEngine::Material*>(static_cast<MObj*>(GetScriptingWrapperForObject(material))));
            uint8_t out[4];
            for (const int xy : {1, 16, 30})
            {
                d::TexturePixel(inverted, xy, xy, out);
                EXPECT_LE(out[0], 3) << "at " << xy;
                EXPECT_GE(out[1], 250) << "at " << xy;
                EXPECT_GE(out[2], 250) << "at " << xy;
            }
            d::TexturePixel(texture, 16, 16, middle);
            EXPECT_GE(middle[0], 250);
            EXPECT_LE(middle[2], 3);
            DestroyObjectImmediate(inverted, true);
            DestroyObjectImmediate(material, true);
        }
        DestroyObjectImmediate(go, true);
        DestroyObjectImmediate(texture, true);
    }

    // A picture that cannot be held is dropped with the capture failure, nothing is stored.
    d::g_Width = 600000000;
    d::g_Height = 1;
    RequestScreenCapture(core::string("huge.png"), 16);
    PlayerLoop();
    GetICaptureScreenshot()->CaptureNow();
    EXPECT_FALSE(IsScreenCapturePending());
    WaitForScreenshotWriter();
    EXPECT_FALSE(sampletest::FileExists(d::g_Documents + "/huge.png"));
    d::g_Width = 100;
    d::g_Height = 50;

    EXPECT_TRUE(PlayerQuit(true));
    headlessgles::DestroyBackBuffer(*static_cast<GfxDeviceGLES*>(device), backBuffer);
    DestroyGfxDevice();
    PlayerCleanupRuntime();
    SetScreenCaptureDocumentsFolderFunction(nullptr);
}
