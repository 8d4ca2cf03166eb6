// Grab passes and quad clears on the headless OpenGL ES device (surfaceless Mesa), with the
// sample generator's shaders: a grab pass copies the bound render texture into a pooled
// texture that the next pass ("Sample/Unlit Texture") samples, through the render loop's
// prepared grab map and at once through the current camera; a named grab is copied once per
// map, the default one at every pass; the built-in clear shader's eight passes clear with a
// quad inside the viewport only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/GrabPass.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/GraphicsHelper.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tools/sample/SampleShaders.h"

namespace grabpassglesdraw_tests
{
using namespace shaderobject_tests;

// "Sample/Unlit Texture": _MainTex times _Color.
const long long kUnlitTextureLocalID = 1;
const int kSize = 64;

struct GeneratedShaders
{
    std::string folder;
    bool ok = false;
    GeneratedShaders()
    {
        char pattern[] = "/tmp/grabpassdrawXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        ok = samplecontent::WriteSampleShaders(folder) && samplecontent::WriteSampleBuiltinResources(folder);
    }
    ~GeneratedShaders()
    {
        unlink((folder + "/" + samplecontent::kSampleShadersFile).c_str());
        unlink((folder + "/" + samplecontent::kSampleBuiltinResourcesFile).c_str());
        rmdir(folder.c_str());
    }
};
GeneratedShaders& Generated()
{
    static GeneratedShaders shaders;
    return shaders;
}

class GrabTestScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kSize; }
    int32_t GetHeight() override { return kSize; }
};
ScreenManager* MakeGrabTestScreen()
{
    return QUARN_NEW(GrabTestScreen, kMemDefault)();
}

struct Vertex
{
    float x, y, z;
    float u, v;
};

class GrabPassGLESDraw : public ShaderObjectTest
{
protected:
    void SetUp() override
    {
        ShaderObjectTest::SetUp();
        ASSERT_TRUE(Generated().ok);
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        CreateTextureIdMap();
        headlessgles::Install();
        // The global device: render textures create their surfaces through it.
        RegisterGLESDevice();
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        GlobalShaderState::Create();
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        // One triangle over the whole target, texture coordinates 0..1 across it.
        const Vertex v[3] = {{-1, -1, 0, 0, 0}, {3, -1, 0, 2, 0}, {-1, 3, 0, 0, 2}};
        GfxBufferDesc vd;
        std::memset(&vd, 0, sizeof(vd));
        vd.size = sizeof(v);
        vd.target = kGfxBufferTargetVertex;
        vertexBuffer = device->CreateBuffer(vd, v, 0);
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 1};
        GfxBufferDesc id = vd;
        id.size = sizeof(indices);
        id.target = kGfxBufferTargetIndex;
        indexBuffer = device->CreateBuffer(id, indices, 0);
        ChannelInfo channels[8];
        std::memset(channels, 0, sizeof(channels));
        channels[0] = {0, 0, 0, 3};
        channels[3] = {0, 12, 0, 2};
        declaration = device->GetVertexDeclaration(channels);

