#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"

#include <algorithm>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/device/opengles/GLTranslationGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/GfxFormat.h"

// --- GLApiGLES framebuffer and renderbuffer operations ---

GLObjectRef GLApiGLES::GenFramebuffer()
{
    GLuint name = 0;
    gl.glGenFramebuffers(1, &name);
    return {name, m_Context};
}

void GLApiGLES::DeleteFramebuffer(GLObjectRef& fb, GLObjectRef fallback)
{
    if (fb.name == 0 || (fb.name == kGLDeletedName && fb.context == kGLInvalidContext))
        return;
    if (fallback == fb)
        fallback.name = 0;
    if (m_Framebuffer[0] == fb)
        BindFramebuffer(0, fallback.name, fallback.context);
    if (m_Framebuffer[1] == fb)
        BindFramebuffer(1, fallback.name, fallback.context);
    GLuint name = fb.context == m_Context ? fb.name : kGLDeletedName;
    gl.glDeleteFramebuffers(1, &name);
    fb = {kGLDeletedName, kGLInvalidContext};
}

void GLApiGLES::BlitFramebuffer(GLObjectRef source, int32_t attachment, GLObjectRef destination, GLObjectRef temporary,
                                const RectInt32& src, const RectInt32& dst, uint32_t maskIndex)
{
    const GLObjectRef oldRead = m_Framebuffer[1];
    const GLObjectRef oldDraw = m_Framebuffer[0];
    BindFramebuffer(0, source.name, source.context);
    const GLint samples = GetInteger(GL_SAMPLES);
    const bool sameSize = src.width == dst.width && src.height == dst.height;
    const uint32_t filter = sameSize ? GL_NEAREST : (samples > 0 ? 0x90BA /* GL_SCALED_RESOLVE_NICEST_EXT */ : GL_LINEAR);
    const GLESCapsData& g = GetGLESCaps();
    bool srgbDisabled = false;
    if (g.hasSRGB && g.hasFramebufferSRGBControl && IsEnabledCached(kGLCapFramebufferSRGB) && (maskIndex & 1))
    {
        Disable(kGLCapFramebufferSRGB);
        srgbDisabled = true;
    }
    const GLint oldReadBuffer = GetInteger(GL_READ_BUFFER);
    BindFramebuffer(1, source.name, source.context);
    if (attachment != 1)
        gl.glReadBuffer(gltables::ReadBuffer(source.name == 0 ? 2u : uint32_t(attachment)));
    const uint32_t mask = gltables::BlitMask(maskIndex);
    if (sameSize || samples <= 0 || g.hasMSAABlitScaled)
    {
        BindFramebuffer(0, destination.name, destination.context);
        gl.glBlitFramebuffer(src.x, src.y, src.x + src.width, src.y + src.height, dst.x, dst.y, dst.x + dst.width,
                             dst.y + dst.height, mask, filter);
    }
    else
    {
        // A scaled multisample source resolves at its own size first.
        BindFramebuffer(0, temporary.name, temporary.context);
        gl.glBlitFramebuffer(src.x, src.y, src.x + src.width, src.y + src.height, src.x, src.y, src.x + src.width,
                             src.y + src.height, mask, GL_NEAREST);
        BindFramebuffer(1, temporary.name, temporary.context);
        BindFramebuffer(0, destination.name, destination.context);
        gl.glBlitFramebuffer(src.x, src.y, src.x + src.width, src.y + src.height, dst.x, dst.y, dst.x + dst.width,
                             dst.y + dst.height, mask, GL_LINEAR);
    }
    BindFramebuffer(1, oldRead.name, oldRead.context);
    if (attachment != 1)
        gl.glReadBuffer(GLenum(oldReadBuffer));
    BindFramebuffer(0, oldDraw.name, oldDraw.context);
    if (srgbDisabled)
        Enable(kGLCapFramebufferSRGB);
}

void GLApiGLES::BlitFramebufferIfSupported(GLObjectRef source, int32_t attachment, GLObjectRef destination,
                                           int32_t width, int32_t height, uint32_t maskIndex)
{
    if (!GetGLESCaps().hasBlitFramebuffer)
        return;
    const RectInt32 rect = {0, 0, width, height};
    BlitFramebuffer(source, attachment, destination, {0, m_Context}, rect, rect, maskIndex);
}

void GLApiGLES::DrawBuffers(int32_t count, const uint32_t* attachments)
{
    if (count > 1 || (m_Level >= kGLLevelES20 && m_Level <= kGLLevelES31AEP) || !gl.glDrawBuffer)
        gl.glDrawBuffers(count, attachments);
    else
        gl.glDrawBuffer(attachments[0]);
}

