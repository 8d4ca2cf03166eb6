#pragma once
// Texture: the abstract base of every texture kind. It holds the sampler settings and brings
// them to the device, the texture's device id and the registry from id to texture, usage mode,
// colour space, texel size and mip count, the location of pixel data kept in a stream file and
// the bookkeeping of its asynchronous upload, and the process-wide policies that act on every
// texture at once (anisotropic filtering bounds, the master texture limit, reloads).
#include <cstdint>
#include "engine/core/math/Vector2f.h"
#include "engine/graphics/textures/GLTextureSettings.h"
#include "engine/object/NamedObject.h"
#include "engine/object/serialize/StreamingInfo.h"

class ImageReference;
class ShaderPropertySheet;
struct TextureImageData;
typedef uint32_t TextureID;

// Texture dimension values.
enum TextureDimensionKind : int32_t
{
    kTextureDimension2D = 2,
    kTextureDimension3D = 3,
    kTextureDimensionCube = 4,
    kTextureDimension2DArray = 5,
    kTextureDimensionCubeArray = 6,
};

// What a texture hands the asynchronous upload manager: the common part filled by
// `Texture::QueueAsyncUpload`, the source part by the kind's `FillAsyncUploadRequest`.
struct AsyncTextureUploadRequest
{
    TextureID textureID = 0;
    core::string label;
    int32_t width = 0;
    int32_t height = 0;
    int32_t kindFlag = 0;
    float mipBias = 0.0f;
    uint32_t samplerWord = 0; // see PackSamplerWord
    int32_t extra = 0;
    uint8_t colorSpace = 0;
    class Texture* texture = nullptr;

    // Source of the data.
    int32_t sourceFormat = 0;
    int32_t uploadFormat = 0;
    core::string path;
    uint32_t offset = 0;
    uint32_t size = 0;
    int32_t uploadWidth = 0;
    int32_t uploadHeight = 0;
    // Bytes of one image with its levels (of every slice for 3D textures and arrays).
    uint64_t readBytes = 0;
    // Bytes of one cube face, and of one layer of an array, each with its levels.
    uint64_t faceBytes = 0;
    uint64_t layerBytes = 0;
    // Slices of 3D textures and arrays (cube arrays: cubes x 6) and the cube count.
    int32_t depth = 1;
    int32_t cubeCount = 0;
    uint32_t uploadFlags = 0;
    int32_t imageCount = 0;
    int32_t mipCount = 0;
    bool hasMips = false;
    // Processing before the upload (resampling, padding) and the unscaled second texture.
    bool process = false;
    int32_t resampleFormat = 0;
    int32_t resampledWidth = 0, resampledHeight = 0;
    uint64_t resampledBytes = 0;
    int32_t paddedWidth = 0, paddedHeight = 0;
    uint64_t paddedBytes = 0;
    bool unscaled = false;
    TextureID unscaledID = 0;
};

// The asynchronous upload manager, as far as textures use it. Null entries: no manager (the
// absent path: nothing is queued).
struct TextureAsyncUploadHooks
{
    // Queues the request; false when it was not taken. The handle and version identify it.
    bool (*queueRequest)(const AsyncTextureUploadRequest& request, void** handle, int32_t* version) = nullptr;
    // True once the request's version has moved on (finished and recycled).
    bool (*hasVersionMovedOn)(void* handle, int32_t version) = nullptr;
    // Runs the manager's work for the texture id until the request's version moves on.
    void (*finishUpload)(TextureID textureID, void* handle, int32_t version) = nullptr;
};
void SetTextureAsyncUploadHooks(const TextureAsyncUploadHooks& hooks);
const TextureAsyncUploadHooks& GetTextureAsyncUploadHooks();

