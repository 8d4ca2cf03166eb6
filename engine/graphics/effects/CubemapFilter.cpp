#include "engine/graphics/effects/CubemapFilter.h"

#include <algorithm>
#include <cmath>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/core/utility/RuntimeInitialize.h"

namespace cubemapfilter_detail
{
const uint32_t kCubeMaterialHideFlags = 61;
const float kFirstFaceDepth = 0.9999847f; // 1 - 2^-16
const float kFaceDepthStep = 1.0f / 65536.0f;

const float kCorners[6][4][3] = {
    {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}},     {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},     {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
    {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},     {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
};

Material* g_Blend = nullptr;
Material* g_Copy = nullptr;
Material* g_Blur = nullptr;

void ForgetMaterials(void*)
{
    g_Blend = nullptr;
    g_Copy = nullptr;
    g_Blur = nullptr;
}
RegisterRuntimeInitializeAndCleanup g_ForgetCubeMaterials(nullptr, &ForgetMaterials);

Shader* FindHidden(const char* name)
{
    ScriptMapper* mapper = GetScriptMapper();
    return mapper != nullptr ? mapper->FindShader(name) : nullptr;
}

bool EnsureBlendMaterial()
{
    if (g_Blend != nullptr)
        return true;
    Shader* shader = FindHidden("Hidden/CubeBlend");
    if (shader == nullptr)
        return false;
    g_Blend = Material::CreateMaterial(shader, kCubeMaterialHideFlags);
    return g_Blend != nullptr;
}

// The copy and blur materials are made together, only when both shaders exist.
bool EnsureFilterMaterials()
{
    if (g_Copy != nullptr && g_Blur != nullptr)
        return true;
    Shader* copy = FindHidden("Hidden/CubeCopy");
    Shader* blur = FindHidden("Hidden/CubeBlur");
    if (copy == nullptr || blur == nullptr)
        return false;
    g_Copy = Material::CreateMaterial(copy, kCubeMaterialHideFlags);
    g_Blur = Material::CreateMaterial(blur, kCubeMaterialHideFlags);
    return g_Copy != nullptr && g_Blur != nullptr;
}

struct CubePropertyIDs
{
    int32_t texA, texB, value, mainTex, level, texel, scale, radius;
};
const CubePropertyIDs& IDs()
{
    static CubePropertyIDs ids{-1, -1, -1, -1, -1, -1, -1, -1};
    if (ids.texA < 0)
        ids = CubePropertyIDs{FastPropertyName::FromName("_TexA"),  FastPropertyName::FromName("_TexB"),
                              FastPropertyName::FromName("_value"), FastPropertyName::FromName("_MainTex"),
                              FastPropertyName::FromName("_Level"), FastPropertyName::FromName("_Texel"),
                              FastPropertyName::FromName("_Scale"), FastPropertyName::FromName("_Radius")};
    return ids;
}

// The full-face set-up of both operations: ortho (0, 1, 0, 1, -1, 100), identity view, the
// target's upside-down storage; everything restored on leaving.
class CubeDrawScope
{
public:
    CubeDrawScope(GfxDevice& device, RenderTexture* target)
        : m_Device(device), m_Matrices(device), m_Invert(device.GetState().invertProjectionMatrix)
    {
        Matrix4x4f ortho;
        ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
        device.SetProjectionMatrix(ortho);
        Matrix4x4f identity;
        identity.SetIdentity();
        device.SetViewMatrix(identity);
        device.SetWorldMatrix(identity);
        device.SetInvertProjectionMatrix(target != nullptr && target->NeedsTexelFlip());
    }
    ~CubeDrawScope()
    {
        m_Device.SetInvertProjectionMatrix(m_Invert);
        RenderTexture::SetActive(nullptr);
    }

private:
    GfxDevice& m_Device;
    DeviceMVPMatricesState m_Matrices;
    bool m_Invert;
};

// Draws the masked faces of one level, the depth moving towards the viewer after each face.
void DrawFaces(GfxDevice& device, CubeFaceDrawContext& context, RenderTexture* target, int32_t level,
               uint32_t faceMask, float& z, void (*setValues)(ShaderPropertySheet&, const void*), const void* values)
{
    for (int32_t face = 0; face < 6; ++face)
    {
        if ((faceMask & (1u << face)) == 0)
            continue;
        setValues(*context.sheet, values);
        DrawCubeFace(device, context, target, level, face, z);
        z -= kFaceDepthStep;
    }
}

struct SampleValues
{
    Texture* texture;
    float level;
};
void SetCopyValues(ShaderPropertySheet& sheet, const void* data)
{
    const SampleValues& v = *static_cast<const SampleValues*>(data);
    sheet.SetTextureFromTexture(TexturePropertyNameSet(IDs().mainTex), v.texture);
    sheet.SetFloat(IDs().level, v.level);
}
struct BlurValues
{
    Texture* texture;
    float level, texel;
};
void SetBlurValues(ShaderPropertySheet& sheet, const void* data)
{
    const BlurValues& v = *static_cast<const BlurValues*>(data);
    sheet.SetFloat(IDs().texel, v.texel);
    sheet.SetFloat(IDs().scale, 1.0f);
    sheet.SetFloat(IDs().radius, 3.0f);
    sheet.SetFloat(IDs().level, v.level);
    sheet.SetTextureFromTexture(TexturePropertyNameSet(IDs().mainTex), v.texture);
}
void SetLevelOnly(ShaderPropertySheet& sheet, const void* data)
{
    sheet.SetFloat(IDs().level, *static_cast<const float*>(data));
}
} // namespace cubemapfilter_detail

const float (&GetCubeFaceCorners(int32_t face))[4][3]
{
    return cubemapfilter_detail::kCorners[std::clamp(face, 0, 5)];
}

CubeFaceDrawContext::CubeFaceDrawContext(GfxDevice& d)
    : device(d), sheet(QUARN_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc))
{
}

