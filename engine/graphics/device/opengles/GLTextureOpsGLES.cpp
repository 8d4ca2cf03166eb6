// The texture-object operations of GLApiGLES.
#include <algorithm>

#include "engine/core/log/Log.h"
#include "engine/graphics/device/opengles/GLApiGLES.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GLTranslationGLES.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/GfxFormat.h"

namespace gltexture_detail
{
bool IsVolumeTarget(uint32_t target)
{
    return target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_CUBE_MAP_ARRAY;
}
bool IsArrayTarget(uint32_t target)
{
    return target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_CUBE_MAP_ARRAY;
}
int32_t MipCountOfBlock(uint32_t block)
{
    int32_t m = 1;
    while (block > 1)
    {
        block >>= 1;
        ++m;
    }
    return m;
}
} // namespace gltexture_detail

GLApiGLES::SavedBinding GLApiGLES::BindForCall(uint32_t name, uint32_t target)
{
    const int32_t unit = m_ActiveUnit < 0 ? 0 : m_ActiveUnit;
    if (m_ActiveUnit < 0)
        ActiveTexture(0);
    const SavedBinding saved = {m_TextureName[unit], m_TextureTarget[unit]};
    BindTextureOnActiveUnit(name, target);
    return saved;
}

void GLApiGLES::RestoreBinding(const SavedBinding& saved, uint32_t name, uint32_t target)
{
    if (saved.name != name || saved.target != target)
        BindTextureOnActiveUnit(saved.name, saved.target ? saved.target : GL_TEXTURE_2D);
}

uint32_t GLApiGLES::GenTexture()
{
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    return name;
}

uint32_t GLApiGLES::CreateTexture(uint32_t target, uint32_t format, int32_t mipCount, int32_t width, int32_t height,
                                  int32_t depth)
{
    const uint32_t name = GenTexture();
    TextureStorage(name, target, format, mipCount, width, height, depth);
    return name;
}

int32_t GLApiGLES::TextureStorage(uint32_t name, uint32_t target, uint32_t format, int32_t mipCount, int32_t width,
                                  int32_t height, int32_t depth)
{
    const GLESCapsData& g = GetGLESCaps();
    const GLFormatDesc& row = m_Translation->GetFormatDesc(format);
    int32_t levels = mipCount;
    if (mipCount >= 2)
    {
        const GfxFormatDesc& desc = GetGfxFormatDesc(GfxFormat(format));
        uint32_t block = 1;
        if (IsCompressedGfxFormat(GfxFormat(format)))
            block = std::max<uint32_t>({desc.blockWidth, desc.blockHeight, desc.blockDepth, 1u});
        const int32_t m = gltexture_detail::MipCountOfBlock(block);
        levels = mipCount < m ? 1 : mipCount - m + 1;
    }
    const SavedBinding saved = BindForCall(name, target);
    GLint immutable = 0;
    if (g.hasTextureStorage)
        gl.glGetTexParameteriv(target, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    if (immutable != 1 && target != GL_TEXTURE_BUFFER)
    {
        gl.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, mipCount < 2 ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
        gl.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        if (g.hasMipMaxLevel)
            gl.glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
        const bool compressed = IsCompressedGfxFormat(GfxFormat(format));
        if (row.immutableStorage && gl.glTexStorage2D)
        {
            const int32_t count = g.hasMipMaxLevelES2 ? std::max(mipCount, 1) : std::max(levels, 1);
            if (gltexture_detail::IsVolumeTarget(target))
                gl.glTexStorage3D(target, count, row.internalFormat, width, height, depth);
            else
                gl.glTexStorage2D(target, count, row.internalFormat, width, height);
        }
        else
        {
            const uint32_t internal = m_Level == kGLLevelES20 ? row.externalFormat : row.internalFormat;
            if (target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP)
            {
                const int faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
                for (int i = 0; i < faces; ++i)
                {
                    const uint32_t face = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + i : target;
                    if (compressed)
                        gl.glCompressedTexImage2D(face, 0, row.internalFormat, width, height, 0, 0, nullptr);
                    else
                        gl.glTexImage2D(face, 0, GLint(internal), width, height, 0, row.externalFormat, row.type, nullptr);
                }
            }
            else if (gltexture_detail::IsVolumeTarget(target) && !compressed && gl.glTexImage3D)
                gl.glTexImage3D(target, 0, GLint(internal), width, height, depth, 0, row.externalFormat, row.type, nullptr);
            if (mipCount > 1)
                gl.glGenerateMipmap(target);
        }
    }
    RestoreBinding(saved, name, target);
    return levels;
}

bool GLApiGLES::TextureSparseStorage(uint32_t target, uint32_t format, int32_t levels, int32_t width, int32_t height,
                                     int32_t& tileWidth, int32_t& tileHeight, int32_t& sparseLevels)
{
    const GLFormatDesc& row = m_Translation->GetFormatDesc(format);
    tileWidth = tileHeight = 0;
    sparseLevels = 0;
    if (gl.glGetInternalformativ)
    {
        gl.glGetInternalformativ(target, row.internalFormat, GL_VIRTUAL_PAGE_SIZE_X_EXT, 1, &tileWidth);
        gl.glGetInternalformativ(target, row.internalFormat, GL_VIRTUAL_PAGE_SIZE_Y_EXT, 1, &tileHeight);
    }
    const bool badX = tileWidth > 0 && width % tileWidth != 0;
    const bool badY = tileHeight > 0 && height % tileHeight != 0;
    if (badX || badY)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Sparse textures on OpenGL must be multiple of tile size. Tile size for this format is "
                            "%ix%i; trying to create texture of size %ix%i",
                            tileWidth, tileHeight, width, height);
        return false;
    }
    gl.glTexParameteri(target, GL_TEXTURE_SPARSE_ARB, GL_TRUE);
    gl.glTexStorage2D(target, levels, row.internalFormat, width, height);
    gl.glGetTexParameteriv(target, GL_NUM_SPARSE_LEVELS_EXT, &sparseLevels);
    if (sparseLevels < levels)
        TexturePageCommitment(target, sparseLevels, 0, 0, 0, std::max(width >> sparseLevels, 1),
                              std::max(height >> sparseLevels, 1), 1, true);
    return true;
}

