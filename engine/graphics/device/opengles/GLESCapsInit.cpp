#include "engine/graphics/device/opengles/GLESCapsInit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/opengles/GLApiGLES.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/RenderTexture.h"

GLESDriverInfo& GetGLESDriverInfo()
{
    static GLESDriverInfo info;
    return info;
}

namespace glescaps_detail
{
// Driver strings may be null: every test reads them as empty.
bool Contains(const char* text, const char* what)
{
    return text && what && std::strstr(text, what) != nullptr;
}

struct Rules
{
    const GLApiGLES& api;
    int32_t level;
    bool clamped;
    bool Ext(const char* name) const { return !clamped && api.QueryExtension(name); }
    bool ExtAlways(const char* name) const { return api.QueryExtension(name); }
    bool In(int32_t lo, int32_t hi) const { return level >= lo && level <= hi; }
    bool Desktop() const { return level >= 5; }
    bool ES() const { return level >= 1 && level <= 4; }
};

int32_t ClampInt(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
} // namespace glescaps_detail

bool HasMultisampledRenderToTexture(const GLApiGLES& api, bool forceClamped)
{
    return !forceClamped && (api.QueryExtension("GL_EXT_multisampled_render_to_texture") ||
                             api.QueryExtension("GL_IMG_multisampled_render_to_texture"));
}

bool HasTextureStorage(const GLApiGLES& api, int32_t level, bool forceClamped, int32_t glesVersionNumber)
{
    if ((level >= 9 && level <= 12) || (level >= 2 && level <= 4))
        return true;
    if (forceClamped)
        return false;
    if (api.QueryExtension("GL_ARB_texture_storage"))
        return true;
    if (!api.QueryExtension("GL_EXT_texture_storage"))
        return false;
    if (level != 1)
        return true;
    return api.QueryExtension("GL_APPLE_texture_max_level") || glesVersionNumber > 2;
}

bool HasDrawBuffers(const GLApiGLES& api, int32_t level)
{
    if (level >= 2 && level <= 12)
        return true;
    return api.QueryExtension("WEBGL_draw_buffers") ||
           (api.QueryExtension("GL_NV_draw_buffers") && api.QueryExtension("GL_NV_fbo_color_attachments"));
}

bool HasDisjointTimerQuery(const GLApiGLES& api, bool forceClamped, bool isNVIDIA, bool isTegra, bool isAdreno)
{
    if (isNVIDIA || isTegra || isAdreno || forceClamped)
        return false;
    return api.QueryExtension("GL_EXT_disjoint_timer_query");
}

void InitGLESCaps(GLApiGLES& api, GraphicsCaps& caps, int32_t& level)
{
    using glescaps_detail::Contains;
    GLESCapsData& g = GetGLESCapsData(caps);
    GLESDriverInfo& info = GetGLESDriverInfo();
    info = GLESDriverInfo();
    // Every rule field is written afresh; the driver workarounds the device decided stay.
    const GLESCapsData before = g;
    std::memset(&g, 0, sizeof(g));
    g.rebindArrayBufferAfterIndexBind = before.rebindArrayBufferAfterIndexBind;
    g.rebindProgramWorkaround = before.rebindProgramWorkaround;
    g.unbindBuffersAfterUse = before.unbindBuffersAfterUse;
    g.programBinaryRetrievable = before.programBinaryRetrievable;
    g.s3tcStorageQuirk = before.s3tcStorageQuirk;
    g.etcStorageQuirk = before.etcStorageQuirk;

    // 1. Level.
    const int32_t requested = level;
    int32_t major = 2, minor = 0;
    int32_t detected = requested;
    if (requested != 1)
    {
        // The version queries are API 3's: an API 2 context answers them with GL_INVALID_ENUM.
        // Its version string ("OpenGL ES 2.0 ...") says the level instead.
        const char* text = api.GetDriverString(2);
        const size_t prefix = std::strlen("OpenGL ES ");
        if (text != nullptr && std::strncmp(text, "OpenGL ES ", prefix) == 0 && text[prefix] >= '0' &&
            text[prefix] < '3')
        {
            major = text[prefix] - '0';
            minor = text[prefix + 1] == '.' && text[prefix + 2] >= '0' && text[prefix + 2] <= '9' ? text[prefix + 2] - '0' : 0;
        }
        else
        {
            major = api.GetInteger(GL_MAJOR_VERSION);
            minor = api.GetInteger(GL_MINOR_VERSION);
        }
        if (requested >= 1 && requested <= 4)
            detected = major == 2 ? 1 : (major == 3 && minor == 0 ? 2 : 12);
        else
            detected = major == 4 ? minor + 7 : (major == 3 ? (minor <= 2 ? 5 : 6) : 12);
    }
    level = std::min(requested, detected);
    if (level < 1)
        level = 1;
    api.SetCapsAndLevel(caps, level);
    g.glesLevel = level;
    caps.glLevel = level;
    caps.glMajorVersion = major;
    caps.glMinorVersion = minor;
    caps.shaderCaps = GetGLLevelInfo(level).shaderFeatures;
    info.vertexChannelMask = 134;
    info.vendorID = 0;
    info.rendererID = 0;

    // 2. Strings.
    const char* vendor = api.GetDriverString(0);
    const char* renderer = api.GetDriverString(1);
    const char* version = api.GetDriverString(2);
    caps.vendorString = vendor ? vendor : "";
    caps.rendererString = renderer ? renderer : "";
    info.versionString = version ? version : "";
    g.forceClamped = HasCommandLineArgument("force-clamped") ? 1 : 0;
    caps.driverVersionString = "n/a";
    g.glesVersionNumber = 0;
    {
        const char* parts[4] = {};
        size_t lengths[4] = {};
        int count = 0;
        for (const char* p = version ? version : ""; *p && count < 4;)
        {
            while (*p == ' ')
                ++p;
            if (!*p)
                break;
            const char* start = p;
            while (*p && *p != ' ')
                ++p;
            parts[count] = start;
            lengths[count] = size_t(p - start);
            ++count;
        }
        auto is = [&](int i, const char* word) {
            return i < count && lengths[i] == std::strlen(word) && std::strncmp(parts[i], word, lengths[i]) == 0;
        };
        if (count >= 3 && is(0, "OpenGL") && is(1, "ES"))
        {
            g.glesVersionNumber = std::atoi(core::string(parts[2], lengths[2], kMemString).c_str());
            if (count >= 4)
                caps.driverVersionString = core::string(parts[3], lengths[3], kMemString);
        }
        info.fullVersionString = is(0, "OpenGL") ? info.versionString : core::string("OpenGL ") + info.versionString;
    }
    info.uvOriginAtBottom = true;

    // 3. Vendor rules.
    g.isVideoCore = Contains(renderer, "VideoCore");
    g.isPowerVR = Contains(renderer, "PowerVR");
    g.isMali = Contains(renderer, "Mali");
    g.isAdreno = Contains(renderer, "Adreno");
    g.isTegra = Contains(renderer, "Tegra");
    g.isIntel = Contains(renderer, "Intel");
    g.isNVIDIA = Contains(renderer, "NVIDIA");
    g.isAMD = Contains(renderer, "AMD") || Contains(renderer, "ATI");
    g.isVivante = Contains(vendor, "Vivante");
    g.isPowerVR = 1; // the shipped rule: every device is treated as PowerVR
    if (level == 1)
    {
        static const char* const kLowEnd[12] = {"Mali-200", "Mali-300", "Mali-400", "Mali-450", "Mali-470",
                                                "PowerVR SGX", "Adreno (TM) 2", "Tegra 3", "Tegra 4",
                                                "Vivante GC1000", "VideoCore IV", "Bluestacks"};
        for (const char* name : kLowEnd)
            if (Contains(renderer, name))
                g.isLowEndES2GPU = 1;
    }
    g.isAdrenoES = g.isAdreno;
    g.isTileBasedVendor = g.isPowerVR || g.isMali;
    const bool oldRadeon =
        Contains(renderer, "Radeon HD 2") || Contains(renderer, "Radeon HD 3") || Contains(renderer, "Radeon HD 4");
    const GfxPlatformFunctions& platform = GetGfxPlatformFunctions();
    info.videoMemoryMB = float(platform.getVideoMemoryMB ? platform.getVideoMemoryMB() : 0);
    caps.activeTier = (platform.getIOSDeviceGeneration ? platform.getIOSDeviceGeneration() : 0) > 17 ? 1 : 0;

    const glescaps_detail::Rules r{api, level, g.forceClamped != 0};
    const bool clamped = r.clamped;

    // First feature group, then the console lines.
    g.hasRenderToMipLevel = level == 1 ? r.ExtAlways("GL_OES_fbo_render_mipmap") : 1;
    g.hasStereoBackBuffer = r.Desktop() && api.GetInteger(GL_STEREO) == 1;
    g.hasDebugLabel = r.ExtAlways("GL_EXT_debug_label");
    g.hasDebugOutput = r.ExtAlways("GL_KHR_debug");
    g.hasNVDepthNonlinear = r.Ext("GL_NV_depth_nonlinear");
    g.hasNVCoverageSample = r.Ext("GL_NV_coverage_sample");

    ConsolePrintf("Renderer: %s\n", caps.rendererString.c_str());
    ConsolePrintf("Vendor:   %s\n", caps.vendorString.c_str());
    ConsolePrintf("Version:  %s\n", info.versionString.c_str());
    ConsolePrintf("GLES:     %d\n", g.glesVersionNumber);
    {
        const core::string extensions = api.GetExtensionString();
        if (extensions.empty())
            ConsolePrintf("glGetString(GL_EXTENSIONS) - failure\n");
        else
            PrintLongText(extensions.c_str(), 1023);
    }

    // 6. Feature rules.
    const bool compute = r.In(10, 12) || r.In(3, 4) ||
                         (r.Ext("GL_ARB_compute_shader") && r.Ext("GL_ARB_shader_image_load_store") &&
                          r.Ext("GL_ARB_shader_storage_buffer_object"));
    if (compute)
    {
        caps.shaderCaps |= kShaderCapsCompute;
        g.maxShaderStorageBufferBindings = std::min(api.GetInteger(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS), 24);
        g.maxAtomicCounterBufferBindings = std::min(api.GetInteger(GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS), 8);
        caps.maxRandomWrite = std::min(g.maxShaderStorageBufferBindings, api.GetInteger(GL_MAX_IMAGE_UNITS));
        if (caps.maxRandomWrite > 0)
            caps.shaderCaps |= 0x8000;
        else
            caps.shaderCaps &= ~0x8000u;
    }
    else
    {
        caps.shaderCaps &= ~uint32_t(kShaderCapsCompute);
        caps.maxRandomWrite = 0;
    }
    g.hasDrawIndirect = r.In(7, 12) || r.In(3, 4) || r.Ext("GL_ARB_draw_indirect");
    g.hasBaseVertex = r.In(5, 12) || r.Ext("GL_EXT_draw_elements_base_vertex") ||
                      r.Ext("GL_OES_draw_elements_base_vertex") || r.Ext("GL_ARB_draw_elements_base_vertex");
    g.bufferCopyMode = (r.In(5, 12) || r.In(2, 4) || r.Ext("GL_ARB_copy_buffer")) ? 2 : 1;
    g.hasMultisampledRenderToTexture = HasMultisampledRenderToTexture(api, clamped);
    if (r.In(2, 12))
        g.hasMultiSample = 1;
    else if (clamped)
        g.hasMultiSample = g.hasMultisampledRenderToTexture;
    else if (g.hasMultisampledRenderToTexture || r.Ext("GL_ARB_framebuffer_object") ||
             r.Ext("GL_APPLE_framebuffer_multisample"))
        g.hasMultiSample = 1;
    else if (r.Ext("GL_NV_framebuffer_multisample"))
        g.hasMultiSample = r.Ext("GL_NV_framebuffer_blit");
    g.maxAASamples = 1;
    if (g.hasMultiSample || g.hasMultisampledRenderToTexture)
    {
        const int32_t samples = api.GetInteger(r.ExtAlways("GL_IMG_multisampled_render_to_texture") ? GL_MAX_SAMPLES_IMG
                                                                                                    : GL_MAX_SAMPLES);
        if (samples == 0)
            g.hasMultiSample = g.hasMultisampledRenderToTexture = 0;
        else
            g.maxAASamples = samples;
    }
    g.hasSRGBDecode = r.Ext("GL_EXT_texture_sRGB_decode");
    g.hasSRGB = r.In(2, 12) || (r.ExtAlways("GL_EXT_sRGB") && r.ExtAlways("GL_EXT_pvrtc_sRGB"));
    g.hasTextureViews = r.In(10, 12) || r.Ext("GL_ARB_texture_view") || r.Ext("GL_OES_texture_view") ||
                        r.Ext("GL_EXT_texture_view");
    g.hasMipMaxLevel = r.In(2, 12) || r.Ext("GL_APPLE_texture_max_level");
    info.npotSupport = r.In(2, 12) ? 2 : ((!clamped && !g.isVideoCore && r.Ext("GL_OES_texture_npot")) ? 2 : 1);
    g.hasMirrorOnce = r.In(11, 12) || r.Ext("GL_ARB_texture_mirror_clamp_to_edge") ||
                      r.Ext("GL_EXT_texture_mirror_clamp") || r.Ext("GL_ATI_texture_mirror_once");
    g.hasTextureStorage = HasTextureStorage(api, level, clamped, g.glesVersionNumber);
    g.hasSparseTextures = r.Ext("GL_ARB_sparse_texture") || r.Ext("GL_EXT_sparse_texture");
    info.hasSparseTextures = g.hasSparseTextures;
    g.hasTextureBuffer = r.In(10, 12) || (r.In(3, 4) && r.Ext("GL_EXT_texture_buffer"));
    g.hasTextureStorageES2 = level == 1 ? HasTextureStorage(api, 1, clamped, g.glesVersionNumber) : 0;
    g.hasTextureSwizzle = !oldRadeon && (r.In(6, 12) || r.In(2, 4) || r.Ext("GL_ARB_texture_swizzle") ||
                                         r.Ext("GL_EXT_texture_swizzle"));
    caps.hasTextureSwizzle = g.hasTextureSwizzle;
    g.has3DTextures = r.In(2, 12) || r.ExtAlways("GL_OES_texture_3D");
    // Cube-map arrays: desktop 4.0 and later, or an OpenGL ES context of 3.2 (core there) or of
    // 3.1 with one of the extensions that bring them, whatever level was asked for.
    const int32_t esVersion = r.ES() && level != 1 ? major * 10 + minor : 0;
    if (r.In(7, 12) || r.Ext("GL_ARB_texture_cube_map_array") || esVersion >= 32 ||
        (esVersion == 31 && (r.Ext("GL_EXT_texture_cube_map_array") || r.Ext("GL_OES_texture_cube_map_array"))))
        caps.shaderCaps |= 0x2000;
    else
        caps.shaderCaps &= ~0x2000u;
    // Render textures and cube-map array textures ask the render-texture caps.
    GetRenderTextureCaps().hasCubeArray = (caps.shaderCaps & 0x2000u) != 0;
    g.hasDirectStateAccess = level == 12 || r.Ext("GL_EXT_direct_state_access") || r.Ext("GL_ARB_direct_state_access");
    info.copyTextureSupport = (r.In(10, 12) || level == 4 || r.Ext("GL_ARB_copy_image") || r.Ext("GL_OES_copy_image") ||
                               r.Ext("GL_EXT_copy_image"))
                                  ? 31
                                  : 0;
    g.hasHalfFloatFiltering = r.In(2, 12) || r.ExtAlways("GL_OES_texture_half_float_linear") ||
                              r.ExtAlways("GL_ARB_texture_float");
    g.hasFloatFiltering = r.In(5, 12) || r.ExtAlways("GL_OES_texture_float_linear") || r.ExtAlways("GL_ARB_texture_float");
    g.forceDesktopContext = r.ES() ? HasCommandLineArgument("force-desktop-glcontext") : 1;
    g.hasSamplerObjects = r.In(6, 12) || r.In(2, 4) || r.Ext("GL_ARB_sampler_objects");
    g.hasInternalFormatQuery = r.In(10, 12) || r.Ext("GL_ARB_internalformat_query2");
    caps.maxTexUnits = std::min(api.GetInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 32);
    g.hasVertexTextures = api.GetInteger(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS) > 0;
    caps.maxTextureSize = api.GetInteger(GL_MAX_TEXTURE_SIZE);
    caps.maxCubeMapSize = api.GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    // Render textures are bounded by both the texture and the renderbuffer limits.
    const int32_t maxRenderbuffer = api.GetInteger(GL_MAX_RENDERBUFFER_SIZE);
    caps.maxRenderTextureSize = maxRenderbuffer > 0 ? std::min(caps.maxTextureSize, maxRenderbuffer) : caps.maxTextureSize;
    caps.maxTextureArraySlices = (caps.shaderCaps & 0x400) ? api.GetInteger(GL_MAX_ARRAY_TEXTURE_LAYERS) : 1;
    // A volume render texture's stored depth is checked against it. The query is API 3's (or the
    // 3D texture extension's): a context without volume textures answers it with GL_INVALID_ENUM.
    GetRenderTextureCaps().maxVolumeSize = g.has3DTextures ? std::max(api.GetInteger(GL_MAX_3D_TEXTURE_SIZE), 1) : 1;
    info.maxAnisoLevel = 1;
    if (r.Ext("GL_EXT_texture_filter_anisotropic") || r.Ext("WEBKIT_EXT_texture_filter_anisotropic"))
        info.maxAnisoLevel = api.GetInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT);
    g.hasAnisoFilter = info.maxAnisoLevel > 1;
    if (r.ES() && api.gl.glGetFramebufferAttachmentParameteriv && api.gl.glBindFramebuffer)
    {
        // The default framebuffer's colour bits.
        GLint redBits = 0, greenBits = 0, blueBits = 0;
        redBits = api.GetInteger(GL_RED_BITS);
        greenBits = api.GetInteger(GL_GREEN_BITS);
        blueBits = api.GetInteger(GL_BLUE_BITS);
        g.backBufferColorFormatKind = (redBits == 5 && greenBits == 6 && blueBits == 5) ? 4 : 0;
    }
    g.has3DRenderTextures = g.has3DTextures && (caps.shaderCaps & 0x400);
    // The texture kinds the engine makes (its default textures among them) follow the context: an
    // API 2 one has no 2D array target and answers its bind and uploads with GL_INVALID_ENUM.
    GetRenderTextureCaps().has2DArray = (caps.shaderCaps & 0x400) != 0;
    GetRenderTextureCaps().has3DTextures = g.has3DTextures;
    GetRenderTextureCaps().has3DRenderTextures = g.has3DRenderTextures;
    g.noDepthCubemapOnES2 = level == 1 && g.isAdreno && !r.ExtAlways("GL_OES_depth_texture_cube_map");
    g.hasDepthTextures = r.In(2, 12) || r.ExtAlways("GL_OES_depth_texture") || r.ExtAlways("GL_GOOGLE_depth_texture") ||
                         r.ExtAlways("WEBGL_depth_texture") || r.ExtAlways("GL_WEBGL_depth_texture") ||
                         r.ExtAlways("GL_ARB_depth_texture");
    g.hasPackedDepthStencil = r.In(2, 12) || r.ExtAlways("GL_OES_packed_depth_stencil") ||
                              r.ExtAlways("GL_EXT_packed_depth_stencil");
    g.hasShadowMaps = g.hasDepthTextures && !g.noDepthCubemapOnES2 && g.hasPackedDepthStencil;
    g.hasInvalidateFramebuffer = r.In(10, 12) || r.In(2, 4) || r.Ext("GL_ARB_invalidate_subdata") ||
                                 r.Ext("GL_EXT_discard_framebuffer");
    if (r.Desktop())
        g.hasBlitFramebuffer = g.hasMSAABlit = 1;
    else if (r.In(2, 4) || clamped)
    {
        g.hasBlitFramebuffer = r.In(2, 4);
        g.hasMSAABlit = g.hasBlitFramebuffer || r.ExtAlways("GL_APPLE_framebuffer_multisample");
    }
    else if (api.QueryExtension("GL_NV_framebuffer_blit") && api.QueryExtension("GL_NV_read_buffer"))
        g.hasBlitFramebuffer = g.hasMSAABlit = 1;
    else
    {
        g.hasBlitFramebuffer = api.QueryExtension("GL_ARB_framebuffer_blit");
        g.hasMSAABlit = g.hasBlitFramebuffer || api.QueryExtension("GL_APPLE_framebuffer_multisample");
    }
    g.hasMSAABlitScaled = r.Ext("GL_EXT_framebuffer_multisample_blit_scaled");
    g.avoidES2Compatibility = r.Desktop() && (!r.ExtAlways("GL_ARB_ES2_compatibility") || g.isIntel || g.isAMD);
    g.hasDrawBuffers = HasDrawBuffers(api, level);
    g.hasDepth24 = level == 1 ? r.ExtAlways("GL_OES_depth24") : 1;
    caps.maxMRTs = 1;
    if (g.hasDrawBuffers)
    {
        caps.maxMRTs = glescaps_detail::ClampInt(api.GetInteger(GL_MAX_COLOR_ATTACHMENTS), 1, 8);
        if (caps.maxMRTs >= 4)
            caps.shaderCaps |= 0x10;
        if (caps.maxMRTs == 8)
            caps.shaderCaps |= 0x200000;
    }
    // Deferred shading: four targets at once, and depth textures to render into (the 3.0 level).
    caps.hasDeferredFeature = caps.maxMRTs >= 4;
    caps.hasDeferredTargets = level != 1 && caps.maxMRTs >= 4;
    info.imageEffectsSupport = info.npotSupport;
    g.isES2 = level == 1;
    g.useES2Compatibility = r.In(1, 4) || ((r.In(8, 12) || r.Ext("GL_ARB_ES2_compatibility")) && !g.isIntel);
    g.drawFramebufferTarget = (g.hasMSAABlit && g.isVivante) ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    g.hasES2Compatibility = r.In(8, 12) || r.In(1, 4) || r.Ext("GL_ARB_ES2_compatibility");
    info.maxRenderbufferSize = api.GetInteger(GL_MAX_RENDERBUFFER_SIZE);
    g.hasShadowSamplers = g.hasRawShadowDepthSampling = r.ExtAlways("GL_EXT_shadow_samplers");
    for (int i = 0; i < 13; ++i)
        info.vertexFormatDimensionMasks[i] = 15;
    info.vertexFormatDimensionMasks[1] = (r.In(5, 12) || r.In(2, 4) || r.Ext("GL_OES_vertex_half_float")) ? 15 : 0;
    g.hasMapBuffer = r.In(5, 12) || r.Ext("GL_OES_mapbuffer") || r.Ext("GL_ARB_vertex_buffer_object");
    g.hasMapBufferRange = r.In(5, 12) || r.In(2, 4) || r.Ext("GL_EXT_map_buffer_range") || r.Ext("GL_ARB_map_buffer_range");
    g.hasCopyBuffer = r.In(5, 12) || r.In(2, 4) || r.Ext("GL_ARB_copy_buffer");
    g.hasVertexArrayObjects = r.In(3, 12);
    if (r.Desktop())
    {
        g.hasES3Compatibility = r.ExtAlways("GL_ARB_ES3_compatibility");
        g.hasES31Compatibility = r.ExtAlways("GL_ARB_ES3_1_compatibility");
    }
    if (level == 1)
    {
        GLint range[2] = {0, 0};
        GLint precision = 0;
        if (api.gl.glGetShaderPrecisionFormat)
            api.gl.glGetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
        g.hasHighpFragment = range[0] != 0 || range[1] != 0 || precision != 0;
    }
    else
        g.hasHighpFragment = 1;
    g.hasShaderTextureLOD = level == 1 ? r.ExtAlways("GL_EXT_shader_texture_lod") : 1;
    g.hasFenceSync = r.In(2, 12);
    if (r.In(2, 4) && !clamped)
    {
        g.hasMultiview = api.QueryExtension("GL_OVR_multiview");
        g.hasMultiviewMSAA = api.QueryExtension("GL_OVR_multiview_multisampled_render_to_texture");
    }
    g.hasRenderTargetArrays = r.In(4, 12) || g.hasMultiviewMSAA;
    g.isVivanteQuirks = g.isVivante;
    g.hasMipMaxLevelES2 = r.In(2, 12) || r.Ext("GL_APPLE_texture_max_level");
    {
        int32_t n = 0;
        auto add = [&](int32_t type) {
            if (n < 10)
                g.supportedGpuProgramTypes[n++] = type;
        };
        if (r.Desktop())
        {
            add(6);
            if (r.In(8, 12))
                add(7);
            if (r.In(10, 12))
                add(8);
        }
        else if (level == 1)
            add(5);
        else
        {
            add(4);
            if (r.In(3, 4))
                add(3);
            if (level == 4)
                add(2);
        }
        g.supportedGpuProgramTypeCount = n;
        caps.gpuProgramTypeCount = uint32_t(n);
    }
    auto anyExt = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (api.QueryExtension(n))
                return true;
        return false;
    };
    const bool geometry = r.In(5, 12) || ((level == 4 || !clamped) && anyExt({"GL_ARB_geometry_shader4", "GL_OES_geometry_shader", "GL_EXT_geometry_shader"}));
    caps.shaderCaps = geometry ? (caps.shaderCaps | 0x1000) : (caps.shaderCaps & ~0x1000u);
    const bool tessellation = r.In(7, 12) || ((level == 4 || !clamped) && anyExt({"GL_ARB_tessellation_shader", "GL_OES_tessellation_shader", "GL_EXT_tessellation_shader"}));
    caps.shaderCaps = tessellation ? (caps.shaderCaps | 0x30000) : (caps.shaderCaps & ~0x30000u);
    if (level == 1)
        g.maxTransformFeedbackBuffers = 0;
    else if (r.In(7, 12) || (!clamped && api.QueryExtension("GL_ARB_transform_feedback3")))
        g.maxTransformFeedbackBuffers = std::min(api.GetInteger(0x8E70 /* GL_MAX_TRANSFORM_FEEDBACK_BUFFERS */), 4);
    else
        g.maxTransformFeedbackBuffers = 1;
    g.uniformArrayLimit = 64;
    g.maxVertexUniformComponents = level == 1 ? api.GetInteger(GL_MAX_VERTEX_UNIFORM_VECTORS) * 4
                                              : api.GetInteger(GL_MAX_VERTEX_UNIFORM_COMPONENTS);
    g.hasUniformBuffers = r.In(5, 12) || r.In(2, 4) || r.Ext("GL_ARB_uniform_buffer_object");
    if (g.hasUniformBuffers)
    {
        g.maxUniformBlockSize = api.GetInteger(GL_MAX_UNIFORM_BLOCK_SIZE);
        g.maxUniformBufferBindings = std::min(api.GetInteger(GL_MAX_UNIFORM_BUFFER_BINDINGS), 64);
    }
    const bool instancing = g.hasUniformBuffers &&
                            (r.In(5, 12) || r.In(2, 4) || r.Ext("GL_NV_draw_instanced") || r.Ext("GL_EXT_draw_instanced") ||
                             r.Ext("GL_ARB_draw_instanced") || r.Ext("ANGLE_instanced_arrays"));
    caps.shaderCaps = instancing ? (caps.shaderCaps | kShaderCapsInstancing) : (caps.shaderCaps & ~uint32_t(kShaderCapsInstancing));
    g.maxVertexAttributes = std::min(api.GetInteger(GL_MAX_VERTEX_ATTRIBS), 15);
    g.isMaliQuirks = g.isMali;
    g.hasBlendPerTarget = r.In(7, 12) || (r.In(5, 6) && api.QueryExtension("GL_ARB_draw_buffers_blend"));
    g.hasBlendMinMax = level == 1 ? r.ExtAlways("GL_EXT_blend_minmax") : 1;
    g.hasAdvancedBlend = (level == 4 || !clamped) &&
                         anyExt({"GL_KHR_blend_equation_advanced", "GL_NV_blend_equation_advanced"});
    g.hasAdvancedBlendCoherent = r.Ext("GL_KHR_blend_equation_advanced_coherent") ||
                                 r.Ext("GL_NV_blend_equation_advanced_coherent");
    g.hasWireframe = r.In(5, 12);
    g.hasTimerQuery = r.In(6, 12) || r.Ext("GL_ARB_timer_query") || r.Ext("GL_NV_timer_query") ||
                      HasDisjointTimerQuery(api, false, g.isNVIDIA, g.isTegra, g.isAdreno);
    g.hasDisjointTimerQuery = HasDisjointTimerQuery(api, clamped, g.isNVIDIA, g.isTegra, g.isAdreno);
    g.hasClipDistance = r.In(5, 12) || r.Ext("GL_EXT_clip_cull_distance");
    // Constant flags.
    g.hasRegionReadback = g.hasTransformFeedbackSkinning = g.sRGBWriteRequiresAllSRGB = 0;
    g.hasFramebufferSRGBControl = g.useChunkedDynamicVBO = g.allowDepthDiscardAtFrameEnd = 0;
    g.clearBackBufferBeforePresent = 0;
    caps.hasTransformFeedbackSkinning = false;
    g.isDesktopLevel = r.Desktop();
    g.isESLevel = r.ES();
    g.hasMapBufferRangeFlush = g.hasMapBufferRange;
    caps.usesOpenGLTextureCoords = true;

    // 7. Per-format usage.
    const bool srgb8 = r.In(2, 12) || r.ExtAlways("GL_EXT_sRGB");
    const bool s3tc = r.Desktop() || r.Ext("GL_EXT_texture_compression_s3tc") || r.Ext("WEBGL_compressed_texture_s3tc") ||
                      r.Ext("WEBKIT_WEBGL_compressed_texture_s3tc");
    const bool s3tcSRGB = r.Desktop() || r.Ext("GL_EXT_sRGB") || r.Ext("GL_NV_sRGB_formats") || (!clamped && g.isIntel) ||
                          r.Ext("WEBGL_compressed_texture_s3tc_srgb");
    const bool bc45 = r.Desktop() || r.Ext("GL_ARB_texture_compression_rgtc") || r.Ext("GL_EXT_texture_compression_rgtc");
    const bool bc67 = r.In(9, 12) || r.Ext("GL_ARB_texture_compression_bptc");
    const bool pvrtc = r.Ext("GL_IMG_texture_compression_pvrtc") || r.Ext("WEBGL_compressed_texture_pvrtc");
    const bool pvrtcSRGB = r.Ext("GL_EXT_pvrtc_sRGB");
    const bool atc = r.Ext("GL_AMD_compressed_ATC_texture") || r.Ext("GL_ATI_texture_compression_atitc") ||
                     r.Ext("WEBGL_compressed_texture_atc");
    const bool astc = (level == 4 || !clamped) &&
                      anyExt({"GL_KHR_texture_compression_astc_ldr", "WEBGL_compressed_texture_astc_ldr"});
    const bool etc2 = !g.isAMD && (r.In(10, 12) || r.In(2, 4) || r.Ext("GL_ARB_ES3_compatibility") ||
                                   r.Ext("WEBGL_compressed_texture_es3"));
    const bool etc1 = etc2 || r.Ext("GL_OES_compressed_ETC1_RGB8_texture") || r.Ext("WEBGL_compressed_texture_etc1");
    const bool floatTex = level != 1 || r.Ext("GL_OES_texture_float");
    const bool halfTex = level != 1 || r.Ext("GL_OES_texture_half_float");
    const bool packedTex = level != 1 || r.Ext("GL_APPLE_texture_packed_float") || r.Ext("GL_NV_packed_float");
    const bool norm16 = r.In(2, 4) ? r.ExtAlways("GL_EXT_texture_norm16") : true;
    const bool rgb10a2 = level == 1 ? r.ExtAlways("GL_EXT_texture_type_2_10_10_10_REV") : true;
    const bool rgTex = level == 1 ? r.ExtAlways("GL_EXT_texture_rg") : true;
    const bool desktopOr4 = r.Desktop() || level == 4;
    const bool renderFloat1 = desktopOr4 || r.Ext("GL_EXT_color_buffer_float");
    const bool renderFloat2 = desktopOr4 || r.Ext("WEBGL_color_buffer_float") || r.Ext("GL_EXT_color_buffer_float");
    bool renderHalf1 = desktopOr4;
    if (!renderHalf1 && !clamped)
    {
        if (api.QueryExtension("GL_EXT_color_buffer_float"))
            renderHalf1 = !(r.ES() && g.isAdreno && Contains(renderer, "Adreno (TM) 3"));
        else if (api.QueryExtension("GL_EXT_color_buffer_half_float"))
            renderHalf1 = r.In(2, 4) || (api.QueryExtension("GL_EXT_texture_rg") && api.QueryExtension("GL_OES_texture_half_float"));
    }
    const bool renderHalf2 = desktopOr4 || r.Ext("GL_EXT_color_buffer_float") || r.Ext("GL_EXT_color_buffer_half_float");
    const bool renderPacked1 = !clamped && (r.In(2, 4) || api.QueryExtension("GL_APPLE_texture_packed_float") ||
                                            api.QueryExtension("GL_APPLE_color_buffer_packed_float"));
    bool renderPacked2 = desktopOr4;
    if (!renderPacked2 && !clamped)
    {
        if (r.In(2, 3))
            renderPacked2 = api.QueryExtension("GL_EXT_color_buffer_float") ||
                            api.QueryExtension("GL_APPLE_color_buffer_packed_float");
        else if (level == 1)
            renderPacked2 = (api.QueryExtension("GL_APPLE_texture_packed_float") &&
                             api.QueryExtension("GL_APPLE_color_buffer_packed_float")) ||
                            api.QueryExtension("GL_NV_packed_float");
    }
    const bool renderSnorm = r.Desktop() || r.Ext("GL_EXT_render_snorm");
    const bool render16 = r.Desktop() || r.ExtAlways("GL_EXT_texture_norm16");
    const bool bgra = r.Desktop() || g.hasTextureSwizzle || r.ExtAlways("GL_APPLE_texture_format_BGRA8888") ||
                      r.ExtAlways("GL_EXT_texture_format_BGRA8888") || r.ExtAlways("GL_IMG_texture_format_BGRA8888");
    const bool srgbR8 = r.ExtAlways("GL_EXT_texture_sRGB_R8");
    const bool srgbRG8 = r.ExtAlways("GL_EXT_texture_sRGB_RG8");

    const uint32_t T = level != 1 ? 0x2 : 0;
    const uint32_t T10 = level != 1 ? 0xa : 0;
    const uint32_t D8 = r.Desktop() ? 0x8 : 0;
    const uint32_t C4 = compute ? 0x4 : 0;
    const uint32_t W4 = compute && r.Desktop() ? 0x4 : 0;
    const uint32_t SN8 = renderSnorm ? 0x8 : 0;
    const uint32_t N2 = norm16 ? 0x2 : 0;
    const uint32_t N8 = render16 ? 0x8 : 0;
    const uint32_t RG10 = rgTex ? 0xa : 0;
    const uint32_t SW2 = g.hasTextureSwizzle ? 0x2 : 0;
    uint32_t* u = caps.formatUsage;
    std::memset(u, 0, sizeof(uint32_t) * kGfxFormatCount);
    auto setRange = [&](int from, int to, uint32_t v) {
        for (int i = from; i <= to; ++i)
            u[i] = v;
    };
    u[1] = srgbR8 ? 0x2 : 0;
    u[2] = srgbRG8 ? 0x2 : 0;
    u[3] = u[4] = srgb8 ? 0xa : 0;
    u[5] = u[6] = W4 | RG10;
    u[7] = 0xa;
    u[8] = C4 | 0xa;
    u[9] = u[10] = W4 | SN8 | T;
    u[11] = T | D8;
    u[12] = C4 | SN8 | T;
    for (int i : {13, 14, 17, 18, 29, 30, 33, 34, 38, 42})
        u[i] = W4 | T10;
    for (int i : {15, 19, 31, 35, 39, 43})
        u[i] = T10;
    for (int i : {16, 20, 32, 36, 37, 40, 41, 44})
        u[i] = C4 | T10;
    u[21] = u[22] = u[24] = N8 | N2 | W4;
    u[23] = u[27] = N2 | D8;
    u[25] = u[26] = u[28] = SN8 | N2 | W4;
    u[45] = u[46] = (renderHalf1 ? 0x8 : 0) | (halfTex && rgTex ? 0x2 : 0) | W4;
    u[47] = (halfTex ? 0x2 : 0) | D8;
    u[48] = (renderHalf2 ? 0x8 : 0) | (halfTex ? 0x2 : 0) | C4;
    u[49] = C4 | (renderFloat1 ? 0x8 : 0) | (floatTex && rgTex ? 0x2 : 0);
    u[50] = W4 | (renderFloat1 ? 0x8 : 0) | (floatTex && rgTex ? 0x2 : 0);
    u[51] = (floatTex ? 0x2 : 0) | D8;
    u[52] = (renderFloat2 ? 0x8 : 0) | (floatTex ? 0x2 : 0) | C4;
    u[53] = u[54] = u[55] = 0xa;
    // An OpenGL ES 2 context takes 2-10-10-10 texels only as a texture type: drawing into one
    // leaves an incomplete framebuffer (an intermediate of this format read back black).
    u[56] = u[57] = W4 | (rgb10a2 ? (level == 1 ? 0x2 : 0xa) : 0);
    u[59] = (renderPacked1 ? 0x8 : 0) | (packedTex ? 0x2 : 0);
    u[60] = (renderPacked2 ? 0x8 : 0) | (packedTex ? 0x2 : 0) | W4;
    u[61] = (level == 1 || (rgTex && g.hasTextureSwizzle)) ? 0x2 : 0;
    u[62] = (norm16 && g.hasTextureSwizzle) ? 0x2 : 0;
    u[63] = u[65] = SW2;
    u[64] = u[66] = bgra ? 0x2 : 0;
    setRange(67, 74, T);
    u[76] = u[77] = T;
    u[83] = 0xa;
    u[84] = g.hasDepth24 ? 0xa : 0;
    u[85] = g.hasPackedDepthStencil ? 0xa : 0;
    u[86] = u[87] = u[88] = T10;
    for (int i : {89, 91, 93})
        u[i] = s3tcSRGB ? 0x2 : 0;
    for (int i : {90, 92, 94})
        u[i] = s3tc ? 0x2 : 0;
    setRange(95, 98, bc45 ? 0x2 : 0);
    setRange(99, 102, bc67 ? 0x2 : 0);
    for (int i : {103, 105, 107, 109})
        u[i] = pvrtcSRGB ? 0x2 : 0;
    for (int i : {104, 106, 108, 110})
        u[i] = pvrtc ? 0x2 : 0;
    u[111] = u[112] = atc ? 0x2 : 0;
    u[113] = etc1 ? 0x2 : 0;
    setRange(114, 123, etc2 ? 0x2 : 0);
    setRange(124, 135, astc ? 0x2 : 0);
    u[137] = u[138] = 0x8;
    u[139] = g.hasDepthTextures ? 0x8 : 0;
    u[140] = g.hasShadowSamplers ? 0x8 : 0;
}
