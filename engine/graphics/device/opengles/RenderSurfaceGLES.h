#pragma once
// The OpenGL ES render surface record, the per-context framebuffer manager and the storage,
// upload, copy and read-back routines the device hands its surface and texture work to.
#include <cstdint>
#include <map>

#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/device/opengles/BlitProgramGLES.h"
#include "engine/graphics/device/opengles/GLApiGLES.h"

class GfxDeviceGLES;

// RenderSurfaceBase followed by the GLES storage fields (56 bytes).
struct RenderSurfaceGLES : RenderSurfaceBase
{
    int32_t* sharedStorageCount; // shared by every surface on the same GL storage
    uint32_t renderbuffer;
    int32_t format;              // graphics format
    uint32_t stencilRenderbuffer;
};

enum RenderSurfaceGLESFlags : uint32_t
{
    kSurfaceGLESSRGB = 0x04, // sRGB variant of the colour format
    kSurfaceGLESMipmap = 0x02,
    kSurfaceGLESShadowMap = 0x08,
    kSurfaceGLESAutoMips = 0x80,
    kSurfaceGLESMultiview = 0x200,
    kSurfaceGLESVRStorage = 0x400,
    // The storage is the VR device's (its eye surface answer): the device frees it.
    kSurfaceGLESVRAdopted = 0x80000000u,
};

// What the device renders into: surfaces, mip, face (-1 none), slice (-1 all, layered).
struct AttachmentSetupGLES
{
    RenderSurfaceGLES* color[kMaxSupportedRenderTargets];
    RenderSurfaceGLES* depth;
    int32_t colorCount;
    int32_t mipLevel;
    int32_t cubeFace;
    int32_t slice;
    uint8_t colorLoad[kMaxSupportedRenderTargets];
    uint8_t depthLoad;
};

struct FramebufferKeyGLES
{
    uint32_t colorCount;
    uint32_t colorTexture[kMaxSupportedRenderTargets];
    uint32_t colorRenderbuffer[kMaxSupportedRenderTargets];
    bool hasDepth;
    uint32_t depthTexture;
    uint32_t depthRenderbuffer;
    uint32_t stencilRenderbuffer;
    uint32_t mipLevel;
    uint32_t slice;
    uint32_t face;

    static FramebufferKeyGLES FromSetup(const AttachmentSetupGLES& setup);
    bool operator<(const FramebufferKeyGLES& other) const;
    bool operator==(const FramebufferKeyGLES& other) const { return !(*this < other) && !(other < *this); }
    bool References(uint32_t textureID, uint32_t renderbuffer, uint32_t stencilRenderbuffer) const;
};

class FramebufferManagerGLES
{
public:
    FramebufferManagerGLES(GfxDeviceGLES& device, GLApiGLES& api, GLObjectRef defaultFramebuffer);
    ~FramebufferManagerGLES();
    FramebufferManagerGLES(const FramebufferManagerGLES&) = delete;
    FramebufferManagerGLES& operator=(const FramebufferManagerGLES&) = delete;

    GLObjectRef GetFramebuffer(const AttachmentSetupGLES& setup);
    void SetRequestedSetup(const AttachmentSetupGLES& setup);
    void SetViewport(const RectInt& rect);
    void SetScissor(const RectInt& rect);
    void ApplyPending();
    // 0 main, 1 requested.
    void BindSetup(int32_t which);
    // Flags: 1 colour, 2 depth, 4 stencil.
    void Clear(uint32_t flags, const float color[4], float depth, int32_t stencil);
    void DiscardAttachments(uint32_t colorFlags, bool depth, bool separateStencil);
    void DiscardAll(bool onlyDefault);
    void SwitchToMain();
    void ResetOnActivate();
    // The platform's back buffer; a framebuffer name 0 builds a framebuffer object from the
    // surfaces' storage.
    void SetMainSurfaces(RenderSurfaceGLES* color, RenderSurfaceGLES* depth, GLObjectRef framebuffer);
    void DestroySurface(RenderSurfaceGLES* surface);
    void ForgetSurface(RenderSurfaceGLES* surface);
    BlitProgramGLES* GetBlitProgram();
    void ReleaseObjects();
    void MarkSetupDirty() { m_SetupPending = true; }
    void RereadBindings();

    const AttachmentSetupGLES& GetRequested() const { return m_Requested; }
    const AttachmentSetupGLES& GetMain() const { return m_Main; }
    GLObjectRef GetRequestedFramebuffer() const { return m_RequestedFramebuffer; }
    GLObjectRef GetBoundFramebuffer() const { return m_BoundFramebuffer; }
    bool IsSetupPending() const { return m_SetupPending; }
    bool IsRequestedMain() const { return m_RequestedIsMain; }
    size_t GetCachedFramebufferCount() const { return m_Cache.size(); }
    RenderSurfaceGLES* GetBackBufferColor() { return &m_BackColor; }
    RenderSurfaceGLES* GetBackBufferDepth() { return &m_BackDepth; }
    RectInt GetRequestedViewport() const { return m_RequestedViewport; }

private:
    void AttachTexture(const GLTextureGLES& texture, uint32_t attachment, const AttachmentSetupGLES& setup,
                       const RenderSurfaceGLES& surface, uint32_t target);
    void DropFramebuffers(const uint32_t* textures, size_t textureCount, const uint32_t* renderbuffers,
                          size_t renderbufferCount);
    void ApplyViewportAndScissor();
    void LabelFramebuffer(GLObjectRef framebuffer, const AttachmentSetupGLES& setup);
    static bool RemoveFromSetup(AttachmentSetupGLES& setup, const RenderSurfaceGLES* surface);

