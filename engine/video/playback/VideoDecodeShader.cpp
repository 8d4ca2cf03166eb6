#include "engine/video/playback/VideoDecodeShader.h"

#include <strings.h>
#include "engine/core/log/Log.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/Object.h"

const char kVideoDecodeShaderName[] = "Hidden/VideoDecode";

namespace videodecode_detail
{
const char* const kPassNames[7] = {"YCbCr_TO_RGB1",
                                   "YCbCrA_TO_RGBAFull",
                                   "YCbCrA_TO_RGBA",
                                   "Flip_RGBA_To_RGBA",
                                   "Flip_RGBASplit_To_RGBA",
                                   "Flip_SemiPlanarYCbCr_To_RGB1",
                                   "Flip_SemiPlanarYCbCrA_To_RGBA"};
const char kCompositePassName[] = "Composite_RGBA_TO_RGBA";

VideoDecodeMaterial* g_Record = nullptr;
VideoDecodePassEntry g_Passes[kVideoDecodePassCount];
VideoDecodePassEntry g_Composite;
bool g_PassesBuilt = false;
bool g_CompositeBuilt = false;

struct PropertyIDs
{
    int32_t mainTex, secondTex, thirdTex, alphaParam;
};
const PropertyIDs& Properties()
{
    // Resolved once; a function-local static is initialised under the language's guard.
    static const PropertyIDs ids = {FastPropertyName::FromName("_MainTex"), FastPropertyName::FromName("_SecondTex"),
                                    FastPropertyName::FromName("_ThirdTex"), FastPropertyName::FromName("_AlphaParam")};
    return ids;
}

void BuildPasses()
{
    VideoDecodeMaterial* record = GetVideoDecodeMaterial();
    for (int32_t i = 0; i < 7; ++i)
        g_Passes[i] = FindDecodePass(record, kPassNames[i]);
    for (int32_t i = 7; i < kVideoDecodePassCount; ++i)
        g_Passes[i] = VideoDecodePassEntry();
    g_PassesBuilt = true;
}
} // namespace videodecode_detail

VideoDecodeMaterial* GetVideoDecodeMaterial()
{
    namespace d = videodecode_detail;
    if (d::g_Record != nullptr)
        return d::g_Record;
    d::g_Record = QUARN_NEW(VideoDecodeMaterial, kMemVideo)();
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(kVideoDecodeShaderName) : nullptr;
    d::g_Record->shaderID = shader != nullptr ? shader->GetInstanceID() : 0;
    if (shader != nullptr)
    {
        d::g_Record->material = Material::CreateMaterial(shader, 61);
        d::g_Record->materialID = d::g_Record->material != nullptr ? d::g_Record->material->GetInstanceID() : 0;
        if (d::g_Record->material != nullptr && d::g_Record->material->GetPassCount() < d::g_Record->minimumPassCount)
            ErrorStringMsg("This custom render path shader needs to have at least %i passes.", d::g_Record->minimumPassCount);
    }
    Material* material = d::g_Record->material;
    if (material == nullptr)
        ErrorStringMsg("Could not find material %s", kVideoDecodeShaderName);
    else if (material->GetShader() == nullptr)
        ErrorStringMsg("Material %s contains no shader.", kVideoDecodeShaderName);
    else
    {
        // The passes are looked up by name in the built shader.
        Shader* found = material->GetShader();
        if (found->GetRuntimeShader() == nullptr && !found->IsBeingBuilt())
            found->Build();
        if (found->GetRuntimeShader() == nullptr)
            ErrorStringMsg("Shader %s in material %s contains no internal shader.", found->GetName(), kVideoDecodeShaderName);
    }
    return d::g_Record;
}

VideoDecodePassEntry FindDecodePass(VideoDecodeMaterial* record, const char* passName)
{
    Material* material = record != nullptr ? record->material : nullptr;
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    if (shader != nullptr)
    {
        const int count = material->GetPassCount();
        for (int pass = 0; pass < count; ++pass)
            if (strcasecmp(material->GetPassName(pass), passName) == 0)
                return VideoDecodePassEntry{pass, material};
    }
    ErrorStringMsg("Could not find video decode shader pass %s in shader %s", passName,
                   shader != nullptr ? shader->GetName() : "<not found>");
    return VideoDecodePassEntry();
}

