// Canvases drawn on the OpenGL ES device (surfaceless Mesa) with the sample's "UI/Default"
// shader through the default UI material, read back from a 64 x 64 target: an overlay canvas with
// an opaque red quad, a half-transparent green textured quad over part of it and a blue quad cut
// by a clip rect; then a world-space canvas emitted for a camera and drawn by a stand-in of the
// intermediate renderer (the real one belongs to the intermediate-renderer module).
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/ui/batching/CanvasDrawing.h"
#include "engine/ui/batching/UIBatchGeneration.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/ui/batching/draw/UIDrawTestSupport.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleUIShaders.h"

namespace canvasdrawgles_tests
{
const int kSize = 64;

struct GeneratedShaders
{
    std::string folder;
    bool ok = false;
    GeneratedShaders()
    {
        char pattern[] = "/tmp/uidrawXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        ok = samplecontent::WriteSampleShaders(folder);
    }
    ~GeneratedShaders()
    {
        unlink((folder + "/" + samplecontent::kSampleShadersFile).c_str());
        rmdir(folder.c_str());
    }
};
GeneratedShaders& Generated()
{
    static GeneratedShaders g;
    return g;
}

struct MeshDeleter
{
    void operator()(Mesh* m) const { QUARN_DELETE(m, kMemGeometry); }
};
typedef std::unique_ptr<Mesh, MeshDeleter> MeshPtr;

// A quad over [x0, x1) x [y0, y1) of its object with texture coordinates 0..1.
MeshPtr Quad(float x0, float y0, float x1, float y1)
{
    MeshPtr mesh(QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry));
    const Vector3f v[4] = {Vector3f(x0, y0, 0), Vector3f(x1, y0, 0), Vector3f(x1, y1, 0), Vector3f(x0, y1, 0)};
    mesh->SetVertices(v, 4);
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    mesh->SetUVs(0, uv, 2, 4);
    mesh->SetSubMeshCount(1, false);
    const int32_t tris[6] = {0, 1, 2, 2, 3, 0};
    mesh->SetIndicesFrom32(tris, 6, 0, kMeshTopologyTriangles, true);
    return mesh;
}

// What a world-space canvas handed to cameras, drawn later by the stand-in.
std::vector<UI::CanvasBatchRendererDesc>& Emitted()
{
    static std::vector<UI::CanvasBatchRendererDesc> list;
    return list;
}
void RecordEmission(const UI::CanvasBatchRendererDesc& desc, Camera*)
{
    canvasdrawgles_tests::Emitted().push_back(desc);
}

class CanvasDrawGLES : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Texture::ResetGlobalStateForTests();
        ASSERT_TRUE(Generated().ok);
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        headlessgles::Install();
        RegisterGLESDevice();
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        GlobalShaderState::Create();
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        mapper = static_cast<ScriptMapper*>(
            Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerPtr(kScriptMapperSlot, mapper);
        shader = ReadShader(samplecontent::kSampleUIDefaultLocalID);
        ASSERT_NE(shader, nullptr);
        shader->PostLoad(0);
        ASSERT_TRUE(shader->IsSupported());
        mapper->AddShader(shader);
        white = MakeTexture(ColorRGBA32(255, 255, 255, 255));
        green = MakeTexture(ColorRGBA32(0, 255, 0, 255));
        Emitted().clear();
    }
    void TearDown() override
    {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            if (FindObjectInInstanceIDMap(it->second) == it->first)
                DestroyObjectImmediate(it->first, true);
        UI::GetCanvasIntermediateRendererHooks() = UI::CanvasIntermediateRendererHooks();
        for (Object* o : made)
            DeleteObject(o);
        // The default UI material is made again by the next test (its shader goes now).
        ObjectArray materials(kMemTempAlloc);
        FindObjectsOfType(TypeOf<Material>(), materials, false);
        for (Object* m : materials)
            DeleteObject(m);
        if (shader != nullptr)
            DeleteObject(shader);
        if (mapper != nullptr)
        {
            SetManagerPtr(kScriptMapperSlot, nullptr);
            DeleteObject(mapper);
        }
        if (device != nullptr)
        {
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            GlobalShaderState::Destroy();
        }
        Texture::ResetGlobalStateForTests();
        GfxTest::TearDown();
    }

    Shader* ReadShader(long long localID)
    {
        const std::string path = Generated().folder + "/" + samplecontent::kSampleShadersFile;
        SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
        Shader* s = static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        bool read = false;
        if (file->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0) == 0 && file->IsAvailable(localID))
        {
            file->ReadObject(localID, false, *s);
            read = true;
        }
        file->Release();
        if (!read)
        {
            DeleteObject(s);
            return nullptr;
        }
        return s;
    }
    Texture2D* MakeTexture(ColorRGBA32 colour)
    {
        Texture2D* t = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        made.push_back(t);
        EXPECT_TRUE(t->InitTexture(2, 2, kTexFormatRGBA32, 0, 1, -1, 0));
        const ColorRGBA32 texels[4] = {colour, colour, colour, colour};
        t->SetPixels32(0, texels, 4);
        t->Apply(false, false);
        return t;
    }
    GameObject* Make(const char* name, GameObject* parent = nullptr)
    {
        GameObject* go = canvastestsupport_draw::MakeUIObject(name, parent);
        objects.push_back({go, go->GetInstanceID()});
        return go;
    }
    UI::CanvasRenderer* Graphic(GameObject* canvas, Mesh* mesh, Texture2D* texture, const ColorRGBAf& colour)
    {
        GameObject* go = Make("Graphic", canvas);
        // At the canvas's origin: the mesh gives the place.
        canvastestsupport_draw::RectOf(go).SetLocalPosition(Vector3f(0, 0, 0));
        UI::CanvasRenderer* r = canvastestsupport_draw::AddRenderer(go);
        r->SetMesh(mesh);
        r->SetMaterialCount(1);
        r->SetMaterial(UI::GetDefaultCanvasMaterial(), 0);
        r->SetTexture(texture);
        r->SetColor(colour);
        return r;
    }
    void BindAndClear(const float colour[4])
    {
        RenderTargetSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        setup.color[0] = backBuffer.color;
        setup.colorCount = 1;
        setup.depth = backBuffer.depth;
        setup.cubemapFace = -1;
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        device->Clear(7, colour, 1.0f, 0);
    }
    std::vector<int> Pixel(int x, int y)
    {
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data()));
        const size_t i = (size_t(y) * kSize + size_t(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    void ExpectPixel(int x, int y, const std::vector<int>& expected, const char* what)
    {
        const std::vector<int> got = Pixel(x, y);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], expected[i], 2) << what << " at (" << x << ", " << y << ") component " << i;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    ScriptMapper* mapper = nullptr;
    Shader* shader = nullptr;
    Texture2D* white = nullptr;
    Texture2D* green = nullptr;
    std::vector<Object*> made;
    std::vector<std::pair<Object*, int32_t>> objects;
};
} // namespace canvasdrawgles_tests

