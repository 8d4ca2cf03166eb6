// The texture classes' registration: factories and class functions, the device layer's
// texture hooks (reload every texture, give image data back) and the property sheet's texture
// table.
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/ScreenCaptureRequest.h"
#include "engine/graphics/textures/ImageLoading.h"
#include "engine/graphics/textures/bindings/TextureScriptingCalls.h"
#include "engine/webrequest/DownloadHandlerTexture.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/CustomRenderTexture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/Cubemap.h"
#include "engine/graphics/textures/CubemapArray.h"
#include "engine/graphics/textures/Texture2DArray.h"
#include "engine/graphics/textures/Texture3D.h"
#include "engine/graphics/textures/SparseTexture.h"
#include "engine/graphics/textures/AsyncUploadManager.h"
#include "engine/object/ClassTypes.h"

namespace texturemodule_detail
{
Object* ProduceTexture2D(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Texture2D(label);
}

Object* ProduceCubemap(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Cubemap(label);
}
Object* ProduceCubemapArray(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) CubemapArray(label);
}
Object* ProduceTexture2DArray(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Texture2DArray(label);
}
Object* ProduceTexture3D(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Texture3D(label);
}

void ReloadAllTexturesHook(bool unload, bool upload)
{
    Texture::ReloadAll(unload, upload, false);
}

void ReleaseSharedTextureDataHook(SharedTextureData* data)
{
    if (data != nullptr)
        static_cast<TextureImageData*>(data)->Release();
}

int32_t TextureIdField(const Texture* t)
{
    return int32_t(t->GetTextureID());
}
int32_t TextureIdQuery(const Texture* t)
{
    return int32_t(t->GetUnscaledTextureID());
}
int32_t GpuWidth(const Texture* t)
{
    return t->GetDeviceWidth();
}
int32_t GpuHeight(const Texture* t)
{
    return t->GetDeviceHeight();
}
int32_t DataWidth(const Texture* t)
{
    return t->GetDataWidth();
}
int32_t DataHeight(const Texture* t)
{
    return t->GetDataHeight();
}
float TexelSizeX(const Texture* t)
{
    return t->GetTexelSize().x;
}
float TexelSizeY(const Texture* t)
{
    return t->GetTexelSize().y;
}
int32_t Dimension(const Texture* t)
{
    return t->GetDimension();
}
int32_t LightmapFormat(const Texture* t)
{
    return t->GetUsageMode();
}
int32_t ColorSpace(const Texture* t)
{
    return t->GetStoredColorSpace();
}
int32_t BindingValue(const Texture* t)
{
    return t->GetShadowSamplingMode();
}
bool IsMemorylessColor(const Texture* t)
{
    return t->IsMemoryless() && !t->IsDepthFormat();
}

void RegisterAtStartUp(void*)
{
    RegisterTextureClasses();
}
RegisterRuntimeInitializeAndCleanup g_Registration(RegisterAtStartUp, nullptr);

Object* CreateDownloadedTexture(const void* data, uint64_t size, bool nonReadable)
{
    return CreateTextureFromImageData(data, size, nonReadable);
}

void UploadDownloadedTexture(Object* texture)
{
    if (texture != nullptr && texture->Is<Texture2D>())
        static_cast<Texture2D*>(texture)->UploadTexture();
}

// A script's "new 2 x 2 texture" for downloads: RGBA32 with mips, as scripts make it.
Object* CreateScriptTexture(int32_t width, int32_t height)
{
    Object* object = Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    Texture2D* texture = static_cast<Texture2D*>(object);
    texture->Reset();
    if (!texture->InitTexture(width, height, kTexFormatRGBA32, kTextureCreateMipMaps, 1, -1, 0))
    {
        DeleteObject(texture);
        return nullptr;
    }
    texture->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return texture;
}

bool LoadDownloadedImageInto(Object* texture, const void* data, uint64_t size, bool nonReadable)
{
    if (texture == nullptr || !texture->Is<Texture2D>())
        return false;
    Texture2D& target = *static_cast<Texture2D*>(texture);
    const int32_t format = target.GetEffectiveFormat();
    const int32_t compress = format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5 ? 2 : 0;
    return LoadImageAndApply(target, data, size, compress, nonReadable);
}
} // namespace texturemodule_detail

