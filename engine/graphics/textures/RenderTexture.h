#pragma once
// RenderTexture: a texture the GPU draws into. It keeps a descriptor and creates its colour,
// multisample-resolve and depth surfaces through the graphics device on demand; it resolves,
// discards and builds mips, and binds itself (or the back buffer) as the render target.
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/textures/Texture.h"

class ShaderPropertySheet;

// The record scripts pass in and read back and the temporary pool's key: eleven 32-bit
// values in the order RenderTexture keeps them.
struct RenderTextureDescriptor
{
    int32_t width = 256;
    int32_t height = 256;
    int32_t antiAliasing = 1;
    int32_t volumeDepth = 1;
    int32_t colorFormat = 0;
    int32_t depthFormat = 2;
    int32_t dimension = 2;
    int32_t shadowSamplingMode = 2;
    int32_t vrUsage = 0;
    uint32_t flags = 0x82;
    int32_t memoryless = 0;
};
static_assert(sizeof(RenderTextureDescriptor) == 44, "descriptor is eleven 32-bit values");

enum RenderTextureFlagBits : uint32_t
{
    kRTFlagMipMap = 0x1,
    kRTFlagAutoGenerateMips = 0x2,
    kRTFlagSRGB = 0x4,
    kRTFlagEyeTexture = 0x8,
    kRTFlagRandomWrite = 0x10,
    kRTFlagCreatedFromScript = 0x20,
    kRTFlagDepthSurfaceHint = 0x40,
    kRTFlagAllowVerticalFlip = 0x80,
    kRTFlagNoResolve = 0x100,
    kRTFlagKeepDepthTextureId = 0x200,
};

enum RenderTextureMemorylessBits : int32_t
{
    kRTMemorylessColor = 1,
    kRTMemorylessDepth = 2,
    kRTMemorylessMSAA = 4,
};

// Flags of RenderTexture::SetActive / SetActiveSurfaces.
enum RenderTargetActivateFlags : uint32_t
{
    kRTActivateKeepViewport = 0x1,
    kRTActivateResolveAll = 0x2,
    kRTActivateDontCareColor = 0x4,
    kRTActivateDontCareDepth = 0x8,
    kRTActivateNoResolve = 0x20,
};

// The most one render texture may take (its colour, depth, mips and samples): 2 GiB.
constexpr int64_t kMaxRenderTextureBytes = int64_t(2) << 30;
// The most every created render texture of the process may take together (a bundle of several
// large ones asks several times the one bound): 4 GiB, two at the bound.
constexpr int64_t kMaxRenderTexturesProcessBytes = int64_t(4) << 30;

// What render textures need to know of the device beyond GraphicsCaps. The defaults are an
// OpenGL ES 3 device's answers; a back end or a test may change them.
struct RenderTextureCaps
{
    bool hasMipMaps = true;
    bool forbidMipsOn3D = false;
    int32_t npotLevel = 2; // 0 none, 1 restricted, 2 full
    bool hasCube = true;
    bool hasCubeArray = false;
    bool has2DArray = true;
    bool has3DTextures = true;
    bool has3DRenderTextures = true;
    // The largest side (width, height or depth) of a volume texture: a stored volume depth past it
    // is refused (256, the least an OpenGL ES 3 device offers, until the back end says).
    int32_t maxVolumeSize = 256;
    bool hasRandomWrite = false;
    bool hasMultisample = true;
    bool has2DArrayMultisample = false;
    bool multisampleSampledDirectly = false;
    bool multisampleArraySampledDirectly = false;
    bool hasMemorylessMSAA = false;
    bool nativeShadowMaps = true;
    bool nativeDepthTextures = true;
    bool canSampleDepth = true;
    bool needsTexelFlip = false;
    // Sample counts each colour format (linear and sRGB) and depth format allow: bit n = n samples.
    uint64_t colorSampleMask[26];
    uint64_t colorSampleMaskSRGB[26];
    uint64_t depthSampleMask[3];
    RenderTextureCaps();
};
RenderTextureCaps& GetRenderTextureCaps();

// Calls into modules that are not built yet. Null entries take the absent path.
struct RenderTextureHooks
{
    // A surface goes away: cameras drop what they keep of it. Null: nothing to tell.
    void (*surfaceGoingAway)(RenderSurfaceBase* surface) = nullptr;
    // The texture is destroyed: cameras that target it drop it. Null: none to tell.
    void (*textureDestroyed)(class RenderTexture* texture) = nullptr;
    // Screen size for the back-buffer viewport. Null: the back buffer's surface size.
    void (*getScreenSize)(int32_t* width, int32_t* height) = nullptr;
};
void SetRenderTextureHooks(const RenderTextureHooks& hooks);
const RenderTextureHooks& GetRenderTextureHooks();

class RenderTexture : public Texture
{
public:
    explicit RenderTexture(MemLabelId label);
    ~RenderTexture() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    int64_t GetRuntimeMemorySize() const override;
    void ApplySettings() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    int32_t GetShadowSamplingMode() const override { return m_ShadowSamplingMode; }
    bool IsDepthFormat() const override { return m_ColorFormat == 1 || m_ColorFormat == 3; }
    bool IsMemoryless() const override { return (m_MemorylessMode & kRTMemorylessColor) != 0; }
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetDataDepth() const override;
    int32_t GetDimension() const override { return m_Dimension; }
    int32_t GetVRUsage() const override { return m_VRUsage; }
    void UnloadFromDevice(bool) override {}
    void UploadToDevice() override {}
    bool ExtractImage(ImageReference&, int32_t, bool, int32_t) const override { return false; }

