#include "engine/graphics/textures/BuiltinTextures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/ShaderPropertyResolve.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Cubemap.h"
#include "engine/graphics/textures/CubemapArray.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/Texture2DArray.h"
#include "engine/graphics/textures/Texture3D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"

namespace builtintextures_detail
{
enum BuiltinSlot
{
    kNormalMap,
    kWhite,
    kBlack,
    kRandomRotation,
    kRed,
    kGrey,
    kGrayscaleRamp,
    kHalo,
    kAttenuation,
    kBlackCube,
    kDefault2D,
    kDefault3D,
    kDefault2DArray,
    kDefaultCubeArray,
    kDefaultCube,
    kDitherMask2D,
    kDitherMask3D,
    kNHxRoughness,
    kSlotCount
};

const char* const kNames[kSlotCount] = {
    "QuarnNormalMap", "QuarnWhite", "QuarnBlack", "QuarnRandomRotation", "QuarnRed", "QuarnGrey",
    "QuarnGrayscaleRamp", "QuarnHalo", "QuarnAttenuation", "QuarnBlackCube", "QuarnDefault2D", "QuarnDefault3D",
    "QuarnDefault2DArray", "QuarnDefaultCubeArray", "QuarnDefaultCube", "QuarnDitherMask2D", "QuarnDitherMask3D",
    "QuarnNHxRoughness"};

// The texture of each device built-in texture name 0 to 20.
const BuiltinSlot kPropertyTextures[21] = {
    kWhite,         kBlack,         kRed,           kGrey,          kGrey,          kGrayscaleRamp, kGrayscaleRamp,
    kNormalMap,     kBlackCube,     kBlack,         kBlack,         kBlack,         kWhite,         kBlack,
    kBlack,         kBlack,         kDitherMask3D,  kDitherMask2D,  kRandomRotation, kNHxRoughness, kBlackCube};

const uint8_t kDitherRanks[16] = {0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5};

struct State
{
    bool created = false;
    Texture* textures[kSlotCount] = {};
    uint32_t defaultIds[kTexDimCount] = {};
    TexEnv defaultTexEnvs[kTexDimCount];
    // The 128-bit xorshift generator of the random-rotation table.
    uint32_t x = 0, y = 1, z = 1812433254u, w = 1900727103u;
};
State g_State;

uint32_t NextRandom(State& s)
{
    const uint32_t t = s.x ^ (s.x << 11);
    s.x = s.y;
    s.y = s.z;
    s.z = s.w;
    s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
    return s.w;
}

float Clamp01(float v)
{
    return std::min(std::max(v, 0.0f), 1.0f);
}

uint8_t ToByte(float v01)
{
    return uint8_t(Clamp01(v01) * 255.0f + 0.5f);
}

// Writes one texel value into a single-channel texel of 8 or 16 bits.
void StoreScalar(uint8_t* texel, int32_t bytes, uint32_t value)
{
    if (bytes == 2)
    {
        const uint16_t v = uint16_t(value);
        std::memcpy(texel, &v, 2);
    }
    else
        texel[0] = uint8_t(value);
}

// The light attenuation curve (1 / (1 + 25 d), faded to 0 from d = 0.64 to 1).
float AttenuationCurve(float d)
{
    float a = 1.0f / (1.0f + 25.0f * d);
    if (d >= 0.64f)
        a *= (d - 0.64f) / -0.36f + 1.0f;
    if (d > 1.0f)
        a = 0.0f;
    return a;
}

float EncodeSRGB(float v)
{
    if (v <= 0.0f)
        return 0.0f;
    if (v <= 0.0031308f)
        return v * 12.92f;
    if (v < 1.0f)
        return 1.055f * std::pow(v, 0.4166667f) - 0.055f;
    return 1.0f;
}

enum TexelRule
{
    kRuleColor,
    kRuleRandomRotation,
    kRuleRamp,
    kRuleHalo,
    kRuleAttenuation,
    kRuleNHxRoughness,
};

struct Texture2DDescription
{
    BuiltinSlot slot;
    int32_t width, height, format, colorSpace;
    bool mips, clamp;
    TexelRule rule;
    uint8_t color[4];
};

void FillTexel(const Texture2DDescription& d, int32_t x, int32_t y, int32_t bpp, uint8_t* texel)
{
    State& s = g_State;
    const int32_t w = d.width, h = d.height;
    const uint32_t scale = bpp == 2 ? 65535u : 255u;
    switch (d.rule)
    {
    case kRuleColor:
        std::memcpy(texel, d.color, size_t(std::min(bpp, 4)));
        break;
    case kRuleRandomRotation:
    {
        const uint32_t r = NextRandom(s);
        const float a = float(r & 0x7FFFFFu) * 1.192093e-7f * 6.2831855f;
        texel[0] = ToByte(std::cos(a) * 0.5f + 0.5f);
        texel[1] = ToByte(0.5f - std::sin(a) * 0.5f);
        texel[2] = ToByte(std::sin(a) * 0.5f + 0.5f);
        texel[3] = texel[0];
        break;
    }
    case kRuleRamp:
        texel[0] = texel[1] = texel[2] = texel[3] = uint8_t(x);
        break;
    case kRuleHalo:
    {
        const int32_t hw = w / 2, hh = h / 2;
        const float dx = (float(x - hw) + 0.5f) / float(hw);
        const float dy = (float(y - hh) + 0.5f) / float(hh);
        texel[0] = uint8_t((1.0f - std::min(1.0f, dx * dx + dy * dy)) * 255.0f + 0.5f);
        break;
    }
    case kRuleAttenuation:
    {
        uint32_t value = 0;
        if (x < w - 1)
            value = uint32_t(AttenuationCurve(float(x) / float(w)) * float(scale) + 0.5f);
        StoreScalar(texel, bpp, value);
        break;
    }
    case kRuleNHxRoughness:
    {
        const float n = std::pow(float(x) / float(w - 1), 0.25f);
        const float r = float(y) / (float(h) - 0.5f);
        const float sl = std::log2((1.0f - r) * 0.968f + 0.03f);
        const float p = (10.0f / sl) * (10.0f / sl) * 0.25f;
        float v = Clamp01(std::pow(n, p) * (p + 2.0f) / 6.2831855f / 445.72195f);
        v = EncodeSRGB(v);
        if (x >= w - 1 && r <= 0.05f)
            v *= r / 0.05f;
        StoreScalar(texel, bpp, uint32_t(v * float(scale) + 0.5f));
        break;
    }
    }
}

template <typename T>
T* ProduceTexture(uint32_t hideFlags)
{
    Object* o = Object::Produce(T::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault);
    if (o == nullptr)
        return nullptr;
    o->Reset();
    o->SetHideFlags(hideFlags);
    return static_cast<T*>(o);
}

void SetClamp(Texture& t)
{
    GLTextureSettings& s = t.GetSettingsForWrite();
    s.m_WrapU = s.m_WrapV = s.m_WrapW = 1;
    t.ApplySettings();
}

Texture2D* CreateBuiltinTexture2D(const Texture2DDescription& d)
{
    Texture2D* t = ProduceTexture<Texture2D>(125);
    if (t == nullptr)
        return nullptr;
    if (!t->InitTexture(d.width, d.height, d.format, d.mips ? kTextureCreateMipMaps : 0, 1, -1, 0))
        return t;
    t->SetStoredColorSpaceNoApply(d.colorSpace);
    t->SetName(kNames[d.slot]);
    t->GetSettingsForWrite().m_Aniso = 0;
    TextureImageData* data = t->GetImageData();
    if (data != nullptr && data->pixels != nullptr)
    {
        const int32_t bpp = GetBytesFromTextureFormat(d.format);
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t x = 0; x < d.width; ++x)
                FillTexel(d, x, y, bpp, data->pixels + (size_t(y) * size_t(d.width) + size_t(x)) * size_t(bpp));
    }
    if (d.mips)
        t->UpdateImageData(true);
    else
        t->UpdateImageDataDontTouchMipmap();
    if (d.clamp)
        SetClamp(*t);
    return t;
}

