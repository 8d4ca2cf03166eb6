#pragma once
// A material's saved property values: one texture slot (texture, scale, offset) per texture
// property, one float per float or range property and four floats per colour or vector
// property, each map ordered by the property id (signed) with unique keys. Files hold the
// property names, never ids: writing sorts the entries by name, so equal sets give equal
// bytes whatever ids a run assigned.
#include <cstdint>
#include <map>
#include <utility>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector4f.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/object/Object.h"

class Texture;
class ShaderPropertySheet;

struct QuarnTexEnv
{
    float m_Scale[2] = {1.0f, 1.0f};
    float m_Offset[2] = {0.0f, 0.0f};
    PPtr<Texture> m_Texture;

    static const char* GetTypeString() { return "QuarnTexEnv"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class QuarnPropertySheet
{
public:
    typedef std::map<int32_t, QuarnTexEnv, std::less<int32_t>,
                     stl_allocator<std::pair<const int32_t, QuarnTexEnv>, kMemMaterial, 16>>
        TexEnvMap;
    typedef std::map<int32_t, float, std::less<int32_t>, stl_allocator<std::pair<const int32_t, float>, kMemMaterial, 16>>
        FloatMap;
    typedef std::map<int32_t, Vector4f, std::less<int32_t>,
                     stl_allocator<std::pair<const int32_t, Vector4f>, kMemMaterial, 16>>
        ColorMap;

    TexEnvMap m_TexEnvs;
    FloatMap m_Floats;
    ColorMap m_Colors;

    // Lookups: the entry, or the map's end.
    TexEnvMap::iterator FindTexEnv(int32_t id) { return m_TexEnvs.find(id); }
    FloatMap::iterator FindFloat(int32_t id) { return m_Floats.find(id); }
    ColorMap::iterator FindColor(int32_t id) { return m_Colors.find(id); }
    // Insert-if-absent: a present entry is kept and the new value dropped.
    std::pair<TexEnvMap::iterator, bool> InsertTexEnv(int32_t id, const QuarnTexEnv& value)
    {
        return m_TexEnvs.insert(TexEnvMap::value_type(id, value));
    }
    std::pair<FloatMap::iterator, bool> InsertFloat(int32_t id, float value)
    {
        return m_Floats.insert(FloatMap::value_type(id, value));
    }
    std::pair<ColorMap::iterator, bool> InsertColor(int32_t id, const Vector4f& value)
    {
        return m_Colors.insert(ColorMap::value_type(id, value));
    }

    void CopyFrom(const QuarnPropertySheet& other);
    void Clear();

    // Writes every saved value whose property `live` declares (of the same kind) into it:
    // floats, then colours (gamma-flagged vectors converted by the sheet), then textures with
    // their scale and offset. The live sheet never gains properties here.
    void AssignDefinedPropertiesTo(ShaderPropertySheet& live) const;
    // Adds the live sheet's floats, non-auxiliary vectors and textures that this set lacks, as
    // set (gamma-flagged values converted back); a new texture entry takes its scale and offset
    // from the texture's "_ST" companion when the live entry has one. True when anything was
    // added.
    bool AddNewShaderProperties(const ShaderPropertySheet& live);
    // Adds the entries of `other` that this set lacks (existing entries keep their values).
    void AddNewSerializedProperties(const QuarnPropertySheet& other);

    // One map's entries sorted by property name (strcmp order), for the writer.
    typedef dynamic_array<std::pair<int32_t, QuarnTexEnv>> SortedTexEnvs;
    typedef dynamic_array<std::pair<int32_t, float>> SortedFloats;
    typedef dynamic_array<std::pair<int32_t, Vector4f>> SortedColors;
    void GetSortedTexEnvs(SortedTexEnvs& out) const;
    void GetSortedFloats(SortedFloats& out) const;
    void GetSortedColors(SortedColors& out) const;

    // Older names of the operations above.
    void GatherDefaults(const ShaderPropertySheet& defaults) { AddNewShaderProperties(defaults); }
    void ApplyTo(ShaderPropertySheet& target) const { AssignDefinedPropertiesTo(target); }
    void MergeMissing(const QuarnPropertySheet& other) { AddNewSerializedProperties(other); }

    static const char* GetTypeString() { return "QuarnPropertySheet"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};