CubeFaceDrawContext::~CubeFaceDrawContext()
{
    QUARN_DELETE(sheet, kMemTempAlloc);
}

void CubeFaceDrawContext::UseMaterial(Material* m)
{
    if (m == material || m == nullptr)
        return;
    material = m;
    pass = 0;
    const int32_t mask = m->SetPass(0, *GlobalShaderState::Get());
    channelMask = mask < 0 ? 0u : uint32_t(mask);
}

void DrawCubeFace(GfxDevice& device, CubeFaceDrawContext& context, RenderTexture* target, int32_t mip, int32_t face,
                  float z)
{
    RenderTexture::SetActive(target, mip, face);
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.clearsLimitedToViewport || caps.clearsRequireDraw)
    {
        const float red[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        device.Clear(1, red, 1.0f, 0);
    }
    device.SetShaderPropertiesCopied(*context.sheet);
    context.sheet->Clear(true);
    const float (&c)[4][3] = GetCubeFaceCorners(face);
    device.ImmediateBegin(kPrimitiveQuads, context.channelMask);
    device.ImmediateTexCoordAll(c[0][0], c[0][1], c[0][2]);
    device.ImmediateVertex(0.0f, 0.0f, z);
    device.ImmediateTexCoordAll(c[3][0], c[3][1], c[3][2]);
    device.ImmediateVertex(0.0f, 1.0f, z);
    device.ImmediateTexCoordAll(c[2][0], c[2][1], c[2][2]);
    device.ImmediateVertex(1.0f, 1.0f, z);
    device.ImmediateTexCoordAll(c[1][0], c[1][1], c[1][2]);
    device.ImmediateVertex(1.0f, 0.0f, z);
    device.ImmediateEnd();
}

int BlendCubemaps(Texture* a, Texture* b, RenderTexture* target, float t)
{
    namespace d = cubemapfilter_detail;
    GfxDevice* devicePtr = GetGfxDevice();
    if (!d::EnsureBlendMaterial())
        return 0;
    if (devicePtr == nullptr || target == nullptr)
        return 1;
    GfxDevice& device = *devicePtr;
    d::g_Blend->SetTexture(d::IDs().texA, a);
    d::g_Blend->SetTexture(d::IDs().texB, b);
    d::g_Blend->SetFloat(d::IDs().value, std::clamp(t, 0.0f, 1.0f));
    d::CubeDrawScope scope(device, target);
    CubeFaceDrawContext context(device);
    context.UseMaterial(d::g_Blend);
    for (int32_t level = 0; (target->GetDataWidth() >> level) > 0; ++level)
    {
        for (int32_t face = 0; face < 6; ++face)
        {
            context.sheet->SetFloat(d::IDs().level, float(level));
            DrawCubeFace(device, context, target, level, face, d::kFirstFaceDepth);
        }
        if (!target->HasMipMap() || (target->GetFlags() & kRTFlagAutoGenerateMips) != 0)
            break;
    }
    return 1;
}