// The module's own services that live elsewhere: the global shader property sheet, the
// procedural-material rebuild and the sprites' render data. Null: none of them exists yet.
struct TextureModuleServices
{
    ShaderPropertySheet* (*getGlobalPropertySheet)() = nullptr;
    void (*rebuildProceduralMaterials)(bool unload, bool upload) = nullptr;
    void (*markSpriteRenderDataDirty)() = nullptr;
    // The class of procedural textures (left out of reloads); null while it does not exist.
    const Type* proceduralTextureType = nullptr;
};
void SetTextureModuleServices(const TextureModuleServices& services);
const TextureModuleServices& GetTextureModuleServices();

// Packs the sampler word of an upload request: mip count (8 bits), anisotropic level (6),
// dimension (4), usage mode (4), filter (3), wraps U, V and W (2 each); the top bit is 0.
uint32_t PackSamplerWord(int32_t mipCount, int32_t aniso, int32_t dimension, int32_t usageMode, int32_t filter,
                         int32_t wrapU, int32_t wrapV, int32_t wrapW);

// Applies a settings record to a device texture (texture id, dimension, has mips, colour
// space, shadow sampling mode, not a power of two), after the wrap, filter and anisotropy
// rules. No device: nothing.
void ApplyTextureSettings(const GLTextureSettings& settings, TextureID textureID, int32_t dimension, bool hasMips,
                          int32_t colorSpace, int32_t shadowSamplingMode, bool notPowerOfTwo);

class Texture : public NamedObject
{
public:
    explicit Texture(MemLabelId label);
    ~Texture() override;

    void CleanupBeforeDestroy() override;
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void SetName(const char* name) override;
    bool ClassFlagQuery() const override { return true; }

    // Operations every kind shares or provides.
    virtual void ApplySettings();
    virtual TextureID GetUnscaledTextureID() const { return m_TexID; }
    virtual int32_t GetDeviceWidth() const { return GetDataWidth(); }
    virtual int32_t GetDeviceHeight() const { return GetDataHeight(); }
    virtual Vector2f GetUnscaledTexelSize() const { return m_TexelSize; }
    virtual bool HasMipMap() const { return m_MipCount > 1; }
    virtual int32_t CountMipmaps() const { return m_MipCount; }
    virtual int32_t GetShadowSamplingMode() const { return 2; }
    virtual bool IsDepthFormat() const { return false; }
    virtual bool CanUseNPOT() const { return false; }
    virtual bool CanReloadData() const { return true; }
    virtual bool IsMemoryless() const { return false; }
    virtual int32_t GetDataWidth() const = 0;
    virtual int32_t GetDataHeight() const = 0;
    virtual int32_t GetDataDepth() const { return 1; }
    virtual int32_t GetDimension() const = 0;
    virtual int32_t GetVRUsage() const { return 0; }
    virtual void FillAsyncUploadRequest(AsyncTextureUploadRequest& /*request*/, int32_t /*extra*/) {}
    virtual bool CompleteAsyncUpload();
    virtual bool IsReadable() const { return true; }
    virtual void UnloadFromDevice(bool force) = 0;
    virtual void UploadToDevice() = 0;
    // Copies the pixels into the caller's image (blit mode, pick-mip flag, image index).
    virtual bool ExtractImage(ImageReference& destination, int32_t blitMode, bool pickMip, int32_t imageIndex) const = 0;

    // Sampler settings: each setter stores and re-applies only when the value changes.
    const GLTextureSettings& GetSettings() const { return m_TextureSettings; }
    GLTextureSettings& GetSettingsForWrite() { return m_TextureSettings; }
    void SetFilterMode(int32_t mode);
    int32_t GetFilterMode() const { return m_TextureSettings.m_FilterMode; }
    void SetAnisoLevel(int32_t level);
    int32_t GetAnisoLevel() const { return m_TextureSettings.m_Aniso; }
    void SetMipMapBias(float bias);
    float GetMipMapBias() const { return m_TextureSettings.m_MipBias; }
    void SetWrapMode(int32_t mode);
    void SetWrapModeU(int32_t mode);
    void SetWrapModeV(int32_t mode);
    void SetWrapModeW(int32_t mode);
    int32_t GetWrapModeU() const { return m_TextureSettings.m_WrapU; }
    int32_t GetWrapModeV() const { return m_TextureSettings.m_WrapV; }
    int32_t GetWrapModeW() const { return m_TextureSettings.m_WrapW; }