void GLApiGLES::TexturePageCommitment(uint32_t target, int32_t level, int32_t x, int32_t y, int32_t z, int32_t width,
                                      int32_t height, int32_t depth, bool commit)
{
    if (gl.glTexPageCommitment)
        gl.glTexPageCommitment(target, level, x, y, z, width, height, depth, commit ? GL_TRUE : GL_FALSE);
}

void GLApiGLES::TextureBuffer(uint32_t name, uint32_t format, uint32_t buffer)
{
    if (!gl.glTexBuffer)
        return;
    const SavedBinding saved = BindForCall(name, GL_TEXTURE_BUFFER);
    gl.glTexBuffer(GL_TEXTURE_BUFFER, m_Translation->GetFormatDesc(format).internalFormat, buffer);
    RestoreBinding(saved, name, GL_TEXTURE_BUFFER);
}

void GLApiGLES::TextureSampler(uint32_t target, const GLSamplingSettings& s, int32_t sRGBDecode)
{
    const GLESCapsData& g = GetGLESCaps();
    const bool mirrorOnce = g.hasMirrorOnce != 0;
    gl.glTexParameteri(target, GL_TEXTURE_WRAP_S, GLint(gltables::WrapMode(uint32_t(s.wrapU), mirrorOnce)));
    gl.glTexParameteri(target, GL_TEXTURE_WRAP_T, GLint(gltables::WrapMode(uint32_t(s.wrapV), mirrorOnce)));
    if (g.has3DTextures)
        gl.glTexParameteri(target, GL_TEXTURE_WRAP_R, GLint(gltables::WrapMode(uint32_t(s.wrapW), mirrorOnce)));
    gl.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(gltables::MagFilter(uint32_t(s.filter))));
    gl.glTexParameteri(target, GL_TEXTURE_MIN_FILTER,
                       GLint(s.hasMipmaps ? gltables::MinFilterMips(uint32_t(s.filter))
                                          : gltables::MinFilterNoMips(uint32_t(s.filter))));
    if (s.anisoLevel > 0 && g.hasAnisoFilter)
        gl.glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(s.anisoLevel, GetGLESDriverInfo().maxAnisoLevel));
    if (m_Level >= kGLLevelGL32)
        gl.glTexParameterf(target, 0x8501 /* GL_TEXTURE_LOD_BIAS */, s.mipBias);
    if (g.hasShadowSamplers || m_Level >= kGLLevelES30)
    {
        if (s.comparison == 1)
            gl.glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        else if (s.comparison == 0)
        {
            gl.glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            gl.glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
    }
    if (g.hasSRGBDecode)
        gl.glTexParameteri(target, GL_TEXTURE_SRGB_DECODE_EXT, GLint(gltables::SRGBDecode(uint32_t(sRGBDecode))));
}