Cubemap* CreateBuiltinCubemap(BuiltinSlot slot, const ColorRGBA32& color)
{
    Cubemap* t = ProduceTexture<Cubemap>(61);
    if (t == nullptr)
        return nullptr;
    if (!t->InitFaces(1, 1, kTexFormatRGBA32, 0, 6, 1))
        return t;
    t->SetStoredColorSpaceNoApply(1);
    t->SetName(kNames[slot]);
    for (int32_t face = 0; face < 6; ++face)
    {
        ImageReference view;
        if (t->GetWriteImageReference(view, face, 0))
            view.ClearImage(color, 3);
    }
    t->UpdateImageDataDontTouchMipmap();
    SetClamp(*t);
    return t;
}

const uint8_t kDefaultTexel[4] = {128, 128, 128, 128};

void FillDefault(uint8_t* data, uint64_t bytes)
{
    for (uint64_t i = 0; data != nullptr && i + 4 <= bytes; i += 4)
        std::memcpy(data + i, kDefaultTexel, 4);
}

Texture3D* CreateDefault3D()
{
    Texture3D* t = ProduceTexture<Texture3D>(61);
    if (t == nullptr)
        return nullptr;
    if (t->InitTexture(1, 1, 1, kTexFormatRGBA32, false))
    {
        t->SetStoredColorSpaceNoApply(1);
        t->SetName(kNames[kDefault3D]);
        FillDefault(t->GetData(), t->GetDataSize());
        t->Apply(false);
    }
    return t;
}