GLApiGLES::AttachmentInfo GLApiGLES::GetAttachmentInfo(GLObjectRef framebuffer, uint32_t attachment)
{
    const GLObjectRef previous = m_Framebuffer[0];
    BindFramebuffer(0, framebuffer.name, framebuffer.context);
    AttachmentInfo info = {GL_FRAMEBUFFER, 0, 0};
    const uint32_t target = GetTranslation().GetFramebufferTarget(0) ? GetTranslation().GetFramebufferTarget(0)
                                                                     : GL_FRAMEBUFFER;
    gl.glGetFramebufferAttachmentParameteriv(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &info.objectType);
    if (info.objectType != GL_NONE)
        gl.glGetFramebufferAttachmentParameteriv(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                                 &info.objectName);
    BindFramebuffer(0, previous.name, previous.context);
    return info;
}

GLApiGLES::FramebufferInfo GLApiGLES::GetFramebufferInfo()
{
    FramebufferInfo info = {};
    info.red = GetInteger(GL_RED_BITS);
    info.green = GetInteger(GL_GREEN_BITS);
    info.blue = GetInteger(GL_BLUE_BITS);
    info.alpha = GetInteger(GL_ALPHA_BITS);
    info.depth = GetInteger(GL_DEPTH_BITS);
    info.stencil = GetInteger(GL_STENCIL_BITS);
    const GLESCapsData& g = GetGLESCaps();
    if (g.hasMultiSample)
    {
        info.samples = GetInteger(GL_SAMPLES);
        info.sampleBuffers = GetInteger(GL_SAMPLE_BUFFERS);
    }
    if (g.hasNVCoverageSample)
    {
        info.coverageSamples = GetInteger(0x8ED4);  // GL_COVERAGE_SAMPLES_NV
        info.coverageBuffers = GetInteger(0x8ED3);  // GL_COVERAGE_BUFFERS_NV
    }
    return info;
}

uint32_t GLApiGLES::CreateRenderbuffer(int32_t samples, uint32_t format, int32_t width, int32_t height)
{
    GLuint rb = 0;
    gl.glGenRenderbuffers(1, &rb);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, rb);
    const uint32_t internal = m_Translation->GetFormatDesc(format).internalFormat;
    if (samples > 1 && GetGLESCaps().hasMultiSample && gl.glRenderbufferStorageMultisample)
        gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal, width, height);
    else
        gl.glRenderbufferStorage(GL_RENDERBUFFER, internal, width, height);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return rb;
}

void GLApiGLES::DeleteRenderbuffer(uint32_t& name)
{
    if (name == 0 || name == kGLDeletedName)
        return;
    gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    GLuint n = name;
    gl.glDeleteRenderbuffers(1, &n);
    name = kGLDeletedName;
}

// --- Texture records ---

GLTextureGLES* FindGLTexture(TextureID id)
{
    return reinterpret_cast<GLTextureGLES*>(TextureIdMap::QueryNativeTexture(id));
}

GLTextureGLES* GetOrCreateGLTexture(TextureID id)
{
    if (GLTextureGLES* existing = FindGLTexture(id))
        return existing;
    TextureIdMap* map = GetTextureIdMap();
    if (map == nullptr || TextureIdMap::IsReservedKey(id))
        return nullptr;
    GLTextureGLES* record = QUARN_NEW(GLTextureGLES, kMemGfxDevice)();
    GetTextureIdMapLock().WriteLock();
    TextureIdMap::InsertResult result = map->insert(id, reinterpret_cast<intptr_t>(record));
    GLTextureGLES* stored = reinterpret_cast<GLTextureGLES*>(result.position->value);
    GetTextureIdMapLock().WriteUnlock();
    if (!result.inserted)
        QUARN_DELETE(record, kMemGfxDevice);
    return stored;
}

void EraseGLTexture(TextureID id)
{
    TextureIdMap* map = GetTextureIdMap();
    if (map == nullptr)
        return;
    GetTextureIdMapLock().WriteLock();
    map->erase(id);
    GetTextureIdMapLock().WriteUnlock();
}

// --- Keys ---

FramebufferKeyGLES FramebufferKeyGLES::FromSetup(const AttachmentSetupGLES& setup)
{
    FramebufferKeyGLES key;
    std::memset(&key, 0, sizeof(key));
    const bool storagelessOnly = setup.colorCount == 1 && surfacegles::IsStorageless(setup.color[0]);
    key.colorCount = storagelessOnly ? 0u : uint32_t(std::max(setup.colorCount, 0));
    for (uint32_t i = 0; i < key.colorCount && i < kMaxSupportedRenderTargets; ++i)
        if (const RenderSurfaceGLES* c = setup.color[i])
        {
            key.colorTexture[i] = c->textureID;
            key.colorRenderbuffer[i] = c->renderbuffer;
        }
    const RenderSurfaceGLES* d = setup.depth;
    key.hasDepth = d != nullptr && !surfacegles::IsStorageless(d);
    if (key.hasDepth)
    {
        key.depthTexture = d->textureID;
        key.depthRenderbuffer = d->renderbuffer;
        key.stencilRenderbuffer = d->stencilRenderbuffer;
    }
    key.mipLevel = uint32_t(setup.mipLevel);
    key.slice = uint32_t(setup.slice);
    key.face = uint32_t(setup.cubeFace);
    return key;
}