void RegisterTextureClasses()
{
    namespace d = texturemodule_detail;
    ClassImplementation base;
    base.size = int32_t(sizeof(Texture));
    base.initializeClass = &Texture::InitializeClass;
    base.cleanupClass = &Texture::CleanupClass;
    SetClassImplementation(TypeStorage::Texture, base);
    ClassImplementation texture2D;
    texture2D.factory = d::ProduceTexture2D;
    texture2D.size = int32_t(sizeof(Texture2D));
    SetClassImplementation(TypeStorage::Texture2D, texture2D);
    ClassImplementation cubemap;
    cubemap.factory = d::ProduceCubemap;
    cubemap.size = int32_t(sizeof(Cubemap));
    SetClassImplementation(TypeStorage::Cubemap, cubemap);
    ClassImplementation cubemapArray;
    cubemapArray.factory = d::ProduceCubemapArray;
    cubemapArray.size = int32_t(sizeof(CubemapArray));
    SetClassImplementation(TypeStorage::CubemapArray, cubemapArray);
    ClassImplementation texture2DArray;
    texture2DArray.factory = d::ProduceTexture2DArray;
    texture2DArray.size = int32_t(sizeof(Texture2DArray));
    SetClassImplementation(TypeStorage::Texture2DArray, texture2DArray);
    ClassImplementation texture3D;
    texture3D.factory = d::ProduceTexture3D;
    texture3D.size = int32_t(sizeof(Texture3D));
    SetClassImplementation(TypeStorage::Texture3D, texture3D);
    RenderTexture::RegisterClass();
    CustomRenderTexture::RegisterClass();
    SparseTexture::RegisterClass();
    // Grab passes take their textures from the temporary pool.
    InstallGrabPassServices();

    GfxModuleHooks hooks = GetGfxModuleHooks();
    hooks.reloadAllTextures = &d::ReloadAllTexturesHook;
    hooks.releaseSharedTextureData = &d::ReleaseSharedTextureDataHook;
    SetGfxModuleHooks(hooks);
    // Streamed pixel data goes through the asynchronous upload manager (device hooks, texture
    // hooks, the loader's and the bundle unloading's entries).
    InstallAsyncUploadManagerHooks();

    ShaderSheetTextureFunctions& fn = GetShaderSheetTextureFunctions();
    fn.textureIdField = &d::TextureIdField;
    fn.textureIdQuery = &d::TextureIdQuery;
    fn.gpuWidth = &d::GpuWidth;
    fn.gpuHeight = &d::GpuHeight;
    fn.dataWidth = &d::DataWidth;
    fn.dataHeight = &d::DataHeight;
    fn.texelSizeX = &d::TexelSizeX;
    fn.texelSizeY = &d::TexelSizeY;
    fn.dimension = &d::Dimension;
    fn.lightmapFormat = &d::LightmapFormat;
    fn.colorSpace = &d::ColorSpace;
    fn.bindingValue = &d::BindingValue;
    fn.isMemorylessColor = &d::IsMemorylessColor;

    // Screenshot requests answer the engine's capture interface.
    InstallScreenCaptureInterface();
    // Scripts load image files into textures and request screenshots.
    RegisterTextureScriptingCalls();
    // Texture downloads decode into new textures.
    WebTextureHooks& web = GetWebTextureHooks();
    web.createFromImageData = &d::CreateDownloadedTexture;
    web.upload = &d::UploadDownloadedTexture;
    web.createTexture = &d::CreateScriptTexture;
    web.loadImageInto = &d::LoadDownloadedImageInto;
    // A destroyed texture's id leaves the shaders' global property sheet (kept when a caller, a
    // test, installed its own).
    TextureModuleServices services = GetTextureModuleServices();
    if (services.getGlobalPropertySheet == nullptr)
    {
        services.getGlobalPropertySheet = &GlobalShaderState::GetProperties;
        SetTextureModuleServices(services);
    }
}