Texture2DArray* CreateDefault2DArray()
{
    Texture2DArray* t = ProduceTexture<Texture2DArray>(61);
    if (t == nullptr)
        return nullptr;
    if (t->InitTexture(1, 1, 1, kTexFormatRGBA32, false))
    {
        t->SetStoredColorSpaceNoApply(1);
        t->SetName(kNames[kDefault2DArray]);
        FillDefault(t->GetData(), t->GetDataSize());
        t->Apply(false);
    }
    return t;
}

CubemapArray* CreateDefaultCubeArray()
{
    CubemapArray* t = ProduceTexture<CubemapArray>(61);
    if (t == nullptr)
        return nullptr;
    if (t->InitArray(1, 1, 1, kTexFormatRGBA32, false))
    {
        t->SetStoredColorSpaceNoApply(1);
        t->SetName(kNames[kDefaultCubeArray]);
        FillDefault(t->GetData(), t->GetDataSize());
        t->Apply(false);
    }
    return t;
}

void CreateDitherMasks(State& s)
{
    uint8_t mask[256];
    for (int32_t k = 0; k < 16; ++k)
        for (int32_t j = 0; j < 16; ++j)
        {
            const bool lit = k < 8 ? kDitherRanks[j] < k : kDitherRanks[j] >= 15 - k;
            mask[k * 16 + j] = lit ? 255 : 0;
        }
    if (Texture2D* t = ProduceTexture<Texture2D>(61))
    {
        s.textures[kDitherMask2D] = t;
        if (t->InitTexture(4, 64, kTexFormatAlpha8, 0, 1, -1, 0))
        {
            t->SetName(kNames[kDitherMask2D]);
            if (TextureImageData* data = t->GetImageData(); data != nullptr && data->pixels != nullptr)
                std::memcpy(data->pixels, mask, sizeof(mask));
            GLTextureSettings& settings = t->GetSettingsForWrite();
            settings.m_FilterMode = 0;
            settings.m_Aniso = 0;
            t->UpdateImageDataDontTouchMipmap();
            t->ApplySettings();
        }
    }
    if (!DeviceSupports3DTextures())
        return;
    if (Texture3D* t = ProduceTexture<Texture3D>(61))
    {
        s.textures[kDitherMask3D] = t;
        if (t->InitTexture(4, 4, 16, kTexFormatAlpha8, false))
        {
            t->SetName(kNames[kDitherMask3D]);
            std::memcpy(t->GetData(), mask, sizeof(mask));
            GLTextureSettings& settings = t->GetSettingsForWrite();
            settings.m_FilterMode = 0;
            settings.m_Aniso = 0;
            t->Apply(false);
        }
    }
}

uint32_t IdOf(const Texture* t)
{
    return t != nullptr ? t->GetTextureID() : 0u;
}

