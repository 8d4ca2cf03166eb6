#include "engine/graphics/shaders/QuarnPropertySheet.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/SerializedShaderTransfer.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace quarnpropertysheet_detail
{
const char kNoninit[] = "<noninit>";

struct StoredVector2
{
    float x = 0.0f, y = 0.0f;
    static const char* GetTypeString() { return "Vector2f"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
};

struct StoredColor
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r");
        transfer.Transfer(g, "g");
        transfer.Transfer(b, "b");
        transfer.Transfer(a, "a");
    }
};

// The stored key of versions 1 and 2: a structure holding the name.
struct OldStoredKey
{
    core::string name{kMemTempAlloc};
    static const char* GetTypeString() { return "FastPropertyName"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
    }
};

template <class Key, class Value>
struct StoredPair
{
    Key first{};
    Value second{};
    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

int32_t IdFromName(const core::string& name)
{
    if (name == kNoninit)
        return -1;
    return FastPropertyName::FromName(name.c_str());
}

const char* NameOfId(int32_t id)
{
    return id == -1 ? kNoninit : FastPropertyName::GetName(id);
}

const core::string& KeyText(const core::string& key)
{
    return key;
}
const core::string& KeyText(const OldStoredKey& key)
{
    return key.name;
}

Vector4f ToVector(const StoredColor& c)
{
    return Vector4f(c.r, c.g, c.b, c.a);
}
StoredColor FromVector(const Vector4f& v)
{
    StoredColor c;
    c.r = v.x;
    c.g = v.y;
    c.b = v.z;
    c.a = v.w;
    return c;
}
float ToValue(float v)
{
    return v;
}
Vector4f ToValue(const StoredColor& c)
{
    return ToVector(c);
}
const QuarnTexEnv& ToValue(const QuarnTexEnv& t)
{
    return t;
}
float ToStored(float v)
{
    return v;
}
StoredColor ToStored(const Vector4f& v)
{
    return FromVector(v);
}
const QuarnTexEnv& ToStored(const QuarnTexEnv& t)
{
    return t;
}

// A map's (id, value) records in map order, then sorted by the ids' names in strcmp order
// (ids are unique, so no two names compare equal).
template <class Map, class Out>
void SortedByName(const Map& map, Out& out)
{
    out.clear();
    out.reserve(map.size());
    for (const typename Map::value_type& entry : map)
        out.push_back(typename Out::value_type(entry.first, entry.second));
    std::sort(out.begin(), out.end(), [](const typename Out::value_type& a, const typename Out::value_type& b) {
        return std::strcmp(NameOfId(a.first), NameOfId(b.first)) < 0;
    });
}

// A stored map that notes whether the reader met it (an absent map changes nothing).
template <class Pair>
struct TrackedStoredMap : SerializedStoredMap<Pair>
{
    bool seen = false;
};

template <class TransferFunction>
constexpr bool kIsWriting = std::is_same_v<TransferFunction, BinaryWriteTransfer>;

// One map: written as name-sorted pairs, read by inserting every pair (the first of equal
// names stays), built from an empty list (the builder makes the element layout itself).
template <class Stored, class Map, class TransferFunction>
void TransferMap(TransferFunction& transfer, Map& map, const char* name, bool oldKeys)
{
    typedef StoredPair<core::string, Stored> NamePair;
    typedef StoredPair<OldStoredKey, Stored> OldPair;
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        if (oldKeys)
        {
            TrackedStoredMap<OldPair> stored;
            transfer.Transfer(stored, name);
            if (!stored.seen)
                return;
            map.clear();
            for (const OldPair& pair : stored)
                map.insert(typename Map::value_type(IdFromName(KeyText(pair.first)), ToValue(pair.second)));
            return;
        }
    }
    TrackedStoredMap<NamePair> stored;
    if constexpr (kIsWriting<TransferFunction>)
    {
        dynamic_array<std::pair<int32_t, typename Map::mapped_type>> sorted(kMemTempAlloc);
        SortedByName(map, sorted);
        for (const auto& entry : sorted)
        {
            NamePair pair;
            pair.first = NameOfId(entry.first);
            pair.second = ToStored(entry.second);
            stored.push_back(pair);
        }
    }
    transfer.Transfer(stored, name);
    if (!transfer.IsReading())
        return;
    if (!stored.seen)
        return; // an absent map leaves the one in memory
    map.clear();
    for (const NamePair& pair : stored)
        map.insert(typename Map::value_type(IdFromName(pair.first), ToValue(pair.second)));
}
} // namespace quarnpropertysheet_detail

template <class Pair>
struct SerializeTraits<quarnpropertysheet_detail::TrackedStoredMap<Pair>>
    : SerializeContainerTraits<quarnpropertysheet_detail::TrackedStoredMap<Pair>>
{
    static const char* GetTypeString() { return "map"; }
    template <typename TransferFunction>
    static void Transfer(quarnpropertysheet_detail::TrackedStoredMap<Pair>& data, TransferFunction& transfer)
    {
        data.seen = true;
        transfer.TransferArray(data);
    }
};

template <class TransferFunction>
void QuarnTexEnv::Transfer(TransferFunction& transfer)
{
    using quarnpropertysheet_detail::StoredVector2;
    transfer.Transfer(m_Texture, "m_Texture");
    StoredVector2 scale, offset;
    scale.x = m_Scale[0];
    scale.y = m_Scale[1];
    offset.x = m_Offset[0];
    offset.y = m_Offset[1];
    transfer.Transfer(scale, "m_Scale", 0x200000u);
    transfer.Transfer(offset, "m_Offset", 0x200000u);
    if (transfer.IsReading())
    {
        m_Scale[0] = scale.x;
        m_Scale[1] = scale.y;
        m_Offset[0] = offset.x;
        m_Offset[1] = offset.y;
    }
}