    std::map<FramebufferKeyGLES, GLObjectRef> m_Cache;
    AttachmentSetupGLES m_Main;
    AttachmentSetupGLES m_Bound;
    AttachmentSetupGLES m_Requested;
    GLObjectRef m_BoundFramebuffer;
    RectInt m_AppliedViewport;
    RectInt m_AppliedScissor;
    bool m_BoundIsRequested;
    GLObjectRef m_RequestedFramebuffer;
    RectInt m_RequestedViewport;
    RectInt m_RequestedScissor;
    bool m_RequestedIsMain;
    bool m_SetupPending;
    GfxDeviceGLES& m_Device;
    GLApiGLES& m_Api;
    BlitProgramGLES m_Blit;
    bool m_BlitCreated;
    RenderSurfaceGLES m_BackColor;
    RenderSurfaceGLES m_BackDepth;
    GLObjectRef m_DefaultFramebuffer;
    // The platform's back buffer when it gave its own surfaces.
    RenderSurfaceGLES* m_MainColor;
    RenderSurfaceGLES* m_MainDepth;
    dynamic_array<uint32_t> m_ForgottenTextures;
    dynamic_array<uint32_t> m_ForgottenRenderbuffers;
};

// Texture records of the texture id map.
GLTextureGLES* FindGLTexture(TextureID id);
// Finds or registers a record (48-byte default record: name 0, GL_TEXTURE_2D, format 8).
GLTextureGLES* GetOrCreateGLTexture(TextureID id);
void EraseGLTexture(TextureID id);

// Surface storage, uploads, grabs and read-backs.
namespace surfacegles
{
void ShareSurfaceStorage(RenderSurfaceGLES* surface, TextureID source);
void CreateColorSurfaceStorage(GfxDeviceGLES& device, RenderSurfaceGLES* surface, int32_t format);
void CreateDepthSurfaceStorage(GfxDeviceGLES& device, RenderSurfaceGLES* surface, int32_t format);
void ReleaseSurfaceStorage(GfxDeviceGLES& device, GLApiGLES& api, RenderSurfaceGLES* surface);
inline bool IsStorageless(const RenderSurfaceBase* surface) { return surface && (surface->flags & 0x40) != 0; }
void InitExternalSurface(RenderSurfaceGLES* surface, bool color, int32_t width, int32_t height, bool backBuffer);
RenderSurfaceGLES* CreateExternalSurface(GfxDeviceGLES& device, bool color, int32_t width, int32_t height,
                                         bool backBuffer);
TextureID AdoptGLTexture(GfxDeviceGLES& device, RenderSurfaceGLES* surface, uint32_t glName);
struct PlatformSurfaceDesc
{
    int32_t width, height, depth, samples;
    bool backBuffer;
};
RenderSurfaceGLES* WrapPlatformSurface(GfxDeviceGLES& device, GLApiGLES& api, RenderSurfaceGLES* surface, int32_t kind,
                                       int32_t dimension, TextureID textureID, uint32_t renderbuffer,
                                       uint32_t glInternalFormat, uint32_t flags, const PlatformSurfaceDesc& desc);
void CreateSparseTexture(GfxDeviceGLES& device, TextureID id, int32_t width, int32_t height, int32_t format,
                         int32_t mipCount, int32_t& tileWidth, int32_t& tileHeight);
void UploadSparseTextureTile(GfxDeviceGLES& device, TextureID id, int32_t tileX, int32_t tileY, int32_t mip,
                             const uint8_t* data, size_t dataSize);
void ForgetSparseTexture(TextureID id);
size_t GetSparseTextureCount();
// Uploads the levels that fit in dataSize; logs an error for the rest.
void UploadTextureLevels(GfxDeviceGLES& device, GLTextureGLES& texture, int32_t sourceFormat, const uint8_t* data,
                         size_t dataSize, size_t bytesPerImage, int32_t width, int32_t height, int32_t depth,
                         int32_t mipCount);
void UploadTextureSubImage2D(GfxDeviceGLES& device, GLTextureGLES& texture, int32_t sourceFormat, const uint8_t* data,
                             size_t dataSize, int32_t mip, int32_t x, int32_t y, int32_t width, int32_t height);
void GrabIntoTexture(GfxDeviceGLES& device, RenderSurfaceGLES* destination, int32_t x, int32_t y, int32_t width,
                     int32_t height);
bool ReadbackImage(GfxDeviceGLES& device, ImageReference& image, int32_t x, int32_t y, int32_t width,
                   int32_t height, int32_t destinationX, int32_t destinationY);
void ResolveSurface(GfxDeviceGLES& device, RenderSurfaceGLES* source, RenderSurfaceGLES* destination);
void ResolveDepthIntoTexture(GfxDeviceGLES& device, RenderSurfaceGLES* depth);
} // namespace surfacegles