const TexEnv& InitialTexEnv()
{
    static const TexEnv entry;
    return entry;
}
} // namespace builtintextures_detail

void InitializeBuiltinTextures()
{
    namespace d = builtintextures_detail;
    d::State& s = d::g_State;
    if (s.created)
        return;
    s.created = true;
    const bool has16BitAlpha = GetGraphicsCaps().supportsTextureFormat[kTexFormatR16];
    const int32_t alpha16 = has16BitAlpha ? int32_t(kTexFormatR16) : int32_t(kTexFormatAlpha8);
    const d::Texture2DDescription first[] = {
        {d::kNormalMap, 4, 4, kTexFormatRGBA32, 0, false, false, d::kRuleColor, {127, 127, 255, 127}},
        {d::kWhite, 4, 4, kTexFormatRGBA32, 1, false, false, d::kRuleColor, {255, 255, 255, 255}},
        {d::kBlack, 4, 4, kTexFormatRGBA32, 1, false, false, d::kRuleColor, {0, 0, 0, 0}},
        {d::kRandomRotation, 16, 16, kTexFormatRGBA32, 0, false, false, d::kRuleRandomRotation, {}},
        {d::kRed, 4, 4, kTexFormatRGBA32, 1, true, false, d::kRuleColor, {255, 0, 0, 0}},
        {d::kGrey, 4, 4, kTexFormatRGBA32, 1, false, false, d::kRuleColor, {127, 127, 127, 127}},
        {d::kGrayscaleRamp, 256, 2, kTexFormatRGBA32, 0, false, true, d::kRuleRamp, {}},
        {d::kHalo, 64, 64, kTexFormatAlpha8, 0, false, true, d::kRuleHalo, {}},
        {d::kAttenuation, 1024, 1, alpha16, 0, false, true, d::kRuleAttenuation, {}},
    };
    for (const d::Texture2DDescription& desc : first)
        s.textures[desc.slot] = d::CreateBuiltinTexture2D(desc);
    s.textures[d::kBlackCube] = d::CreateBuiltinCubemap(d::kBlackCube, ColorRGBA32(0, 0, 0, 0));
    const d::Texture2DDescription default2D = {d::kDefault2D, 16, 16, kTexFormatRGBA32, 1, false, false,
                                               d::kRuleColor, {128, 128, 128, 128}};
    s.textures[d::kDefault2D] = d::CreateBuiltinTexture2D(default2D);
    s.defaultIds[kTexDim2D] = d::IdOf(s.textures[d::kDefault2D]);
    if (DeviceSupports3DTextures())
    {
        s.textures[d::kDefault3D] = d::CreateDefault3D();
        s.defaultIds[kTexDim3D] = d::IdOf(s.textures[d::kDefault3D]);
    }
    if (DeviceSupports2DArrayTextures())
    {
        s.textures[d::kDefault2DArray] = d::CreateDefault2DArray();
        s.defaultIds[kTexDim2DArray] = d::IdOf(s.textures[d::kDefault2DArray]);
    }
    if (DeviceSupportsCubeArrayTextures())
    {
        s.textures[d::kDefaultCubeArray] = d::CreateDefaultCubeArray();
        s.defaultIds[kTexDimCubeArray] = d::IdOf(s.textures[d::kDefaultCubeArray]);
    }
    s.textures[d::kDefaultCube] = d::CreateBuiltinCubemap(d::kDefaultCube, ColorRGBA32(128, 128, 128, 128));
    s.defaultIds[kTexDimCUBE] = d::IdOf(s.textures[d::kDefaultCube]);

    int32_t nameId = -1;
    FastPropertyName::Init(nameId, "default TexEnvs");
    for (int32_t dim = 0; dim < kTexDimCount; ++dim)
        TexEnv::SetTextureInfo(s.defaultTexEnvs[dim], int32_t(s.defaultIds[dim]), dim, 0, nameId);

    d::CreateDitherMasks(s);
    const d::Texture2DDescription roughness = {d::kNHxRoughness, 256, 64, alpha16, 0, false, true,
                                               d::kRuleNHxRoughness, {}};
    s.textures[d::kNHxRoughness] = d::CreateBuiltinTexture2D(roughness);
    // The default TexEnv of dimension 1 was set above and keeps texture id 0.
    s.defaultIds[kTexDimAny] = s.defaultIds[kTexDim2D];
    SetDefaultTextureForDimensionHook(&GetDefaultTextureId);
    SetBuiltinTextureProperties();
}

