#include "engine/graphics/shaders/ShaderPropertyResolve.h"
#include <cstring>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"

namespace shader_property_resolve_detail
{
const float kZeroFloat = 0.0f;
const float kZeroVector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
const float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const int32_t kZeroBuffer = 0;
const TexEnv kEmptyTexEnv;
// The default record of each requested dimension: no texture, that dimension.
const TexEnv kDefaultTexEnvs[kTexDimCount] = {
    {0, 0, 1, 0, -1, -1, -1, -1}, {0, 1, 1, 0, -1, -1, -1, -1}, {0, 2, 1, 0, -1, -1, -1, -1},
    {0, 3, 1, 0, -1, -1, -1, -1}, {0, 4, 1, 0, -1, -1, -1, -1}, {0, 5, 1, 0, -1, -1, -1, -1},
    {0, 6, 1, 0, -1, -1, -1, -1}};

DefaultTextureForDimensionFunc g_DefaultTextureHook = nullptr;

__attribute__((always_inline)) inline PropertyValueRef Make(const void* value, int32_t offset, int32_t count,
                                                             int32_t source)
{
    return PropertyValueRef{value, offset, count, source};
}

// A built-in id: the device's value, or not found when the index lies past its table or
// there is no device (ids come from scripts unchecked).
bool ResolveBuiltin(int32_t id, PropertyValueRef& out)
{
    // The device passes are applied on (the real one while no client device exists).
    const GfxDevice* device = CurrentShaderDevice();
    if (device == nullptr)
        return false;
    const GfxDeviceState& state = device->GetState();
    const uint32_t bits = static_cast<uint32_t>(id);
    const int32_t index = static_cast<int32_t>(bits & kShaderPropBuiltinIndexMask);
    switch (bits & kShaderPropBuiltinMask)
    {
    case kShaderPropBuiltinVectorMask:
        if (index >= kBuiltinVectorParamCount)
            return false;
        out = Make(state.builtinVectors[index], index, GetBuiltinVectorArraySize(index), kPropertySourceBuiltin);
        return true;
    case kShaderPropBuiltinMatrixMask:
        if (index >= kBuiltinMatrixParamCount)
            return false;
        out = Make(&state.builtinMatrices[index], index, GetBuiltinMatrixArraySize(index), kPropertySourceBuiltin);
        return true;
    default:
        if (index >= kBuiltinTextureParamCount)
            return false;
        out = Make(state.builtinTextures[index], index, 1, kPropertySourceBuiltin);
        return true;
    }
}

template <ShaderPropertyKind kind>
__attribute__((always_inline)) inline bool FindInSheet(const ShaderPropertySheet* sheet, int32_t id, int32_t source,
                                                       PropertyValueRef& out)
{
    if (sheet == nullptr)
        return false;
    const int32_t index = sheet->FindPropertyIndex(id, kind);
    if (index < 0)
        return false;
    const uint32_t d = sheet->GetDescriptor(index);
    const int32_t offset = static_cast<int32_t>(d & kShaderPropOffsetMask);
    out = Make(sheet->GetValueData() + offset, offset,
               static_cast<int32_t>((d >> kShaderPropArraySizeShift) & kShaderPropArraySizeMask), source);
    return true;
}

template <ShaderPropertyKind kind>
__attribute__((always_inline)) inline PropertyValueRef ResolveNumeric(const ShaderPropertySheet* first,
                                                                      const ShaderPropertySheet* second, int32_t id,
                                                                      const void* defaultValue)
{
    PropertyValueRef r;
    // Plain ids (the usual case) first: -1 and built-ins have a top bit set.
    if (static_cast<uint32_t>(id) < kShaderPropBuiltinVectorMask)
    {
        if (FindInSheet<kind>(first, id, kPropertySourceFirstSheet, r) ||
            FindInSheet<kind>(second, id, kPropertySourceSecondSheet, r))
            return r;
        return Make(defaultValue, -1, 1, kPropertySourceNotFound);
    }
    if (id == -1)
        return Make(defaultValue, -1, 1, kPropertySourceNoProperty);
    if (ResolveBuiltin(id, r))
        return r;
    return Make(defaultValue, -1, 1, kPropertySourceNotFound);
}

// Step 1 of binding: the device's built-in texture when it is set and fits.
bool BuiltinTextureFits(int32_t id, int32_t dimension, PropertyValueRef& out)
{
    if (!IsBuiltinPropertyId(id))
        return false;
    PropertyValueRef r;
    if (!ResolveBuiltin(static_cast<int32_t>(kShaderPropBuiltinTextureMask | (static_cast<uint32_t>(id) &
                                                                              kShaderPropBuiltinIndexMask)),
                        r))
        return false;
    const int32_t* record = static_cast<const int32_t*>(r.value);
    if (record[0] == 0 || (record[1] != dimension && dimension != kTexDimAny))
        return false;
    out = r;
    return true;
}
} // namespace shader_property_resolve_detail