const VideoDecodePassEntry& GetDecodePass(int32_t index)
{
    namespace d = videodecode_detail;
    if (!d::g_PassesBuilt)
        d::BuildPasses();
    static const VideoDecodePassEntry none;
    return index >= 0 && index < kVideoDecodePassCount ? d::g_Passes[index] : none;
}

const VideoDecodePassEntry& GetCompositePass()
{
    namespace d = videodecode_detail;
    if (!d::g_CompositeBuilt)
    {
        d::g_Composite = FindDecodePass(GetVideoDecodeMaterial(), d::kCompositePassName);
        d::g_CompositeBuilt = true;
    }
    return d::g_Composite;
}

bool IsDecodeShaderMissing()
{
    return GetDecodePass(0).material == nullptr;
}

bool BlitDecodePass(int32_t index, Texture* source, RenderTexture* target, const Vector2f& scale, const Vector2f& offset)
{
    const VideoDecodePassEntry& entry = GetDecodePass(index);
    GlobalShaderState* state = GlobalShaderState::Get();
    if (entry.material == nullptr || entry.pass < 0 || state == nullptr)
        return false;
    entry.material->SetFloat(videodecode_detail::Properties().alphaParam, 1.0f);
    if (target != nullptr)
        target->DiscardContents();
    RenderTexture* previous = RenderTexture::GetActive();
    ImageFilters::Blit(*state, source, target, 0, *entry.material, entry.pass, MakeBlitFlags(kBlitSetRenderTarget | kBlitSetMainTexture, -1),
                       scale, offset);
    RenderTexture::SetActive(previous);
    return true;
}

bool DrawDecodePass(int32_t index, Texture* y, Texture* u, Texture* v, RenderTexture* target)
{
    const VideoDecodePassEntry& entry = GetDecodePass(index);
    if (entry.material == nullptr || entry.pass < 0)
        return false;
    const videodecode_detail::PropertyIDs& ids = videodecode_detail::Properties();
    if (index >= 0 && index <= 2)
        entry.material->SetTexture(ids.thirdTex, v);
    entry.material->SetTexture(ids.secondTex, u);
    return BlitDecodePass(index, y, target, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
}

bool DrawComposite(Texture* texture, float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1,
                   float t1, float alpha)
{
    const VideoDecodePassEntry& entry = GetCompositePass();
    GfxDevice* device = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (entry.material == nullptr || entry.pass < 0 || device == nullptr || state == nullptr)
        return true;
    const videodecode_detail::PropertyIDs& ids = videodecode_detail::Properties();
    entry.material->SetTexture(ids.mainTex, texture);
    entry.material->SetFloat(ids.alphaParam, alpha);
    const int32_t channels = entry.material->SetPass(entry.pass, *state);
    if (channels != -1)
    {
        device->ImmediateBegin(kPrimitiveQuads, uint32_t(channels));
        device->ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
        device->ImmediateTexCoordAll(s0, t0, 0.0f);
        device->ImmediateVertex(x0, y0, z);
        device->ImmediateTexCoordAll(s0, t1, 0.0f);
        device->ImmediateVertex(x0, y1, z);
        device->ImmediateTexCoordAll(s1, t1, 0.0f);
        device->ImmediateVertex(x1, y1, z);
        device->ImmediateTexCoordAll(s1, t0, 0.0f);
        device->ImmediateVertex(x1, y0, z);
        device->ImmediateEnd();
    }
    entry.material->SetTexture(ids.mainTex, nullptr);
    return true;
}

void RegisterDecodePasses()
{
    namespace d = videodecode_detail;
    if (!d::g_PassesBuilt)
        d::BuildPasses();
    GetCompositePass();
    // Entries 7 and 8 are kept empty: this system fills no further passes there.
    d::g_Passes[7] = d::g_Passes[8] = VideoDecodePassEntry();
}

void ReleaseDecodePasses()
{
    namespace d = videodecode_detail;
    if (d::g_Record != nullptr)
    {
        // By instance id: the material may have been destroyed with everything else already.
        if (d::g_Record->material != nullptr)
            if (Object* material = FindObjectInInstanceIDMap(d::g_Record->materialID))
                DeleteObject(material);
        QUARN_DELETE(d::g_Record, kMemVideo);
        d::g_Record = nullptr;
    }
    for (VideoDecodePassEntry& entry : d::g_Passes)
        entry = VideoDecodePassEntry();
    d::g_Composite = VideoDecodePassEntry();
    d::g_PassesBuilt = false;
    d::g_CompositeBuilt = false;
}