void GLApiGLES::TextureSwizzle(uint32_t target, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    gl.glTexParameteri(target, GL_TEXTURE_SWIZZLE_R, GLint(gltables::SwizzleChannel(r)));
    gl.glTexParameteri(target, GL_TEXTURE_SWIZZLE_G, GLint(gltables::SwizzleChannel(g)));
    gl.glTexParameteri(target, GL_TEXTURE_SWIZZLE_B, GLint(gltables::SwizzleChannel(b)));
    gl.glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GLint(gltables::SwizzleChannel(a)));
}

void GLApiGLES::UploadTexture(uint32_t name, uint32_t target, int32_t face, uint32_t format, int32_t level,
                              int32_t width, int32_t height, int32_t depth, size_t imageSize, const void* data)
{
    const GLFormatDesc& row = m_Translation->GetFormatDesc(format);
    const bool compressed = IsCompressedGfxFormat(GfxFormat(format));
    const bool array = gltexture_detail::IsArrayTarget(target);
    const uint32_t callTarget = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + uint32_t(face) : target;
    const uint32_t internal = m_Level == kGLLevelES20 ? row.externalFormat : row.internalFormat;
    const SavedBinding saved = BindForCall(name, target);
    if (array)
    {
        if (compressed)
            gl.glCompressedTexSubImage3D(target, level, 0, 0, face, width, height, depth, row.internalFormat,
                                         GLsizei(imageSize), data);
        else
            gl.glTexSubImage3D(target, level, 0, 0, face, width, height, depth, row.externalFormat, row.type, data);
    }
    else if (row.immutableStorage)
    {
        if (compressed)
            gl.glCompressedTexSubImage2D(callTarget, level, 0, 0, width, height, row.internalFormat, GLsizei(imageSize), data);
        else if (target == GL_TEXTURE_3D)
            gl.glTexSubImage3D(target, level, 0, 0, 0, width, height, depth, row.externalFormat, row.type, data);
        else
            gl.glTexSubImage2D(callTarget, level, 0, 0, width, height, row.externalFormat, row.type, data);
    }
    else if (compressed)
        gl.glCompressedTexImage2D(callTarget, level, row.internalFormat, width, height, 0, GLsizei(imageSize), data);
    else if (target == GL_TEXTURE_3D)
        gl.glTexImage3D(target, level, GLint(internal), width, height, depth, 0, row.externalFormat, row.type, data);
    else
        gl.glTexImage2D(callTarget, level, GLint(internal), width, height, 0, row.externalFormat, row.type, data);
    RestoreBinding(saved, name, target);
}

void GLApiGLES::UploadTextureSubData(uint32_t name, uint32_t target, uint32_t format, int32_t level, int32_t x,
                                     int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth,
                                     size_t imageSize, const void* data)
{
    const GLFormatDesc& row = m_Translation->GetFormatDesc(format);
    const SavedBinding saved = BindForCall(name, target);
    if (IsCompressedGfxFormat(GfxFormat(format)))
        gl.glCompressedTexSubImage2D(target, level, x, y, width, height, row.internalFormat, GLsizei(imageSize), data);
    else if (target == GL_TEXTURE_3D)
        gl.glTexSubImage3D(target, level, x, y, z, width, height, depth, row.externalFormat, row.type, data);
    else
        gl.glTexSubImage2D(target, level, x, y, width, height, row.externalFormat, row.type, data);
    RestoreBinding(saved, name, target);
}