float ConvolutionSourceLevel(int32_t size, int32_t k)
{
    if ((size >> k) <= 1)
        return 7.0f;
    const float r = std::pow(float(k) / 6.0f, 1.9f);
    const float e = r * 2.0f * float(size);
    // The power of two at or below e; very small probes run past level 0 (bounded here).
    int m = 8;
    while (m > -32 && std::ldexp(1.0f, m) > e)
        --m;
    const float p = std::ldexp(1.0f, m);
    return float(m - 1) + (e - p) / (2.0f * p - p);
}

int FilterCubemapMips(RenderTexture* source, RenderTexture* second, uint32_t flags, uint32_t faceMask,
                      int32_t firstLevel, int32_t lastLevel, bool convolve)
{
    namespace d = cubemapfilter_detail;
    if (source == nullptr || second == nullptr || !d::EnsureFilterMaterials())
        return -1;
    GfxDevice* devicePtr = GetGfxDevice();
    if (devicePtr == nullptr)
        return 0;
    GfxDevice& device = *devicePtr;
    RenderTexture* S = source;
    RenderTexture* D = second;
    const bool same = S == D;
    const int32_t size = S->GetDataWidth();
    const uint32_t limit = lastLevel < 0 ? 0xFFFFFFFFu : uint32_t(lastLevel);
    S->SetFilterMode(0);
    D->SetFilterMode(0);
    const bool begunHere = !device.GetState().insideFrame;
    if (begunHere)
    {
        device.BeginFrame();
        if (!device.IsValidState())
        {
            device.EndFrame();
            return 0;
        }
    }
    int result = 0;
    {
        d::CubeDrawScope scope(device, S);
        CubeFaceDrawContext context(device);
        float z = d::kFirstFaceDepth;
        bool reachedSizeOne = false;
        int32_t lastDrawnSize = 0;
        // The blurred pyramid: odd levels in D, even ones in S, each from the level below in the other.
        for (int32_t i = 1; (size >> i) >= 1; ++i)
        {
            if (uint32_t(i) > limit)
                continue;
            const int32_t s = size >> i;
            if (i >= firstLevel)
            {
                context.UseMaterial(d::g_Blur);
                const d::BlurValues values{(i & 1) != 0 ? static_cast<Texture*>(S) : D, float(i - 1), 1.0f / float(s)};
                d::DrawFaces(device, context, (i & 1) != 0 ? D : S, i, faceMask, z, &d::SetBlurValues, &values);
                lastDrawnSize = s;
                if (s == 1)
                    reachedSizeOne = true;
            }
            else if (i == firstLevel - 1 && (i & 1) != 0 && !same && (flags & 1u) == 0)
            {
                context.UseMaterial(d::g_Copy);
                const d::SampleValues values{S, float(i)};
                d::DrawFaces(device, context, D, i, faceMask, z, &d::SetCopyValues, &values);
            }
        }
        if (convolve && reachedSizeOne)
        {
            context.UseMaterial(d::g_Copy);
            for (int32_t j = 0; (size >> j) > 0; ++j)
            {
                if (j >= firstLevel && (j & 1) != 0)
                    continue;
                const d::SampleValues values{S, float(j)};
                d::DrawFaces(device, context, D, j, faceMask, z, &d::SetCopyValues, &values);
            }
            D->SetFilterMode(2);
            for (int32_t k = 1; (size >> k) >= 1; ++k)
            {
                const d::SampleValues values{D, std::max(ConvolutionSourceLevel(size, k), 0.0f)};
                d::DrawFaces(device, context, S, k, faceMask, z, &d::SetCopyValues, &values);
            }
            result = (faceMask & (1u << 5)) != 0 ? 1 : 0;
        }
        else if (!same)
        {
            context.UseMaterial(d::g_Copy);
            int32_t drawnSize = 0;
            for (int32_t i = 1; (size >> i) > 0; i += 2)
            {
                if (i < firstLevel || uint32_t(i) > limit)
                    continue;
                const d::SampleValues values{D, float(i)};
                d::DrawFaces(device, context, S, i, faceMask, z, &d::SetCopyValues, &values);
                drawnSize = size >> i;
            }
            (void)lastDrawnSize;
            result = drawnSize == 1 && (faceMask & (1u << 5)) != 0 ? 1 : 0;
        }
    }
    if (result == 1)
        S->SetFilterMode(2);
    if (begunHere)
        device.EndFrame();
    return result;
}

void ForgetCubemapFilterMaterials()
{
    cubemapfilter_detail::ForgetMaterials(nullptr);
}