bool FramebufferKeyGLES::operator<(const FramebufferKeyGLES& o) const
{
    if (colorCount != o.colorCount)
        return colorCount < o.colorCount;
    for (uint32_t i = 0; i < colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        if (colorTexture[i] != o.colorTexture[i])
            return colorTexture[i] < o.colorTexture[i];
        if (colorRenderbuffer[i] != o.colorRenderbuffer[i])
            return colorRenderbuffer[i] < o.colorRenderbuffer[i];
    }
    if (hasDepth != o.hasDepth)
        return hasDepth < o.hasDepth;
    if (hasDepth)
    {
        if (depthRenderbuffer != o.depthRenderbuffer)
            return depthRenderbuffer < o.depthRenderbuffer;
        if (depthTexture != o.depthTexture)
            return depthTexture < o.depthTexture;
        if (stencilRenderbuffer != o.stencilRenderbuffer)
            return stencilRenderbuffer < o.stencilRenderbuffer;
    }
    if (mipLevel != o.mipLevel)
        return mipLevel < o.mipLevel;
    if (slice != o.slice)
        return slice < o.slice;
    return face < o.face;
}

bool FramebufferKeyGLES::References(uint32_t textureID, uint32_t renderbuffer, uint32_t stencil) const
{
    for (uint32_t i = 0; i < colorCount && i < kMaxSupportedRenderTargets; ++i)
        if ((textureID != 0 && colorTexture[i] == textureID) || (renderbuffer != 0 && colorRenderbuffer[i] == renderbuffer))
            return true;
    if (!hasDepth)
        return false;
    return (textureID != 0 && depthTexture == textureID) ||
           (renderbuffer != 0 && (depthRenderbuffer == renderbuffer || stencilRenderbuffer == renderbuffer)) ||
           (stencil != 0 && (stencilRenderbuffer == stencil || depthRenderbuffer == stencil));
}

// --- Manager ---

namespace framebuffergles_detail
{
void ClearSetup(AttachmentSetupGLES& setup)
{
    std::memset(&setup, 0, sizeof(setup));
    setup.cubeFace = -1;
}

void ResetBackBufferSurface(RenderSurfaceGLES& s, bool color)
{
    std::memset(static_cast<void*>(&s), 0, sizeof(s));
    s.dim = 2;
    s.samples = 1;
    s.depth = 1;
    s.colorSurface = color;
    s.backBuffer = true;
    s.flags = 0x40;
}

bool HasNativeStorage(const RenderSurfaceGLES* s)
{
    return s != nullptr && !surfacegles::IsStorageless(s);
}
} // namespace framebuffergles_detail

FramebufferManagerGLES::FramebufferManagerGLES(GfxDeviceGLES& device, GLApiGLES& api, GLObjectRef defaultFramebuffer)
    : m_BoundFramebuffer{0, api.GetContext()}
    , m_AppliedViewport{}
    , m_AppliedScissor{}
    , m_BoundIsRequested(false)
    , m_RequestedFramebuffer{0, api.GetContext()}
    , m_RequestedViewport{}
    , m_RequestedScissor{}
    , m_RequestedIsMain(true)
    , m_SetupPending(true)
    , m_Device(device)
    , m_Api(api)
    , m_BlitCreated(false)
    , m_DefaultFramebuffer(defaultFramebuffer)
    , m_MainColor(nullptr)
    , m_MainDepth(nullptr)
    , m_ForgottenTextures(kMemDynamicArray)
    , m_ForgottenRenderbuffers(kMemDynamicArray)
{
    framebuffergles_detail::ClearSetup(m_Main);
    framebuffergles_detail::ClearSetup(m_Bound);
    framebuffergles_detail::ClearSetup(m_Requested);
    framebuffergles_detail::ResetBackBufferSurface(m_BackColor, true);
    framebuffergles_detail::ResetBackBufferSurface(m_BackDepth, false);
}

FramebufferManagerGLES::~FramebufferManagerGLES() {}