template <class TransferFunction>
void QuarnPropertySheet::Transfer(TransferFunction& transfer)
{
    namespace d = quarnpropertysheet_detail;
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        for (TexEnvMap::value_type& entry : m_TexEnvs)
            transfer.Transfer(entry.second.m_Texture, "m_Texture");
        return;
    }
    else
    {
        transfer.SetVersion(3);
        const bool oldKeys = transfer.IsVersionAtMost(2);
        d::TransferMap<QuarnTexEnv>(transfer, m_TexEnvs, "m_TexEnvs", oldKeys);
        d::TransferMap<float>(transfer, m_Floats, "m_Floats", oldKeys);
        d::TransferMap<d::StoredColor>(transfer, m_Colors, "m_Colors", oldKeys);
    }
}

template void QuarnPropertySheet::Transfer(BinaryWriteTransfer&);
template void QuarnPropertySheet::Transfer(BinaryReadTransfer&);
template void QuarnPropertySheet::Transfer(PPtrRemapTransfer&);
template void QuarnPropertySheet::Transfer(TypeTreeBuildTransfer&);
template void QuarnPropertySheet::Transfer(SwappedBinaryReadTransfer&);
template void QuarnPropertySheet::Transfer(TypeTreeReadTransfer&);

void QuarnPropertySheet::CopyFrom(const QuarnPropertySheet& other)
{
    if (&other == this)
        return;
    m_TexEnvs = other.m_TexEnvs;
    m_Floats = other.m_Floats;
    m_Colors = other.m_Colors;
}

void QuarnPropertySheet::Clear()
{
    m_TexEnvs.clear();
    m_Floats.clear();
    m_Colors.clear();
}

bool QuarnPropertySheet::AddNewShaderProperties(const ShaderPropertySheet& live)
{
    bool added = false;
    for (int32_t i = live.GetKindBegin(kShaderPropFloat); i < live.GetKindEnd(kShaderPropFloat); ++i)
        if (live.GetArraySize(i) <= 1) // arrays are script values, never saved
            added |= InsertFloat(live.GetName(i), live.GetFloatAsSet(i)).second;
    for (int32_t i = live.GetKindBegin(kShaderPropVector); i < live.GetKindEnd(kShaderPropVector); ++i)
    {
        // Texture companions ("_ST" and the like) are not saved values of their own.
        if ((live.GetDescriptor(i) & kShaderPropAuxiliaryFlag) != 0 || live.GetArraySize(i) > 1)
            continue;
        added |= InsertColor(live.GetName(i), live.GetVectorAsSet(i)).second;
    }
    const int32_t vectorBegin = live.GetKindBegin(kShaderPropVector);
    const int32_t vectorEnd = live.GetKindEnd(kShaderPropVector);
    for (int32_t i = live.GetKindBegin(kShaderPropTexture); i < live.GetKindEnd(kShaderPropTexture); ++i)
    {
        const int32_t id = live.GetName(i);
        if (m_TexEnvs.find(id) != m_TexEnvs.end())
            continue;
        QuarnTexEnv entry;
        const TexEnv* env = live.GetTexEnvAt(int32_t(live.GetDescriptor(i) & kShaderPropOffsetMask));
        const int32_t companion = env->scaleOffsetIndex >= 0 ? vectorBegin + env->scaleOffsetIndex : -1;
        if (companion >= vectorBegin && companion < vectorEnd)
        {
            const Vector4f st = live.GetVectorAsSet(companion);
            entry.m_Scale[0] = st.x;
            entry.m_Scale[1] = st.y;
            entry.m_Offset[0] = st.z;
            entry.m_Offset[1] = st.w;
        }
        InsertTexEnv(id, entry);
        added = true;
    }
    return added;
}

void QuarnPropertySheet::AssignDefinedPropertiesTo(ShaderPropertySheet& live) const
{
    for (const FloatMap::value_type& entry : m_Floats)
        if (live.FindFloat(entry.first) >= 0)
            live.SetFloat(entry.first, entry.second, 0);
    for (const ColorMap::value_type& entry : m_Colors)
        if (live.FindVector(entry.first) >= 0)
            live.SetVector(entry.first, entry.second, 0);
    for (const TexEnvMap::value_type& entry : m_TexEnvs)
    {
        if (live.FindTexture(entry.first) < 0)
            continue;
        const TexturePropertyNameSet names(entry.first);
        Texture* texture = entry.second.m_Texture.Dereference();
        live.SetTextureWithScaleAndOffset(names, texture, entry.second.m_Scale, entry.second.m_Offset);
    }
}

void QuarnPropertySheet::AddNewSerializedProperties(const QuarnPropertySheet& other)
{
    for (const FloatMap::value_type& entry : other.m_Floats)
        InsertFloat(entry.first, entry.second);
    for (const ColorMap::value_type& entry : other.m_Colors)
        InsertColor(entry.first, entry.second);
    for (const TexEnvMap::value_type& entry : other.m_TexEnvs)
        InsertTexEnv(entry.first, entry.second);
}

void QuarnPropertySheet::GetSortedTexEnvs(SortedTexEnvs& out) const
{
    quarnpropertysheet_detail::SortedByName(m_TexEnvs, out);
}

void QuarnPropertySheet::GetSortedFloats(SortedFloats& out) const
{
    quarnpropertysheet_detail::SortedByName(m_Floats, out);
}

void QuarnPropertySheet::GetSortedColors(SortedColors& out) const
{
    quarnpropertysheet_detail::SortedByName(m_Colors, out);
}