namespace glcopy_detail
{
// The packed 16-bit formats are in no view class of the copy-image call: it takes them only
// as the same format on both sides (and fails the call otherwise, writing nothing).
bool IsPacked16(uint32_t internalFormat)
{
    return internalFormat == GL_RGB565 || internalFormat == GL_RGBA4 || internalFormat == GL_RGB5_A1;
}
bool CopyImageTakes(uint32_t from, uint32_t to)
{
    return from == 0 || to == 0 || from == to || (!IsPacked16(from) && !IsPacked16(to));
}
// The components of a base format as bits: red, green, blue, alpha (0 for depth, stencil and
// formats that no colour framebuffer holds).
uint32_t Components(uint32_t base)
{
    switch (base)
    {
    case GL_RGBA: return 15;
    case GL_RGB: return 7;
    case GL_RG: return 3;
    case GL_RED:
    case GL_LUMINANCE: return 1;
    case GL_LUMINANCE_ALPHA: return 9;
    case GL_ALPHA: return 8;
    default: return 0;
    }
}
// A framebuffer copy writes only components the source has (a colour framebuffer of RGB does
// not fill an RGBA texture's alpha; the driver fails that call).
bool FramebufferCopyTakes(uint32_t from, uint32_t to)
{
    if (from == 0 || to == 0)
        return true;
    const uint32_t have = Components(from), need = Components(to);
    return have != 0 && need != 0 && (need & ~have) == 0;
}
} // namespace glcopy_detail

bool GLApiGLES::CopyTextureImage(const GLTextureImageRef& src, const GLTextureImageRef& dst, int32_t width,
                                 int32_t height, int32_t depth, int32_t mipCount, int32_t elementCount)
{
    if (elementCount < 1 || mipCount < 1)
        return true;
    if (gl.glCopyImageSubData && GetGLESDriverInfo().copyTextureSupport != 0 &&
        glcopy_detail::CopyImageTakes(src.internalFormat, dst.internalFormat))
    {
        for (int32_t i = 0; i < elementCount; ++i)
            for (int32_t j = 0; j < mipCount; ++j)
            {
                const int32_t w = std::max(width >> j, 1);
                const int32_t h = std::max(height >> j, 1);
                const int32_t d = dst.target == GL_TEXTURE_3D ? std::max(depth >> j, 1) : depth;
                const int32_t srcZ = (src.target == GL_TEXTURE_3D ? src.z : src.element) + i;
                const int32_t dstZ = (dst.target == GL_TEXTURE_3D ? dst.z : dst.element) + i;
                gl.glCopyImageSubData(src.name, src.target, src.mip + j, src.x, src.y, srcZ, dst.name, dst.target,
                                      dst.mip + j, dst.x, dst.y, dstZ, w, h, d);
            }
        return true;
    }
    return CopyTextureImageThroughFramebuffer(src, dst, width, height, mipCount, elementCount);
}