void FramebufferManagerGLES::AttachTexture(const GLTextureGLES& texture, uint32_t attachment,
                                           const AttachmentSetupGLES& setup, const RenderSurfaceGLES& surface,
                                           uint32_t target)
{
    const GLESCapsData& g = m_Api.GetGLESCaps();
    GLEntryPointsGLES& gl = m_Api.gl;
    int32_t level = setup.mipLevel;
    if (level != 0 && !g.hasRenderToMipLevel)
    {
        WriteLogEntry("Warning: Rendering to mipmap levels other than zero is not supported on this device", 0,
                      __FILE__, __LINE__, kLogModeError, 0);
        level = 0;
    }
    if (level >= int32_t(texture.mipCount))
        level = int32_t(texture.mipCount) - 1;
    if (level < 0)
        level = 0;
    const bool multiview = (surface.flags & kSurfaceGLESMultiview) != 0;
    switch (surface.dim)
    {
    case 4: // cube
        if (setup.slice == -1 && gl.glFramebufferTexture)
            gl.glFramebufferTexture(target, attachment, texture.name, level);
        else
        {
            const int32_t face = std::clamp(setup.cubeFace, 0, 5);
            gl.glFramebufferTexture2D(target, attachment, GL_TEXTURE_CUBE_MAP_POSITIVE_X + uint32_t(face), texture.name,
                                      level);
        }
        break;
    case 3:
    case 5:
    case 6:
        if (surface.dim == 5 && setup.slice == -1 && multiview && g.hasMultiview && gl.glFramebufferTextureMultiviewOVR)
        {
            const bool msaa = surface.samples > 1 && g.hasMultiviewMSAA && gl.glFramebufferTextureMultisampleMultiviewOVR;
            const uint32_t attachments[2] = {attachment, attachment == GL_STENCIL_ATTACHMENT ? GL_DEPTH_STENCIL_ATTACHMENT : 0u};
            for (uint32_t a : attachments)
            {
                if (a == 0)
                    continue;
                if (msaa)
                    gl.glFramebufferTextureMultisampleMultiviewOVR(GL_DRAW_FRAMEBUFFER, a, texture.name, level,
                                                                    surface.samples, 0, surface.depth);
                else
                    gl.glFramebufferTextureMultiviewOVR(GL_DRAW_FRAMEBUFFER, a, texture.name, level, 0, surface.depth);
            }
        }
        else if (setup.slice == -1 && gl.glFramebufferTexture)
            gl.glFramebufferTexture(target, attachment, texture.name, level);
        else
            gl.glFramebufferTextureLayer(target, attachment, texture.name, level, std::max(setup.slice, 0));
        break;
    default:
        if (surface.samples > 1 && g.hasMultisampledRenderToTexture && gl.glFramebufferTexture2DMultisample)
            gl.glFramebufferTexture2DMultisample(target, attachment, GL_TEXTURE_2D, texture.name, level, surface.samples);
        else
            gl.glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, texture.name, level);
        break;
    }
}

GLObjectRef FramebufferManagerGLES::GetFramebuffer(const AttachmentSetupGLES& setup)
{
    const FramebufferKeyGLES key = FramebufferKeyGLES::FromSetup(setup);
    auto it = m_Cache.find(key);
    if (it != m_Cache.end())
        return it->second;
    const GLESCapsData& g = m_Api.GetGLESCaps();
    GLEntryPointsGLES& gl = m_Api.gl;
    const GLObjectRef fb = m_Api.GenFramebuffer();
    const GLObjectRef previous = m_Api.GetFramebufferBinding(0);
    m_Api.BindFramebuffer(0, fb.name, fb.context);
    const uint32_t target = g.drawFramebufferTarget ? uint32_t(g.drawFramebufferTarget) : GL_FRAMEBUFFER;

    uint32_t drawBuffers[kMaxSupportedRenderTargets];
    int32_t colorAttachments = 0;
    for (int32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        const RenderSurfaceGLES* c = setup.color[i];
        if (c == nullptr || surfacegles::IsStorageless(c))
        {
            drawBuffers[i] = GL_NONE;
            continue;
        }
        drawBuffers[i] = GL_COLOR_ATTACHMENT0 + uint32_t(i);
        colorAttachments = i + 1;
        const GLTextureGLES* texture = c->textureID ? FindGLTexture(c->textureID) : nullptr;
        if (texture && texture->name != 0 && c->format != 0)
            AttachTexture(*texture, GL_COLOR_ATTACHMENT0 + uint32_t(i), setup, *c, target);
        else
            gl.glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0 + uint32_t(i), GL_RENDERBUFFER, c->renderbuffer);
    }
    const RenderSurfaceGLES* d = setup.depth;
    if (d && !surfacegles::IsStorageless(d))
    {
        const GLTextureGLES* texture = d->textureID ? FindGLTexture(d->textureID) : nullptr;
        const bool hasStencil = IsStencilGfxFormat(GfxFormat(d->format));
        if (texture && texture->name != 0)
        {
            AttachTexture(*texture, GL_DEPTH_ATTACHMENT, setup, *d, target);
            if (!hasStencil)
                gl.glFramebufferTexture2D(target, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
            else if (d->stencilRenderbuffer)
                gl.glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, d->stencilRenderbuffer);
            else
                AttachTexture(*texture, GL_STENCIL_ATTACHMENT, setup, *d, target);
        }
        else
        {
            gl.glFramebufferRenderbuffer(target, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, d->renderbuffer);
            const uint32_t stencil = hasStencil ? (d->stencilRenderbuffer ? d->stencilRenderbuffer : d->renderbuffer) : 0;
            gl.glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil);
        }
    }
    if (colorAttachments > 0 && g.hasDrawBuffers)
        m_Api.DrawBuffers(std::min(setup.colorCount, int32_t(kMaxSupportedRenderTargets)), drawBuffers);
    else if (colorAttachments == 0 && g.hasDrawBuffers)
    {
        const uint32_t none = GL_NONE;
        m_Api.DrawBuffers(1, &none);
    }
    if (g.hasDebugLabel)
        LabelFramebuffer(fb, setup);
    m_Api.BindFramebuffer(0, previous.name, previous.context);
    m_Cache[key] = fb;
    return fb;
}