    // Setters: refused on a created texture (see each message).
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);
    void SetMipMap(bool mipMap);
    void SetColorFormat(int32_t format);
    void SetDepthFormat(int32_t format);
    void SetDimension(int32_t dimension);
    void SetVolumeDepth(int32_t depth);
    void SetAntiAliasing(int32_t samples);
    void SetGenerateMips(bool generate);
    void SetSRGBReadWrite(bool srgb);
    void SetVRUsage(int32_t usage);
    void SetEyeTexture(bool eye);
    void SetAllocateWithVRDevice(bool allocate);
    void SetRandomWrite(bool randomWrite);
    void SetMemoryless(int32_t mode);
    void SetShadowSamplingMode(int32_t mode);
    void ApplyDescriptor(const RenderTextureDescriptor& desc);
    void SetRenderTextureDescriptor(const RenderTextureDescriptor& desc);
    RenderTextureDescriptor GetDescriptor() const;

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetAntiAliasing() const { return m_AntiAliasing; }
    int32_t GetVolumeDepth() const { return m_VolumeDepth; }
    int32_t GetColorFormat() const { return m_ColorFormat; }
    int32_t GetDepthFormat() const { return m_DepthFormat; }
    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    int32_t GetMemorylessMode() const { return m_MemorylessMode; }
    TextureID GetDepthTextureID() const { return m_DepthTexID; }
    bool IsDepthSampled() const { return m_DepthSampled; }

    bool Create();
    bool Create(RenderSurfaceHandle adoptedColor, RenderSurfaceHandle adoptedDepth);
    void Release();
    bool IsCreated() const { return m_ColorSurface != nullptr || m_DepthSurface != nullptr; }
    void DiscardContents();
    void DiscardContents(bool color, bool depth);
    static void DiscardBackBufferContents(bool color, bool depth);
    void ResolveMultisample();
    void ResolveInto(RenderTexture* target);
    void GenerateMips();
    void MarkRestoreExpected();
    void GrabInto(int32_t x, int32_t y, int32_t width, int32_t height);
    static void GrabIntoSurfaces(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y,
                                 int32_t width, int32_t height);
    void ClipRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    void SetGlobalShaderProperty(int32_t nameID, ShaderPropertySheet& sheet);
    intptr_t GetNativeDepthBufferPtr() const;
    void SetTexelFlip(bool flip);
    bool NeedsTexelFlip() const;
    void UpdateTexelSizeAndMipCount(bool useMips);

    RenderSurfaceHandle GetColorSurface() const { return m_ColorSurface; }
    RenderSurfaceHandle GetResolveSurface() const { return m_ResolveSurface; }
    RenderSurfaceHandle GetDepthSurface() const { return m_DepthSurface; }

    // Render-target activation.
    static bool SetActive(RenderTexture* texture, int32_t mipLevel = 0, int32_t cubeFace = -1,
                          int32_t depthSlice = 0, uint32_t flags = 0);
    static void SetActiveSurfaces(int32_t colorCount, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                                  RenderTexture* texture, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice,
                                  uint32_t flags);
    static RenderTexture* GetActive(int32_t index = 0);
    static void ReleaseAllTextures();
    static size_t GetLoadedCount();

    // Registration with the object model and the device layer's hooks.
    static void RegisterClass();

private:
    template <typename TransferFunction>
    void TransferRenderTexture(TransferFunction& transfer);
    bool IsCreatedFor(const char* message);
    bool IsAnySurfaceActive(GfxDevice& device) const;
    bool CreateSurfaces(RenderSurfaceHandle adoptedColor, RenderSurfaceHandle adoptedDepth);
    void Link();
    void Unlink();

    // Same order as RenderTextureDescriptor.
    int32_t m_Width = 256;
    int32_t m_Height = 256;
    int32_t m_AntiAliasing = 1;
    int32_t m_VolumeDepth = 1;
    int32_t m_ColorFormat = 0;
    int32_t m_DepthFormat = 2;
    int32_t m_Dimension = 2;
    int32_t m_ShadowSamplingMode = 2;
    int32_t m_VRUsage = 0;
    uint32_t m_Flags = 0x82;
    int32_t m_MemorylessMode = 0;

    TextureID m_DepthTexID = 0;
    TextureID m_ResolveTexID = 0;
    RenderSurfaceHandle m_ColorSurface = nullptr;
    RenderSurfaceHandle m_ResolveSurface = nullptr;
    RenderSurfaceHandle m_DepthSurface = nullptr;
    int64_t m_CountedMemory = 0;
    RenderTexture* m_Prev = nullptr;
    RenderTexture* m_Next = nullptr;
    bool m_Linked = false;
    bool m_DepthSampled = false;
    bool m_AllocateWithVRDevice = false;
};

// Bytes the device counts for render textures at this moment.
int64_t GetRenderTextureMemoryCounter();
// The process total render textures may take (tests make it small); 0 restores the default.
void SetRenderTextureProcessBudgetForTesting(int64_t bytes);