        // The current camera over a screen of the target's size.
        DestroyScreenManager();
        GetScreenManagerHooks().createPlatformScreenManager = &MakeGrabTestScreen;
        CreateScreenManager();
        CameraManager::Create();
        Object* produced = Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault);
        produced->Reset();
        camera = static_cast<Camera*>(produced);
        GetCameraManager().SetCurrentCameraOnly(camera);

        target = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        target->Reset();
        target->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        target->SetWidth(kSize);
        target->SetHeight(kSize);
        ASSERT_TRUE(target->Create());
        material = QUARN_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
        material->SetVector(Id("_Color"), Vector4f(0.5f, 0.5f, 0.5f, 1.0f));
        context = QUARN_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
        log.Clear();
        console.Clear();
    }
    void BeforeDeviceRelease() override
    {
        if (device == nullptr)
            return;
        GrabPass::ReleaseTextures();
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        {
            pool->DestroyAll();
            ReleaseRenderBufferManager();
        }
        if (material != nullptr)
            material->Release();
        if (context != nullptr)
            context->Release();
        RenderTexture::SetActive(nullptr);
        if (target != nullptr)
            DeleteObject(target);
        GetCameraManager().SetCurrentCameraOnly(nullptr);
        DeleteObject(camera);
        CameraManager::Destroy();
        DestroyScreenManager();
        GetScreenManagerHooks().createPlatformScreenManager = nullptr;
        device->DeleteBuffer(vertexBuffer);
        device->DeleteBuffer(indexBuffer);
        headlessgles::DestroyBackBuffer(*device, backBuffer);
        GlobalShaderState::Destroy();
        device = nullptr; // destroyed with the global device
    }

    Shader* Read(const char* name, long long localID)
    {
        const std::string path = Generated().folder + "/" + name;
        SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
        Object* produced = Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault);
        Shader* shader = static_cast<Shader*>(produced);
        made.push_back(shader);
        bool read = false;
        if (file->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0) == 0 && file->IsAvailable(localID))
        {
            file->ReadObject(localID, false, *shader);
            read = true;
        }
        file->Release();
        if (!read)
            return nullptr;
        shader->PostLoad(0);
        return shader;
    }

    // The target bound with identity matrices; left half red, right half blue.
    void BindTargetHalves()
    {
        RenderTexture::SetActive(target);
        Matrix4x4f identity;
        identity.SetIdentity();
        device->SetWorldMatrix(identity);
        device->SetViewMatrix(identity);
        device->SetProjectionMatrix(identity);
        device->UpdateViewProjectionMatrix();
        Fill(0, 0, kSize / 2, kSize, 1.0f, 0.0f, 0.0f);
        Fill(kSize / 2, 0, kSize / 2, kSize, 0.0f, 0.0f, 1.0f);
    }
    void Fill(int x, int y, int w, int h, float r, float g, float b)
    {
        device->SetScissorRect(RectInt{x, y, w, h});
        const float c[4] = {r, g, b, 1.0f};
        device->Clear(7, c, 1.0f, 0);
        device->DisableScissor();
    }
    void Draw()
    {
        const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
        DrawBuffersRange range;
        std::memset(&range, 0, sizeof(range));
        range.indexCount = 6;
        range.vertexCount = 3;
        device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x9);
    }
    std::vector<int> PixelAt(int x, int y)
    {
        std::vector<uint8_t> pixels(4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(x, y, 1, 1, pixels.data()));
        return {pixels[0], pixels[1], pixels[2], pixels[3]};
    }
    static void ExpectColour(const std::vector<int>& pixel, const std::vector<int>& expected, const char* where)
    {
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(pixel[i], expected[i], 3) << where << " component " << i;
    }
    // The unlit pass sampling `_MainTex` from the context sheet.
    void DrawUnlit(Shader* unlit, GrabPassMap* map)
    {
        ShaderPassContext ctx;
        ctx.properties = context;
        ShaderKit::Pass* pass = unlit->GetRuntimeShader()->GetSubShader(0).GetPass(0);
        ShaderSubProgram* chosen[6] = {};
        ASSERT_NE(pass->ApplyPass(0, material, ctx, unlit, 0, map, chosen), -1) << console.Text();
        ASSERT_NE(chosen[1], nullptr);
        EXPECT_TRUE(chosen[1]->IsGpuProgramSupported());
        Draw();
    }
    void ApplyGrab(ShaderKit::Pass& grab, GrabPassMap* map)
    {
        ShaderPassContext ctx;
        ctx.properties = context;
        EXPECT_EQ(grab.ApplyPass(0, nullptr, ctx, nullptr, 0, map, nullptr), -1);
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
    Camera* camera = nullptr;
    RenderTexture* target = nullptr;
    ShaderPropertySheet* material = nullptr;
    ShaderPropertySheet* context = nullptr;
};

TEST_F(GrabPassGLESDraw, PreparedNamedGrabIsCopiedOnceAndSampledByTheNextPass)
{
    Shader* unlit = Read(samplecontent::kSampleShadersFile, kUnlitTextureLocalID);
    ASSERT_NE(unlit, nullptr);
    ASSERT_TRUE(unlit->IsSupported()) << console.Text();
    // A grab pass publishing the copy as "_MainTex", which the unlit pass samples.
    ShaderKit::Pass* grab = QUARN_NEW(ShaderKit::Pass, kMemShader)();
    grab->m_Kind = ShaderKit::kPassGrab;
    grab->m_GrabName = Id("_MainTex");

    BindTargetHalves();
    GrabPassMap map;
    ASSERT_TRUE(GrabPass::Prepare(map, *grab, camera));
    EXPECT_TRUE(GrabPass::Prepare(map, *grab, camera)); // one entry per name
    ASSERT_EQ(map.entries.size(), 1u);
    const GrabPassEntry& entry = map.entries.begin()->second;
    EXPECT_EQ(entry.rect.width, kSize);
    EXPECT_EQ(entry.rect.height, kSize);
    EXPECT_EQ(entry.flags, 0u);
    ApplyGrab(*grab, &map);
    EXPECT_EQ(map.entries.begin()->second.flags, uint32_t(kGrabEntryGrabbed));
    EXPECT_NE(context->FindTexture(Id("_MainTex")), -1);
    DrawUnlit(unlit, &map);
    ExpectColour(PixelAt(kSize / 4, kSize / 2), {128, 0, 0, 255}, "left");
    ExpectColour(PixelAt(3 * kSize / 4, kSize / 2), {0, 0, 128, 255}, "right");

    // A named texture already grabbed in this map is not copied again: green now is not seen.
    Fill(0, 0, kSize, kSize, 0.0f, 1.0f, 0.0f);
    ApplyGrab(*grab, &map);
    DrawUnlit(unlit, &map);
    ExpectColour(PixelAt(kSize / 4, kSize / 2), {128, 0, 0, 255}, "left again");
    GrabPass::DestroyMap(map);
    EXPECT_TRUE(map.entries.empty());

    // Without a map the grab happens at once through the current camera: the green target.
    Fill(0, 0, kSize, kSize, 0.0f, 1.0f, 0.0f);
    GrabPass::ReleaseTextures();
    ApplyGrab(*grab, nullptr);
    DrawUnlit(unlit, nullptr);
    ExpectColour(PixelAt(kSize / 4, kSize / 2), {0, 128, 0, 255}, "immediate");
    GrabPass::ReleaseTextures();
    // The grab textures went back to the pool.
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u);
    EXPECT_GE(GetRenderBufferManager().GetFreeCount(), 1);
    grab->Release();
}