void FramebufferManagerGLES::LabelFramebuffer(GLObjectRef fb, const AttachmentSetupGLES& setup)
{
    // The framebuffer takes its attachments' label when they all agree.
    char first[128] = {0};
    bool haveFirst = false, agree = true;
    auto readLabel = [&](const RenderSurfaceGLES* s) {
        if (s == nullptr || surfacegles::IsStorageless(s) || !agree)
            return;
        const GLTextureGLES* texture = s->textureID ? FindGLTexture(s->textureID) : nullptr;
        const bool isTexture = texture && texture->name != 0;
        char label[128] = {0};
        int32_t length = 0;
        m_Api.GetObjectLabel(isTexture ? 7 : 8, isTexture ? texture->name : s->renderbuffer, int32_t(sizeof(label)),
                             &length, label);
        label[sizeof(label) - 1] = 0;
        if (!haveFirst)
        {
            std::memcpy(first, label, sizeof(first));
            haveFirst = true;
        }
        else if (std::strcmp(first, label) != 0)
            agree = false;
    };
    for (int32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
        readLabel(setup.color[i]);
    readLabel(setup.depth);
    if (haveFirst && agree && first[0] != 0)
        m_Api.SetObjectLabel(9, fb.name, first);
}

void FramebufferManagerGLES::ApplyViewportAndScissor()
{
    const RectInt32 v = {m_RequestedViewport.x, m_RequestedViewport.y, m_RequestedViewport.width,
                         m_RequestedViewport.height};
    if (std::memcmp(&m_AppliedViewport, &m_RequestedViewport, sizeof(RectInt)) != 0)
    {
        m_Api.gl.glViewport(v.x, v.y, v.width, v.height);
        m_AppliedViewport = m_RequestedViewport;
    }
    if (std::memcmp(&m_AppliedScissor, &m_RequestedScissor, sizeof(RectInt)) != 0)
    {
        m_Api.gl.glScissor(m_RequestedScissor.x, m_RequestedScissor.y, m_RequestedScissor.width,
                           m_RequestedScissor.height);
        m_AppliedScissor = m_RequestedScissor;
    }
}

void FramebufferManagerGLES::SetViewport(const RectInt& rect)
{
    m_RequestedViewport = rect;
    if (!m_SetupPending)
        ApplyViewportAndScissor();
}

void FramebufferManagerGLES::SetScissor(const RectInt& rect)
{
    m_RequestedScissor = rect;
    if (!m_SetupPending)
        ApplyViewportAndScissor();
}

void FramebufferManagerGLES::BindSetup(int32_t which)
{
    if (which == 0)
    {
        m_Bound = m_Main;
        m_BoundFramebuffer = GetFramebuffer(m_Main);
    }
    else
    {
        m_Bound = m_Requested;
        m_BoundFramebuffer = m_RequestedFramebuffer;
    }
    m_BoundIsRequested = which == 1;
    m_Api.BindFramebuffer(0, m_BoundFramebuffer.name, m_BoundFramebuffer.context);
    ApplyViewportAndScissor();
}

void FramebufferManagerGLES::SetRequestedSetup(const AttachmentSetupGLES& setup)
{
    // What the previous target need not keep.
    uint32_t discardColors = 0;
    bool discardDepth = false;
    for (int32_t i = 0; i < m_Requested.colorCount && i < kMaxSupportedRenderTargets; ++i)
        if (RenderSurfaceGLES* c = m_Requested.color[i])
            if (c->storeAction == 1)
            {
                c->storeAction = 0;
                discardColors |= 1u << i;
            }
    if (m_Requested.depth && m_Requested.depth->storeAction == 1)
    {
        m_Requested.depth->storeAction = 0;
        discardDepth = true;
    }
    if ((discardColors || discardDepth) && !m_SetupPending)
        DiscardAttachments(discardColors, discardDepth, false);
    m_Requested = setup;
    m_SetupPending = true;
    m_RequestedIsMain = false;
    const RenderSurfaceGLES* first = setup.colorCount > 0 && setup.color[0] ? setup.color[0] : setup.depth;
    const int32_t w = first ? std::max(first->width >> std::max(setup.mipLevel, 0), 1) : 0;
    const int32_t h = first ? std::max(first->height >> std::max(setup.mipLevel, 0), 1) : 0;
    m_RequestedViewport = {0, 0, w, h};
    m_RequestedScissor = {0, 0, w, h};
    m_RequestedFramebuffer = GetFramebuffer(setup);
}

void FramebufferManagerGLES::ApplyPending()
{
    if (!m_SetupPending)
        return;
    // Surfaces that lose their binding with mipmaps to generate.
    for (int32_t i = 0; i < m_Bound.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        RenderSurfaceGLES* c = m_Bound.color[i];
        if (c && (c->flags & kSurfaceGLESAutoMips) && (c->flags & kSurfaceGLESMipmap))
        {
            bool stillBound = false;
            for (int32_t j = 0; j < m_Requested.colorCount && j < kMaxSupportedRenderTargets; ++j)
                stillBound = stillBound || m_Requested.color[j] == c;
            if (!stillBound)
                m_Device.QueueMipmapGeneration(c);
        }
    }
    m_Device.GeneratePendingMipmaps();
    BindSetup(1);
    uint32_t colorNotNeeded = 0;
    bool depthNotNeeded = false;
    if (RenderSurfaceGLES* d = m_Requested.depth)
    {
        depthNotNeeded = d->loadAction == 2 || m_Requested.depthLoad == 2;
        d->loadAction = 0;
    }
    m_Requested.depthLoad = 0;
    for (int32_t i = 0; i < m_Requested.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        if (RenderSurfaceGLES* c = m_Requested.color[i])
        {
            if (c->loadAction == 2 || m_Requested.colorLoad[i] == 2)
                colorNotNeeded |= 1u << i;
            c->loadAction = 0;
        }
        m_Requested.colorLoad[i] = 0;
    }
    m_SetupPending = false;
    const GLESCapsData& g = m_Api.GetGLESCaps();
    if (colorNotNeeded || depthNotNeeded)
    {
        if (g.hasInvalidateFramebuffer)
            DiscardAttachments(colorNotNeeded, depthNotNeeded, false);
        else if (g.clearBackBufferBeforePresent)
        {
            const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            m_Device.ClearWithTemporaryStates(colorNotNeeded != 0, depthNotNeeded, depthNotNeeded, black, 1.0f, 0);
        }
    }
}

void FramebufferManagerGLES::Clear(uint32_t flags, const float color[4], float depth, int32_t stencil)
{
    const GLESCapsData& g = m_Api.GetGLESCaps();
    RenderSurfaceGLES* c0 = m_Requested.colorCount > 0 ? m_Requested.color[0] : nullptr;
    if (g.clearBackBufferBeforePresent && m_SetupPending && c0 && m_RequestedViewport.x == 0 &&
        m_RequestedViewport.y == 0 && m_RequestedViewport.width == c0->width && m_RequestedViewport.height == c0->height)
    {
        // The clear replaces the pending load actions.
        c0->loadAction = 0;
        m_Requested.colorLoad[0] = 0;
        if (m_Requested.depth)
            m_Requested.depth->loadAction = 0;
        m_Requested.depthLoad = 0;
    }
    ApplyPending();
    RenderSurfaceGLES* d = m_Bound.depth;
    const bool colorNative = framebuffergles_detail::HasNativeStorage(m_Bound.colorCount > 0 ? m_Bound.color[0] : nullptr) ||
                             (m_Bound.colorCount > 0 && m_Bound.color[0] && m_Bound.color[0]->backBuffer);
    const bool depthNative = framebuffergles_detail::HasNativeStorage(d) || (d && d->backBuffer);
    const bool stencilOk = (flags & 4) && depthNative && (d->backBuffer || IsStencilGfxFormat(GfxFormat(d->format)));
    m_Device.ClearWithTemporaryStates((flags & 1) && colorNative, (flags & 2) && depthNative, stencilOk, color, depth,
                                      stencil);
}

void FramebufferManagerGLES::DiscardAttachments(uint32_t colorFlags, bool depth, bool separateStencil)
{
    const GLESCapsData& g = m_Api.GetGLESCaps();
    if (!g.hasInvalidateFramebuffer || !m_Api.gl.glInvalidateFramebuffer)
        return;
    const bool isDefault = m_Api.GetFramebufferBinding(0).name == 0;
    uint32_t list[kMaxSupportedRenderTargets + 2];
    int32_t n = 0;
    if (isDefault)
    {
        if (colorFlags & 1)
            list[n++] = GL_COLOR;
    }
    else
    {
        // Only attachments the device has: API 2's discard refuses the whole list otherwise. That
        // discard (GL_EXT_discard_framebuffer) knows only the first colour attachment, whatever
        // the draw-buffers extensions give the device.
        const int32_t colors = g.glesLevel == 1 ? 1
                                                : std::min<int32_t>(kMaxSupportedRenderTargets, std::max(m_Api.GetCaps().maxMRTs, 1));
        for (int32_t i = 0; i < colors; ++i)
            if (colorFlags & (1u << i))
                list[n++] = GL_COLOR_ATTACHMENT0 + uint32_t(i);
    }
    const RenderSurfaceGLES* d = m_Bound.depth;
    const bool listDepth = depth && (!isDefault || (d != nullptr && (d->backBuffer || IsDepthGfxFormat(GfxFormat(d->format)))));
    if (listDepth)
    {
        const uint32_t stencil = isDefault ? GL_STENCIL : GL_STENCIL_ATTACHMENT;
        list[n++] = isDefault ? GL_DEPTH : GL_DEPTH_ATTACHMENT;
        if (separateStencil)
            m_Api.gl.glInvalidateFramebuffer(GL_FRAMEBUFFER, 1, &stencil);
        else
            list[n++] = stencil;
    }
    if (n > 0)
        m_Api.gl.glInvalidateFramebuffer(GL_FRAMEBUFFER, n, list);
}

void FramebufferManagerGLES::DiscardAll(bool onlyDefault)
{
    if (onlyDefault && !(m_Api.GetFramebufferBinding(0) == m_DefaultFramebuffer))
        return;
    DiscardAttachments(0xFFu, true, false);
}

void FramebufferManagerGLES::SwitchToMain()
{
    m_Requested = m_Main;
    m_RequestedFramebuffer = GetFramebuffer(m_Main);
    const RenderSurfaceGLES* c = m_Main.color[0];
    if (c)
    {
        m_RequestedViewport = {0, 0, c->width, c->height};
        m_RequestedScissor = m_RequestedViewport;
    }
    m_RequestedIsMain = true;
    m_SetupPending = true;
}

void FramebufferManagerGLES::SetMainSurfaces(RenderSurfaceGLES* color, RenderSurfaceGLES* depth, GLObjectRef framebuffer)
{
    m_MainColor = color;
    m_MainDepth = depth;
    framebuffergles_detail::ClearSetup(m_Main);
    m_Main.color[0] = color ? color : &m_BackColor;
    m_Main.colorCount = 1;
    m_Main.depth = depth ? depth : &m_BackDepth;
    if (framebuffer.name != 0)
        m_Cache[FramebufferKeyGLES::FromSetup(m_Main)] = framebuffer;
    else if (color == nullptr && depth == nullptr)
        m_Cache[FramebufferKeyGLES::FromSetup(m_Main)] = m_DefaultFramebuffer; // the placeholders
    if (m_RequestedIsMain)
        SwitchToMain();
}

void FramebufferManagerGLES::RereadBindings()
{
    m_SetupPending = true;
    m_BoundFramebuffer = m_Api.GetFramebufferBinding(0);
    m_AppliedViewport = {-1, -1, -1, -1};
    m_AppliedScissor = {-1, -1, -1, -1};
}

void FramebufferManagerGLES::ResetOnActivate()
{
    framebuffergles_detail::ResetBackBufferSurface(m_BackColor, true);
    framebuffergles_detail::ResetBackBufferSurface(m_BackDepth, false);
    framebuffergles_detail::ClearSetup(m_Main);
    m_Main.color[0] = m_MainColor ? m_MainColor : &m_BackColor;
    m_Main.colorCount = 1;
    m_Main.depth = m_MainDepth ? m_MainDepth : &m_BackDepth;
    if (!m_MainColor && !m_MainDepth)
        m_Cache[FramebufferKeyGLES::FromSetup(m_Main)] = m_DefaultFramebuffer;
    m_SetupPending = true;
    m_BoundFramebuffer = m_Api.GetFramebufferBinding(0);
    m_AppliedViewport = {-1, -1, -1, -1};
    m_AppliedScissor = {-1, -1, -1, -1};
    SwitchToMain();
    if (!m_ForgottenTextures.empty() || !m_ForgottenRenderbuffers.empty())
    {
        DropFramebuffers(m_ForgottenTextures.data(), m_ForgottenTextures.size(), m_ForgottenRenderbuffers.data(),
                         m_ForgottenRenderbuffers.size());
        m_ForgottenTextures.clear();
        m_ForgottenRenderbuffers.clear();
    }
}

void FramebufferManagerGLES::DropFramebuffers(const uint32_t* textures, size_t textureCount,
                                              const uint32_t* renderbuffers, size_t renderbufferCount)
{
    const GLESCapsData& g = m_Api.GetGLESCaps();
    const uint32_t target = g.drawFramebufferTarget ? uint32_t(g.drawFramebufferTarget) : GL_FRAMEBUFFER;
    const GLObjectRef remembered = m_Api.GetFramebufferBinding(0);
    bool rememberedDeleted = false;
    for (auto it = m_Cache.begin(); it != m_Cache.end();)
    {
        bool hit = false;
        for (size_t i = 0; i < textureCount && !hit; ++i)
            hit = it->first.References(textures[i], 0, 0);
        for (size_t i = 0; i < renderbufferCount && !hit; ++i)
            hit = it->first.References(0, renderbuffers[i], renderbuffers[i]);
        if (!hit || it->second.name == 0 || it->second == m_DefaultFramebuffer)
        {
            ++it;
            continue;
        }
        GLObjectRef fb = it->second;
        m_Api.BindFramebuffer(0, fb.name, fb.context);
        for (uint32_t i = 0; i < it->first.colorCount; ++i)
            m_Api.gl.glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
        if (it->first.hasDepth)
        {
            m_Api.gl.glFramebufferRenderbuffer(target, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
            m_Api.gl.glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        }
        rememberedDeleted = rememberedDeleted || fb == remembered;
        m_Api.DeleteFramebuffer(fb, m_DefaultFramebuffer);
        it = m_Cache.erase(it);
    }
    if (!rememberedDeleted)
        m_Api.BindFramebuffer(0, remembered.name, remembered.context);
}

bool FramebufferManagerGLES::RemoveFromSetup(AttachmentSetupGLES& setup, const RenderSurfaceGLES* surface)
{
    bool changed = false;
    int32_t n = 0;
    for (int32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        if (setup.color[i] == surface)
        {
            changed = true;
            continue;
        }
        setup.color[n++] = setup.color[i];
    }
    for (int32_t i = n; i < kMaxSupportedRenderTargets; ++i)
        setup.color[i] = nullptr;
    setup.colorCount = n;
    if (setup.depth == surface)
    {
        setup.depth = nullptr;
        changed = true;
    }
    return changed;
}

void FramebufferManagerGLES::DestroySurface(RenderSurfaceGLES* surface)
{
    const uint32_t textures[1] = {surface->textureID};
    const uint32_t renderbuffers[2] = {surface->renderbuffer, surface->stencilRenderbuffer};
    DropFramebuffers(textures, surface->textureID ? 1 : 0, renderbuffers, 2);
    m_BoundFramebuffer = m_Api.GetFramebufferBinding(0);
    bool referenced = m_Requested.depth == surface;
    for (int32_t i = 0; i < m_Requested.colorCount && i < kMaxSupportedRenderTargets; ++i)
        referenced = referenced || m_Requested.color[i] == surface;
    if (referenced)
    {
        WriteLogEntry("RenderTexture warning: Destroying active render texture. Switching to main context.", 0,
                      __FILE__, __LINE__, kLogModeError, 0);
        SwitchToMain();
    }
    RemoveFromSetup(m_Bound, surface);
    if (m_MainColor == surface || m_MainDepth == surface)
    {
        if (m_MainColor == surface)
            m_MainColor = nullptr;
        if (m_MainDepth == surface)
            m_MainDepth = nullptr;
        SetMainSurfaces(m_MainColor, m_MainDepth, {0, 0});
    }
}

void FramebufferManagerGLES::ForgetSurface(RenderSurfaceGLES* surface)
{
    const bool changedRequested = RemoveFromSetup(m_Requested, surface);
    const bool changedBound = RemoveFromSetup(m_Bound, surface);
    if (changedRequested || changedBound)
        m_SetupPending = true;
    if (m_MainColor == surface)
        m_MainColor = nullptr;
    if (m_MainDepth == surface)
        m_MainDepth = nullptr;
    if (surface->textureID)
        m_ForgottenTextures.push_back(surface->textureID);
    if (surface->renderbuffer)
        m_ForgottenRenderbuffers.push_back(surface->renderbuffer);
    if (surface->stencilRenderbuffer)
        m_ForgottenRenderbuffers.push_back(surface->stencilRenderbuffer);
}

BlitProgramGLES* FramebufferManagerGLES::GetBlitProgram()
{
    if (!m_BlitCreated)
        m_BlitCreated = m_Blit.Create(m_Api, 1, 0);
    return m_BlitCreated ? &m_Blit : nullptr;
}

void FramebufferManagerGLES::ReleaseObjects()
{
    m_Cache.clear();
    if (m_BlitCreated)
        m_Blit.Release(m_Api);
    m_BlitCreated = false;
}