    void SetUsageMode(int32_t mode);
    int32_t GetUsageMode() const { return m_UsageMode; }
    void SetStoredColorSpace(int32_t colorSpace);
    void SetStoredColorSpaceNoApply(int32_t colorSpace) { m_ColorSpace = colorSpace; }
    int32_t GetStoredColorSpace() const { return m_ColorSpace; }
    // The colour space sent to the device: the stored one under a linear project, else 0.
    int32_t GetActiveTextureColorSpace() const;

    TextureID GetTextureID() const { return m_TexID; }
    Vector2f GetTexelSize() const { return m_TexelSize; }
    intptr_t GetNativeTexturePtr() const;
    const StreamingInfo& GetStreamData() const { return m_StreamData; }
    StreamingInfo& GetStreamDataForWrite() { return m_StreamData; }
    bool HasPendingAsyncUpload() const { return m_PendingUpload != nullptr; }
    // The upload manager's handle and version of the queued upload (null and 0 when none).
    void* GetPendingUpload() const { return m_PendingUpload; }
    int32_t GetPendingUploadVersion() const { return m_PendingUploadVersion; }

    static Texture* FindTextureByID(TextureID id);
    // Registry size (tests and diagnostics).
    static size_t GetRegisteredTextureCount();

    static void SetMasterTextureLimit(int32_t limit, bool reload);
    static int32_t GetMasterTextureLimit();
    static void SetAnisotropicFilteringMode(int32_t mode, bool force = false);
    static int32_t GetAnisotropicFilteringMode();
    static void SetGlobalAnisoLimits(int32_t forcedMinimum, int32_t maximum);
    static void GetGlobalAnisoLimits(int32_t& forcedMinimum, int32_t& maximum);
    static void GetUserAnisoBounds(int32_t& minimum, int32_t& maximum);
    static void ReloadAll(bool unload, bool upload, bool forceUnload);

    // Creates and destroys the registry (class initialisation and clean-up).
    static void InitializeClass();
    static void CleanupClass();
    // Restores every process-wide value to its start (tests).
    static void ResetGlobalStateForTests();

protected:
    void RegisterInRegistry(TextureID id);
    void UnregisterFromRegistry(TextureID id);
    void QueueAsyncUpload(int32_t kindFlag, int32_t extra);
    bool ReloadFromDiskKeepingSettings(TextureImageData* imageData, bool readable);
    bool IsReloadableFromDisk() const;
    void ClearPendingUpload()
    {
        m_PendingUpload = nullptr;
        m_PendingUploadVersion = 0;
    }

    GLTextureSettings m_TextureSettings;
    TextureID m_TexID = 0;
    TextureImageData* m_ImageData = nullptr;
    int32_t m_UsageMode = 0;
    int32_t m_ColorSpace = 0;
    Vector2f m_TexelSize = Vector2f(1.0f, 1.0f);
    int32_t m_MipCount = 1;
    StreamingInfo m_StreamData;
    void* m_PendingUpload = nullptr;
    int32_t m_PendingUploadVersion = 0;
};

// Whether the device takes volume textures, two-dimensional arrays and cube-map arrays (the
// render-texture capabilities' answers, which the back ends and tests set).
bool DeviceSupports3DTextures();
bool DeviceSupports2DArrayTextures();
bool DeviceSupportsCubeArrayTextures();

// A new texture id: from the device when there is one, else straight from the process-wide
// counter the device uses.
TextureID CreateNewTextureID();

// Registers Texture (abstract) and Texture2D with their factories and class functions, fills
// the device layer's texture hooks and the property sheet's texture table. Running it again
// is harmless.
void RegisterTextureClasses();