using canvasdrawgles_tests::CanvasDrawGLES;

TEST_F(CanvasDrawGLES, OverlayCanvasDrawsBlendedTexturedAndClippedQuads)
{
    namespace d = canvasdrawgles_tests;
    Material* material = UI::GetDefaultCanvasMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "Default UI Material");
    EXPECT_EQ(material->GetShader(), shader);
    EXPECT_EQ(UI::GetDefaultCanvasMaterial(), material) << "made once";

    // The overlay canvas fills the 64 x 64 screen; its space runs from -32 to 32.
    GameObject* root = Make("Overlay");
    UI::Canvas* canvas = canvastestsupport_draw::AddCanvas(root);
    d::MeshPtr red = d::Quad(-32, -32, 0, 0);
    d::MeshPtr half = d::Quad(-16, -16, 16, 16);
    d::MeshPtr blue = d::Quad(0, 0, 32, 32);
    Graphic(root, red.get(), white, ColorRGBAf(1, 0, 0, 1));
    Graphic(root, half.get(), green, ColorRGBAf(1, 1, 1, 0.5f));
    UI::CanvasRenderer* clipped = Graphic(root, blue.get(), white, ColorRGBAf(0, 0, 1, 1));
    const float clip[4] = {0, 0, 16, 32};
    clipped->EnableRectClipping(clip);
    canvastestsupport_draw::Frame();

    UI::FinishCanvasBatchJobs(*canvas);
    UI::CanvasBatchOutput* out = UI::GetCanvasBatchOutput(*canvas);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->groups.size(), 1u);
    EXPECT_EQ(out->batchCount, 3u) << "texture and clipping break the batches";

    const float background[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    BindAndClear(background);
    UI::DrawOverlays(0);
    ExpectPixel(8, 8, {255, 0, 0, 255}, "opaque red");
    ExpectPixel(24, 24, {128, 128, 0, 255}, "half green over red");
    ExpectPixel(40, 24, {26, 153, 26, 255}, "half green over the background");
    ExpectPixel(8, 56, {51, 51, 51, 255}, "background");
    ExpectPixel(40, 56, {0, 0, 255, 255}, "blue inside the clip rect");
    ExpectPixel(40, 40, {0, 0, 255, 255}, "blue over green");
    ExpectPixel(56, 56, {51, 51, 51, 255}, "clipped part shows the background");
    ExpectPixel(56, 40, {51, 51, 51, 255}, "clipped part shows the background");

    // A display that no overlay canvas targets: nothing drawn, no stencil clear.
    BindAndClear(background);
    UI::DrawOverlays(1);
    ExpectPixel(8, 8, {51, 51, 51, 255}, "other display");
}