// Without a copy-image call (API 2, and API 3 drivers without the extension) each level of each
// face is read through a framebuffer into the destination, which every level allows; a source
// that no framebuffer takes (compressed, depth, volume or array targets) is not copied.
bool GLApiGLES::CopyTextureImageThroughFramebuffer(const GLTextureImageRef& src, const GLTextureImageRef& dst,
                                                   int32_t width, int32_t height, int32_t mipCount,
                                                   int32_t elementCount)
{
    const auto flat = [](uint32_t target) { return target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP; };
    if (!flat(src.target) || !flat(dst.target) || !gl.glFramebufferTexture2D || !gl.glCopyTexSubImage2D ||
        !gl.glCheckFramebufferStatus)
        return false;
    const auto face = [](const GLTextureImageRef& ref, int32_t i) {
        return ref.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + uint32_t(ref.element + i)
                                                 : uint32_t(GL_TEXTURE_2D);
    };
    if ((src.target == GL_TEXTURE_2D || dst.target == GL_TEXTURE_2D) && elementCount > 1)
        return false;
    if (!glcopy_detail::FramebufferCopyTakes(src.baseFormat, dst.baseFormat))
        return false;
    if ((src.target == GL_TEXTURE_CUBE_MAP && src.element + elementCount > 6) ||
        (dst.target == GL_TEXTURE_CUBE_MAP && dst.element + elementCount > 6))
        return false;
    const GLObjectRef draw = m_Framebuffer[0];
    const GLObjectRef read = m_Framebuffer[1];
    GLObjectRef scratch = GenFramebuffer();
    BindFramebuffer(1, scratch.name, scratch.context);
    const uint32_t readTarget = m_Translation->GetFramebufferTarget(1) ? m_Translation->GetFramebufferTarget(1)
                                                                       : uint32_t(GL_FRAMEBUFFER);
    const SavedBinding saved = BindForCall(dst.name, dst.target);
    bool copied = true;
    for (int32_t i = 0; i < elementCount && copied; ++i)
        for (int32_t j = 0; j < mipCount && copied; ++j)
        {
            gl.glFramebufferTexture2D(readTarget, GL_COLOR_ATTACHMENT0, face(src, i), src.name, src.mip + j);
            if (gl.glCheckFramebufferStatus(readTarget) != GL_FRAMEBUFFER_COMPLETE)
            {
                copied = false;
                break;
            }
            gl.glCopyTexSubImage2D(face(dst, i), dst.mip + j, dst.x, dst.y, src.x, src.y, std::max(width >> j, 1),
                                   std::max(height >> j, 1));
        }
    gl.glFramebufferTexture2D(readTarget, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    RestoreBinding(saved, dst.name, dst.target);
    BindFramebuffer(1, read.name, read.context);
    BindFramebuffer(0, draw.name, draw.context);
    DeleteFramebuffer(scratch, draw);
    return copied;
}

void GLApiGLES::GenerateMipmap(uint32_t name, uint32_t target)
{
    const SavedBinding saved = BindForCall(name, target);
    gl.glGenerateMipmap(target);
    RestoreBinding(saved, name, target);
}

void GLApiGLES::DeleteTexture(uint32_t& name)
{
    if (name == 0 || name == kGLDeletedName)
        return;
    const int32_t previous = m_ActiveUnit;
    const int32_t units = m_Caps ? std::min<int32_t>(m_Caps->maxTexUnits, kGLMaxTextureUnits) : kGLMaxTextureUnits;
    for (int32_t unit = 0; unit < units; ++unit)
        if (m_TextureName[unit] == name)
            BindTexture(uint32_t(unit), 0, m_TextureTarget[unit] ? m_TextureTarget[unit] : GL_TEXTURE_2D);
    if (previous >= 0 && (previous != m_ActiveUnit || !m_CacheValid))
    {
        gl.glActiveTexture(GL_TEXTURE0 + uint32_t(previous));
        m_ActiveUnit = previous;
    }
    GLuint n = name;
    gl.glDeleteTextures(1, &n);
    name = kGLDeletedName;
}

uint32_t GLApiGLES::QueryTextureTarget(int32_t dimension, uint32_t) const
{
    return m_Translation->DefaultTargetOfDimension(dimension);
}

uint32_t GLApiGLES::CreateSampler(uint32_t filter, uint32_t wrapU, uint32_t wrapV, uint32_t wrapW, int32_t aniso)
{
    if (!gl.glGenSamplers)
        return 0;
    const GLESCapsData& g = GetGLESCaps();
    GLuint sampler = 0;
    gl.glGenSamplers(1, &sampler);
    const bool mirrorOnce = g.hasMirrorOnce != 0;
    gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(gltables::WrapMode(wrapU, mirrorOnce)));
    gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(gltables::WrapMode(wrapV, mirrorOnce)));
    if (g.has3DTextures)
        gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(gltables::WrapMode(wrapW, mirrorOnce)));
    gl.glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GLint(gltables::MagFilter(filter)));
    gl.glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(gltables::MinFilterNoMips(filter)));
    if (aniso > 0 && g.hasAnisoFilter)
        gl.glSamplerParameteri(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(aniso, GetGLESDriverInfo().maxAnisoLevel));
    return sampler;
}

void GLApiGLES::DeleteSampler(uint32_t& sampler)
{
    if (sampler == 0 || sampler == kGLDeletedName)
        return;
    for (int i = 0; i < kGLMaxTextureUnits; ++i)
        if (m_Sampler[i] == sampler)
            m_Sampler[i] = uint32_t(-1);
    GLuint s = sampler;
    gl.glDeleteSamplers(1, &s);
    sampler = kGLDeletedName;
}
