#include "tests/game/world/gles/WorldGLESSupport.h"

#include <cstdlib>
#include <map>
#include <unistd.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRendering.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"
#include "tools/sample/SampleBlitShaders.h"
#include "tools/sample/SampleShaders.h"

namespace worldglessupport
{
namespace worldglessupport_detail
{
const int32_t kBackBufferSize = 64;

class GLESWorldScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kBackBufferSize; }
    int32_t GetHeight() override { return kBackBufferSize; }
};
ScreenManager* MakeGLESWorldScreen() { return QUARN_NEW(GLESWorldScreen, kMemDefault)(); }

bool SupportsImageEffects() { return true; }

struct Started
{
    bool ok = false;
    std::string why;
    std::string folder;
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    ScriptMapper* mapper = nullptr;
    std::map<long long, ::Shader*> shaders;
};

Started& State()
{
    static Started* started = new Started();
    return *started;
}

::Shader* Read(long long localID)
{
    Started& s = State();
    const std::string path = s.folder + "/" + samplecontent::kSampleShadersFile;
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
    ::Shader* shader = static_cast<::Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
    bool read = false;
    if (file->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0) == 0 && file->IsAvailable(localID))
    {
        file->ReadObject(localID, false, *shader);
        read = true;
    }
    file->Release();
    if (!read)
    {
        DestroyObjectImmediate(shader);
        return nullptr;
    }
    shader->PostLoad(0);
    s.mapper->AddShader(shader);
    return shader;
}

bool StartOnce()
{
    Started& s = State();
    // No llvmpipe worker threads: ThreadSanitizer sees only the test's own thread.
    setenv("LP_NUM_THREADS", "0", 0);
    worldtestsupport::WorldFixture::StartOnce();
    if (!headlessgles::IsAvailable())
    {
        s.why = "no EGL display (surfaceless Mesa) on this machine";
        return false;
    }
    if (GetFileSystemPointer() == nullptr)
        CreateFileSystem();
    if (GetPersistentManagerPtr() == nullptr)
    {
        CreateAsyncReadManager();
        CreatePersistentManager();
    }
    if (!ShaderKeywords::IsInitialized())
        ShaderKeywords::Initialize();
    if (GetShaderTagCount() == 0)
        InitShaderTags();
    char pattern[] = "/tmp/worldglesXXXXXX";
    if (mkdtemp(pattern) == nullptr)
    {
        s.why = "no temporary folder";
        return false;
    }
    s.folder = pattern;
    if (!samplecontent::WriteSampleShaders(s.folder))
    {
        s.why = "the sample shaders were not written";
        return false;
    }
    managed::RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsImageEffects", &SupportsImageEffects);
    CreateTextureIdMap();
    headlessgles::Install();
    GfxModuleHooks hooks;
    FillDynamicVBOModuleHooks(hooks);
    SetGfxModuleHooks(hooks);
    RegisterGLESDevice();
    s.device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
    if (s.device == nullptr)
    {
        s.why = "no OpenGL ES device";
        return false;
    }
    s.backBuffer = headlessgles::CreateBackBuffer(*s.device, kBackBufferSize, kBackBufferSize);
    DestroyScreenManager();
    GetScreenManagerHooks().createPlatformScreenManager = &MakeGLESWorldScreen;
    CreateScreenManager();
    CreateRenderBufferManager();
    // The cameras' render paths, as the player's start-up installs them: a camera with a
    // target texture takes its viewport and aspect from the texture, not from the screen.
    InstallCameraRendering();
    s.mapper = static_cast<ScriptMapper*>(Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerPtr(kScriptMapperSlot, s.mapper);
    for (long long id : {samplecontent::kSampleBlitCopyLocalID, samplecontent::kSamplePostDownSampleLocalID,
                         samplecontent::kSamplePostBrightPassLocalID, samplecontent::kSamplePostBlurLocalID,
                         samplecontent::kSamplePostCombineLocalID, samplecontent::kSamplePostWaveLocalID,
                         samplecontent::kSampleVerticalFogLocalID, samplecontent::kSampleGradientSkyLocalID})
    {
        ::Shader* shader = Read(id);
        if (shader == nullptr || !shader->IsSupported())
        {
            s.why = "sample shader " + std::to_string(id) + " not loaded or not supported";
            return false;
        }
        s.shaders[id] = shader;
    }
    unlink((s.folder + "/" + samplecontent::kSampleShadersFile).c_str());
    rmdir(s.folder.c_str());
    return true;
}
} // namespace worldglessupport_detail

bool Start(std::string& why)
{
    namespace d = worldglessupport_detail;
    static const bool ok = d::StartOnce();
    why = d::State().why;
    return ok;
}

::Shader* SampleShader(long long localID)
{
    namespace d = worldglessupport_detail;
    auto found = d::State().shaders.find(localID);
    return found != d::State().shaders.end() ? found->second : nullptr;
}

::RenderTexture* MakeTarget(int32_t width, int32_t height)
{
    RenderTexture* t =
        static_cast<RenderTexture*>(Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    t->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    t->SetWidth(width);
    t->SetHeight(height);
    t->SetColorFormat(0);
    t->Create();
    return t;
}

void Destroy(::RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    if (RenderTexture::GetActive() == texture)
        RenderTexture::SetActive(nullptr);
    DestroyObjectImmediate(texture);
}

void Fill(::RenderTexture* target, int32_t x, int32_t y, int32_t w, int32_t h, float r, float g, float b)
{
    GfxDevice& device = *worldglessupport_detail::State().device;
    RenderTexture::SetActive(target);
    device.SetScissorRect(RectInt{x, y, w, h});
    const float c[4] = {r, g, b, 1.0f};
    device.Clear(7, c, 1.0f, 0);
    device.DisableScissor();
}

Pixel PixelOf(::RenderTexture* target, int32_t x, int32_t y)
{
    GfxDevice& device = *worldglessupport_detail::State().device;
    RenderTexture::SetActive(target);
    uint8_t rgba[4] = {0xCD, 0xCD, 0xCD, 0xCD};
    device.CaptureScreenshot(x, y, 1, 1, rgba);
    return Pixel{rgba[0], rgba[1], rgba[2]};
}

GlobalShaderState& State() { return *GlobalShaderState::Get(); }

void SetCameraPosition(float x, float y, float z)
{
    GfxDevice& device = *worldglessupport_detail::State().device;
    int index = -1;
    if (!FindBuiltinVector("_WorldSpaceCameraPos", &index))
        return;
    float* v = device.GetStateForWrite().builtinVectors[index];
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = 0.0f;
}

void Blit(::RenderTexture* source, ::RenderTexture* destination, ::Material& material)
{
    ImageFilters::Blit(State(), source, destination, 0, material, 0, MakeBlitFlags(kBlitSetRenderTarget, -1),
                       Vector2f(1, 1), Vector2f(0, 0));
}

void RenderCameraEffects(::Camera& camera, ::RenderTexture* source, ::RenderTexture* destination)
{
    ImageFilters* filters = GetCameraImageFilters(camera);
    if (filters == nullptr)
        return;
    ImageFilters::DoRender(State(), source, destination, filters->GetAfterEverythingEffects());
}

size_t CameraEffectCount(::Camera& camera)
{
    ImageFilters* filters = GetCameraImageFilters(camera);
    return filters != nullptr ? filters->GetFilterCount() : 0;
}

void Finish()
{
    if (GfxDevice* device = worldglessupport_detail::State().device)
        device->FinishRendering();
}
} // namespace worldglessupport