PropertyValueRef ResolveFloatProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id)
{
    using namespace shader_property_resolve_detail;
    return ResolveNumeric<kShaderPropFloat>(first, second, id, &kZeroFloat);
}

PropertyValueRef ResolveVectorProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id)
{
    using namespace shader_property_resolve_detail;
    return ResolveNumeric<kShaderPropVector>(first, second, id, kZeroVector);
}

PropertyValueRef ResolveMatrixProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id)
{
    using namespace shader_property_resolve_detail;
    return ResolveNumeric<kShaderPropMatrix>(first, second, id, kIdentityMatrix);
}

PropertyValueRef ResolveTextureProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                                        int32_t id)
{
    using namespace shader_property_resolve_detail;
    if (id == -1)
        return Make(&kEmptyTexEnv, -1, 1, kPropertySourceNoProperty);
    const ShaderPropertySheet* sheets[2] = {first, second};
    for (int s = 0; s < 2; ++s)
    {
        if (sheets[s] == nullptr)
            continue;
        const int32_t offset = sheets[s]->FindTexture(id);
        if (offset >= 0 && sheets[s]->GetTexEnvAt(offset)->textureId != 0)
            return Make(sheets[s]->GetTexEnvAt(offset), offset, 1, s);
    }
    return Make(&kEmptyTexEnv, -1, 1, kPropertySourceNotFound);
}

PropertyValueRef ResolveTextureBinding(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id,
                                       int32_t dimension)
{
    using namespace shader_property_resolve_detail;
    PropertyValueRef r;
    if (BuiltinTextureFits(id, dimension, r))
        return r;
    const ShaderPropertySheet* sheets[2] = {first, second};
    for (int s = 0; s < 2; ++s)
    {
        if (sheets[s] == nullptr)
            continue;
        const int32_t offset = sheets[s]->FindTexture(id);
        if (offset < 0)
            continue;
        const TexEnv* entry = sheets[s]->GetTexEnvAt(offset);
        if (entry->textureId != 0 && (dimension == kTexDimAny || entry->dimension == dimension))
            return Make(entry, offset, 1, s);
        if (BuiltinTextureFits(entry->declaringNameId, dimension, r))
            return r;
    }
    const int32_t d = dimension >= 0 && dimension < kTexDimCount ? dimension : 0;
    return Make(&kDefaultTexEnvs[d], -1, 1, kPropertySourceNotFound);
}

TextureID ResolveTextureId(const void* textureValue, int32_t slot, int32_t sampler, GfxTextureParam* outBinding)
{
    using namespace shader_property_resolve_detail;
    int32_t record[2] = {0, 0};
    if (textureValue != nullptr)
        memcpy(record, textureValue, sizeof(record));
    TextureID id = static_cast<TextureID>(record[0]);
    if (id == 0 && g_DefaultTextureHook != nullptr)
        id = g_DefaultTextureHook(record[1]);
    if (outBinding != nullptr)
    {
        outBinding->textureID = id;
        outBinding->unit = slot;
        outBinding->sampler = sampler;
    }
    return id;
}

PropertyValueRef LookupShaderProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id,
                                      int32_t kind)
{
    using namespace shader_property_resolve_detail;
    switch (kind)
    {
    case kShaderPropFloat:
        return ResolveFloatProperty(first, second, id);
    case kShaderPropVector:
        return ResolveVectorProperty(first, second, id);
    case kShaderPropMatrix:
        return ResolveMatrixProperty(first, second, id);
    case kShaderPropTexture:
        return ResolveTextureProperty(first, second, id);
    case kShaderPropBuffer:
        if (IsBuiltinPropertyId(id))
            return Make(&kZeroBuffer, -1, 1, kPropertySourceNotFound);
        return ResolveNumeric<kShaderPropBuffer>(first, second, id, &kZeroBuffer);
    default:
        return Make(&kZeroFloat, -1, 1, kPropertySourceNotFound);
    }
}

void SetDefaultTextureForDimensionHook(DefaultTextureForDimensionFunc hook)
{
    shader_property_resolve_detail::g_DefaultTextureHook = hook;
}

DefaultTextureForDimensionFunc GetDefaultTextureForDimensionHook()
{
    return shader_property_resolve_detail::g_DefaultTextureHook;
}
