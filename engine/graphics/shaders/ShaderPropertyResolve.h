#pragma once
// Property resolution across two sheets (usually the material's and the context's) and the
// device's built-in values, as the device layer does when it binds program parameters.
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"

class ShaderPropertySheet;

enum PropertyValueSource : int32_t
{
    kPropertySourceFirstSheet = 0,
    kPropertySourceSecondSheet = 1,
    kPropertySourceBuiltin = 2,
    kPropertySourceNoProperty = 3, // id -1
    kPropertySourceNotFound = 4,   // the default value
};

struct PropertyValueRef
{
    const void* value;
    int32_t offset; // value offset in the sheet, built-in index, or -1
    int32_t count;
    int32_t source;
};

// Sheets may be null (treated as empty).
PropertyValueRef ResolveFloatProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id);
PropertyValueRef ResolveVectorProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id);
PropertyValueRef ResolveMatrixProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id);
PropertyValueRef ResolveTextureProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second,
                                        int32_t id);
// Dimension 1 accepts any. Values of sources 0, 1 and 4 are TexEnv records, of source 2 the
// device's built-in texture record; both start {texture id, dimension, declared dimension,
// binding value, declaring name id}.
PropertyValueRef ResolveTextureBinding(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id,
                                       int32_t dimension);
// The value's texture id or, when 0, the default texture of its dimension; stored with the
// binding index and sampler index.
TextureID ResolveTextureId(const void* textureValue, int32_t slot, int32_t sampler, GfxTextureParam* outBinding);

// The device layer's names for the same operations. Kind: ShaderPropertyKind.
PropertyValueRef LookupShaderProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id,
                                      int32_t kind);
inline TextureID MakeTextureBinding(const void* textureValue, int32_t slot, int32_t sampler,
                                    GfxTextureParam* outBinding)
{
    return ResolveTextureId(textureValue, slot, sampler, outBinding);
}

// The default texture of each dimension, filled by the built-in textures when they land
// (null: texture id 0).
typedef TextureID (*DefaultTextureForDimensionFunc)(int32_t dimension);
void SetDefaultTextureForDimensionHook(DefaultTextureForDimensionFunc hook);
DefaultTextureForDimensionFunc GetDefaultTextureForDimensionHook();