TEST_F(CanvasDrawGLES, WorldCanvasIsEmittedForTheCameraAndDraws)
{
    namespace d = canvasdrawgles_tests;
    UI::GetCanvasIntermediateRendererHooks().emitCanvasBatchRenderer = &d::RecordEmission;
    GameObject* root = Make("World");
    UI::Canvas* canvas = canvastestsupport_draw::AddCanvas(root, UI::kWorldSpace);
    canvastestsupport_draw::RectOf(root).SetLocalPosition(Vector3f(100, 0, 0));
    d::MeshPtr quad = d::Quad(0, 0, 10, 10);
    Graphic(root, quad.get(), white, ColorRGBAf(0, 1, 0, 1));
    canvas->SetSortingOrder(7);
    canvastestsupport_draw::Frame();

    Camera* camera = canvastestsupport_draw::MakeCamera("Camera");
    objects.push_back({&camera->GetGameObject(), camera->GetGameObject().GetInstanceID()});
    UI::EmitForCamera(camera);
    ASSERT_EQ(d::Emitted().size(), 1u);
    const UI::CanvasBatchRendererDesc& desc = d::Emitted()[0];
    EXPECT_EQ(desc.batchCount, 1);
    EXPECT_EQ(desc.batchIndex, 1);
    EXPECT_EQ(desc.sortingKey & 0xFFFFu, uint64_t(7 + 32768));
    EXPECT_EQ((desc.sortingKey >> 16) & 0xFFFFu, 0x8000u) << "the default sorting layer";
    EXPECT_EQ(desc.sortingKey >> 44, 0xFFFFFu);
    EXPECT_EQ(desc.matrix.Get(0, 3), 100.0f) << "the root canvas's transform";
    EXPECT_NEAR(desc.center.x, 5.0f, 1e-5f);
    EXPECT_NEAR(desc.extents.y, 5.0f, 1e-5f);

    // The stand-in renderer: the camera's view (an orthographic box over x 100 .. 110) and the
    // emitted matrix, then the group's batches with the material's passes.
    const float background[4] = {0, 0, 0, 1};
    BindAndClear(background);
    UI::SetGUIZTestMode(4.0f);
    Matrix4x4f identity;
    identity.SetIdentity();
    Matrix4x4f projection;
    projection.SetOrtho(100.0f, 120.0f, 0.0f, 20.0f, -10.0f, 10.0f);
    device->SetWorldMatrix(identity);
    device->SetViewMatrix(identity);
    device->SetProjectionMatrix(projection);
    device->UpdateViewProjectionMatrix();
    Material* material = static_cast<Material*>(FindObjectInInstanceIDMap(desc.materialID));
    ASSERT_NE(material, nullptr);
    UI::DrawCanvasBatches(*device, *material, desc.matrix, desc.vertexBuffer, desc.vertexStride, desc.vertexDeclaration,
                          desc.indexBuffer, desc.batches, desc.batchCount);
    ExpectPixel(16, 16, {0, 255, 0, 255}, "the world canvas's quad");
    ExpectPixel(48, 48, {0, 0, 0, 255}, "outside it");
}

TEST_F(CanvasDrawGLES, NestedCanvasDrawsAtItsPlaceBetweenTheRootsGroups)
{
    namespace d = canvasdrawgles_tests;
    // Root: red at the bottom left, then (after the nested canvas in the hierarchy) blue over the
    // middle; the nested canvas's green lies between them.
    GameObject* root = Make("Overlay");
    UI::Canvas* canvas = canvastestsupport_draw::AddCanvas(root);
    d::MeshPtr red = d::Quad(-32, -32, 8, 8);
    d::MeshPtr green = d::Quad(-24, -24, 16, 16);
    d::MeshPtr blue = d::Quad(-8, -8, 32, 32);
    Graphic(root, red.get(), white, ColorRGBAf(1, 0, 0, 1));
    GameObject* nestedObject = Make("Nested", root);
    canvastestsupport_draw::RectOf(nestedObject).SetLocalPosition(Vector3f(0, 0, 0));
    canvastestsupport_draw::AddCanvas(nestedObject);
    Graphic(nestedObject, green.get(), white, ColorRGBAf(0, 1, 0, 1));
    Graphic(root, blue.get(), white, ColorRGBAf(0, 0, 1, 1));
    canvastestsupport_draw::Frame();
    UI::FinishCanvasBatchJobs(*canvas);
    ASSERT_NE(UI::GetCanvasBatchOutput(*canvas), nullptr);
    ASSERT_EQ(UI::GetCanvasBatchOutput(*canvas)->groups.size(), 3u);

    const float background[4] = {0, 0, 0, 1};
    BindAndClear(background);
    UI::DrawOverlays(0);
    ExpectPixel(4, 4, {255, 0, 0, 255}, "red alone");
    ExpectPixel(16, 16, {0, 255, 0, 255}, "nested green over the root's red");
    ExpectPixel(32, 32, {0, 0, 255, 255}, "the root's blue over the nested green");
    ExpectPixel(60, 60, {0, 0, 255, 255}, "blue alone");
}