bool AreBuiltinTexturesInitialized()
{
    return builtintextures_detail::g_State.created;
}

Texture2D* GetWhiteTexture()
{
    return static_cast<Texture2D*>(builtintextures_detail::g_State.textures[builtintextures_detail::kWhite]);
}

Texture2D* GetBlackTexture()
{
    return static_cast<Texture2D*>(builtintextures_detail::g_State.textures[builtintextures_detail::kBlack]);
}

Texture2D* GetAttenuationTexture()
{
    return static_cast<Texture2D*>(builtintextures_detail::g_State.textures[builtintextures_detail::kAttenuation]);
}

Texture2D* GetHaloTexture()
{
    return static_cast<Texture2D*>(builtintextures_detail::g_State.textures[builtintextures_detail::kHalo]);
}

Cubemap* GetBlackCubeTexture()
{
    return static_cast<Cubemap*>(builtintextures_detail::g_State.textures[builtintextures_detail::kBlackCube]);
}

uint32_t GetBlackTextureId()
{
    return builtintextures_detail::IdOf(GetBlackTexture());
}

uint32_t GetBlackCubeTextureId()
{
    return builtintextures_detail::IdOf(GetBlackCubeTexture());
}

Texture* FindBuiltinTexture(const char* name)
{
    namespace d = builtintextures_detail;
    if (name == nullptr)
        return nullptr;
    for (int32_t i = 0; i < d::kSlotCount; ++i)
        if (std::strcmp(d::kNames[i], name) == 0)
            return d::g_State.textures[i];
    return nullptr;
}

uint32_t GetDefaultTextureId(int32_t dimension)
{
    if (dimension < 0 || dimension >= kTexDimCount)
        return 0;
    return builtintextures_detail::g_State.defaultIds[dimension];
}

const TexEnv& GetDefaultTexEnv(int32_t dimension)
{
    if (dimension < 0 || dimension >= kTexDimCount)
        dimension = 0;
    return builtintextures_detail::g_State.defaultTexEnvs[dimension];
}

void SetBuiltinTextureProperties()
{
    namespace d = builtintextures_detail;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    for (int32_t index = 0; index < 21; ++index)
    {
        GfxDeviceState& state = device->GetStateForWrite();
        state.builtinParamsDirty = true;
        const Texture* texture = d::g_State.textures[d::kPropertyTextures[index]];
        // The device's entry holds the first five fields of a texture entry.
        int32_t* stored = state.builtinTextures[index];
        TexEnv entry;
        entry.textureId = stored[0];
        entry.dimension = stored[1];
        entry.declaredDimension = stored[2];
        entry.bindingValue = stored[3];
        entry.declaringNameId = stored[4];
        const int32_t nameId = int32_t(kShaderPropBuiltinTextureMask | uint32_t(index));
        TexEnv::SetTextureInfo(entry, int32_t(d::IdOf(texture)), texture != nullptr ? texture->GetDimension() : 0, 0,
                               nameId);
        stored[0] = entry.textureId;
        stored[1] = entry.dimension;
        stored[2] = entry.declaredDimension;
        stored[3] = entry.bindingValue;
        stored[4] = entry.declaringNameId;
    }
}

void ResetBuiltinTexturesForTests()
{
    namespace d = builtintextures_detail;
    d::State& s = d::g_State;
    for (Texture*& t : s.textures)
    {
        if (t != nullptr && FindObjectInInstanceIDMap(t->GetInstanceID()) == t)
            DeleteObject(t);
        t = nullptr;
    }
    s = d::State();
    for (TexEnv& e : s.defaultTexEnvs)
        e = d::InitialTexEnv();
    if (GetDefaultTextureForDimensionHook() == &GetDefaultTextureId)
        SetDefaultTextureForDimensionHook(nullptr);
}