TEST_F(GrabPassGLESDraw, DefaultGrabIsCopiedAtEveryPass)
{
    Shader* unlit = Read(samplecontent::kSampleShadersFile, kUnlitTextureLocalID);
    ASSERT_NE(unlit, nullptr);
    ShaderKit::Pass* grab = QUARN_NEW(ShaderKit::Pass, kMemShader)();
    grab->m_Kind = ShaderKit::kPassGrab; // "_GrabTexture"
    BindTargetHalves();
    GrabPassMap map;
    ASSERT_TRUE(GrabPass::Prepare(map, *grab, camera));
    EXPECT_EQ(map.entries.begin()->second.flags, uint32_t(kGrabEntryDefaultName));
    const int32_t grabName = GrabPass::GetDefaultGrabNameId();
    ApplyGrab(*grab, &map);
    // The copy under "_GrabTexture" is handed on as the unlit pass's "_MainTex".
    EXPECT_NE(context->FindTexture(grabName), -1);
    ShaderPropertySheet* entrySheet = map.entries.begin()->second.properties;
    const TexEnv* texEnv = entrySheet->GetTexEnvAt(entrySheet->FindTexture(grabName));
    ASSERT_NE(texEnv, nullptr);
    context->SetTextureRecord(Id("_MainTex"), *texEnv);
    DrawUnlit(unlit, &map);
    ExpectColour(PixelAt(3 * kSize / 4, kSize / 2), {0, 0, 128, 255}, "first copy");
    Fill(0, 0, kSize, kSize, 1.0f, 1.0f, 1.0f);
    ApplyGrab(*grab, &map);
    DrawUnlit(unlit, &map);
    ExpectColour(PixelAt(3 * kSize / 4, kSize / 2), {128, 128, 128, 255}, "second copy");
    GrabPass::DestroyMap(map);
    grab->Release();
}

TEST_F(GrabPassGLESDraw, QuadClearsStayInsideTheViewportAndWriteWhatTheirFlagsName)
{
    Shader* clear = Read(samplecontent::kSampleBuiltinResourcesFile, samplecontent::kSampleClearShaderLocalID);
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(clear->IsSupported()) << console.Text();
    ASSERT_EQ(clear->GetRuntimeShader()->GetActiveSubShader()->GetPassCount(), 8);
    SetClearShaderForTesting(clear);

    BindTargetHalves();
    Fill(0, 0, kSize, kSize, 0.0f, 1.0f, 0.0f);
    // A viewport over the left half: a device clear would reach the whole target, the quad not.
    device->SetViewport(RectInt{0, 0, kSize / 2, kSize});
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    GraphicsHelper::ClearWithQuad(1, red, nullptr);
    device->SetViewport(RectInt{0, 0, kSize, kSize});
    ExpectColour(PixelAt(kSize / 4, kSize / 2), {255, 0, 0, 255}, "inside");
    ExpectColour(PixelAt(3 * kSize / 4, kSize / 2), {0, 255, 0, 255}, "outside");

    // Depth only (flags 2): the colour stays.
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    GraphicsHelper::ClearWithQuad(2, blue, nullptr);
    ExpectColour(PixelAt(kSize / 4, kSize / 2), {255, 0, 0, 255}, "depth only");

    // GraphicsHelper::Clear takes the quad for a partial viewport on a device whose clears are
    // not limited to the viewport.
    GetGraphicsCaps().clearsLimitedToViewport = false;
    GetGraphicsCaps().clearsRequireDraw = false;
    device->SetViewport(RectInt{kSize / 2, 0, kSize / 2, kSize});
    GraphicsHelper::Clear(1, blue, 1.0f, 0, nullptr);
    device->SetViewport(RectInt{0, 0, kSize, kSize});
    ExpectColour(PixelAt(kSize / 4, kSize / 2), {255, 0, 0, 255}, "left after Clear");
    ExpectColour(PixelAt(3 * kSize / 4, kSize / 2), {0, 0, 255, 255}, "right after Clear");
    SetClearShaderForTesting(nullptr);
}
} // namespace grabpassglesdraw_tests
