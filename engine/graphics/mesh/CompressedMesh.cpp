#include "engine/graphics/mesh/CompressedMesh.h"

#include <cmath>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/VertexDataConversion.h"
#include "engine/object/serialize/TransferFunctions.h"

MeshCompressionSettings GetMeshCompressionSettings(int level)
{
    switch (level)
    {
    case 2: return MeshCompressionSettings{16, 8, 10, 6};
    case 3: return MeshCompressionSettings{10, 6, 8, 4};
    default: return MeshCompressionSettings{20, 10, 16, 8};
    }
}

bool CompressedMesh::IsValid() const
{
    const uint32_t n = m_Vertices.m_NumItems;
    if (n % 3 != 0)
        return false;
    const uint64_t V = n / 3;
    if (!m_Normals.IsEmpty() && (m_Normals.m_NumItems != 2 * V || m_NormalSigns.m_NumItems != V))
        return false;
    if (!m_Tangents.IsEmpty() && (m_Tangents.m_NumItems != 2 * V || m_TangentSigns.m_NumItems != 2 * V))
        return false;
    if (!m_FloatColors.IsEmpty() && m_FloatColors.m_NumItems != 4 * V)
        return false;
    return true;
}

bool CompressedMesh::IsEmpty() const
{
    return m_Vertices.IsEmpty() && m_UV.IsEmpty() && m_Normals.IsEmpty() && m_Tangents.IsEmpty() &&
           m_Weights.IsEmpty() && m_FloatColors.IsEmpty() && m_BoneIndices.IsEmpty() && m_Triangles.IsEmpty() &&
           m_UVInfo == 0;
}

namespace compressedmesh_detail
{
struct UVSet
{
    bool present;
    int dimension;
};

void GetUVSets(const CompressedMesh& m, uint32_t V, UVSet sets[4])
{
    for (int k = 0; k < 4; ++k)
        sets[k] = UVSet{false, 2};
    if (m.m_UVInfo != 0)
    {
        for (int k = 0; k < 4; ++k)
        {
            const uint32_t bits = (m.m_UVInfo >> (4 * k)) & 0xFu;
            sets[k] = UVSet{(bits & 4u) != 0, int(bits & 3u) + 1};
        }
        return;
    }
    if (!m.m_UV.IsEmpty())
        sets[0].present = true;
    if (V != 0 && uint64_t(m.m_UV.m_NumItems) == 4ull * V)
        sets[1].present = true;
}

// Walks the weight stream as decoding does: false when it describes more than V vertices or
// needs more bone indices than are stored.
bool CheckWeightStream(const dynamic_array<uint32_t>& weights, uint32_t boneIndexCount, uint32_t V)
{
    uint32_t vertex = 0, slot = 0, total = 0, bones = 0;
    for (uint32_t w : weights)
    {
        if (vertex >= V || bones >= boneIndexCount)
            return false;
        ++bones;
        total += w;
        ++slot;
        if (total >= 31)
        {
            ++vertex;
            slot = total = 0;
        }
        else if (slot == 3)
        {
            if (bones >= boneIndexCount)
                return false;
            ++bones;
            ++vertex;
            slot = total = 0;
        }
    }
    return true;
}
} // namespace compressedmesh_detail

bool CompressedMesh::CheckDataLengths(uint32_t V) const
{
    namespace d = compressedmesh_detail;
    const PackedBitVector* all[] = {&m_Vertices, &m_UV, &m_Normals, &m_Tangents, &m_Weights, &m_NormalSigns,
                                    &m_TangentSigns, &m_FloatColors, &m_BoneIndices, &m_Triangles};
    for (const PackedBitVector* v : all)
        if (!v->HoldsValues(0, v->m_NumItems))
            return false;
    d::UVSet sets[4];
    d::GetUVSets(*this, V, sets);
    uint64_t needed = 0;
    for (const d::UVSet& s : sets)
        if (s.present)
            needed += uint64_t(V) * s.dimension;
    if (needed > m_UV.m_NumItems)
        return false;
    if (!m_Weights.IsEmpty())
    {
        dynamic_array<uint32_t> weights(kMemTempAlloc);
        weights.resize_uninitialized(m_Weights.m_NumItems);
        m_Weights.UnpackInts(weights.data());
        if (!d::CheckWeightStream(weights, m_BoneIndices.m_NumItems, V))
            return false;
    }
    return true;
}

bool CompressedMesh::Decompress(Mesh& mesh) const
{
    namespace d = compressedmesh_detail;
    const uint32_t V = m_Vertices.m_NumItems / 3;
    if (!IsValid() || !CheckDataLengths(V))
    {
        WriteLogEntry("Corrupt compressed mesh", 0, __FILE__, __LINE__, kLogModeError, 0);
        return false;
    }
    // Streams of bit size 0 hold no bytes whatever count they state: the counts are bounded as
    // the raw form's are.
    if (V > kMaxReadVertexCount || m_Triangles.m_NumItems > kMaxReadIndexCount)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Compressed mesh of %u vertices and %u indices has more than the %u vertices and %u "
                            "indices a mesh may hold; it is not decompressed",
                            V, m_Triangles.m_NumItems, kMaxReadVertexCount, kMaxReadIndexCount);
        return false;
    }
    mesh.UnshareMeshData();
    SharedMeshData& shared = mesh.GetSharedData();
    shared.indexBuffer.resize_uninitialized(size_t(m_Triangles.m_NumItems) * 2);
    m_Triangles.UnpackInts(reinterpret_cast<uint16_t*>(shared.indexBuffer.data()));

    d::UVSet sets[4];
    d::GetUVSets(*this, V, sets);
    ChannelFormatAndDimension formats[8];
    for (int c = 0; c < 8; ++c)
        formats[c] = kDefaultChannelFormats[c];
    uint32_t channels = 0;
    if (!m_Vertices.IsEmpty())
        channels |= 1u << kShaderChannelVertex;
    if (!m_Normals.IsEmpty())
        channels |= 1u << kShaderChannelNormal;
    for (int k = 0; k < 4; ++k)
        if (sets[k].present)
        {
            channels |= 1u << (kShaderChannelTexCoord0 + k);
            formats[kShaderChannelTexCoord0 + k] = ChannelFormatAndDimension{kChannelFormatFloat, uint8_t(sets[k].dimension)};
        }
    if (!m_Tangents.IsEmpty())
        channels |= 1u << kShaderChannelTangent;
    const bool floatColors = !m_FloatColors.IsEmpty() &&
                             (m_FloatColors.m_Start < 0.0f || m_FloatColors.m_Start + m_FloatColors.m_Range > 1.0f);
    if (!m_FloatColors.IsEmpty())
    {
        channels |= 1u << kShaderChannelColor;
        if (floatColors)
            formats[kShaderChannelColor] = ChannelFormatAndDimension{kChannelFormatFloat, 4};
    }
    uint32_t layout[4];
    mesh.GetStreamsLayout(layout);
    mesh.ResizeVertices(V, channels, channels, formats, layout);
    mesh.SetMeshFlags(uint8_t(mesh.GetMeshFlags() & ~kMeshColorsInDeviceOrder));

    StrideIterator pos = mesh.GetChannelBegin(kShaderChannelVertex, kChannelFormatFloat, 3);
    if (!pos.IsNull())
        m_Vertices.UnpackFloats(reinterpret_cast<float*>(pos.pointer), 3, int(pos.stride), 0, -1);
    uint64_t uvStart = 0;
    for (int k = 0; k < 4; ++k)
    {
        if (!sets[k].present)
            continue;
        StrideIterator uv = mesh.GetChannelBegin(kShaderChannelTexCoord0 + k, kChannelFormatFloat, sets[k].dimension);
        if (!uv.IsNull() && V != 0)
            m_UV.UnpackFloats(reinterpret_cast<float*>(uv.pointer), sets[k].dimension, int(uv.stride), int(uvStart), int(V));
        uvStart += uint64_t(V) * sets[k].dimension;
    }
    if (V != 0)
    {
        StrideIterator nrm = mesh.GetChannelBegin(kShaderChannelNormal, kChannelFormatFloat, 3);
        if (!nrm.IsNull())
        {
            dynamic_array<float> xy(kMemTempAlloc);
            dynamic_array<uint32_t> signs(kMemTempAlloc);
            xy.resize_uninitialized(size_t(V) * 2);
            signs.resize_uninitialized(V);
            m_Normals.UnpackFloats(xy.data(), 2, 8, 0, -1);
            m_NormalSigns.UnpackInts(signs.data());
            for (uint32_t v = 0; v < V; ++v)
            {
                Vector3f n(xy[2 * v], xy[2 * v + 1], 0.0f);
                const float zz = 1.0f - n.x * n.x - n.y * n.y;
                if (zz >= 0.0f)
                    n.z = std::sqrt(zz);
                else
                {
                    const float length = Magnitude(n);
                    n = length > 0.0f ? n / length : n;
                }
                if (signs[v] == 0)
                    n.z = -n.z;
                std::memcpy(nrm.pointer + size_t(nrm.stride) * v, &n, sizeof(n));
            }
        }
        StrideIterator tan = mesh.GetChannelBegin(kShaderChannelTangent, kChannelFormatFloat, 4);
        if (!tan.IsNull())
        {
            dynamic_array<float> xy(kMemTempAlloc);
            dynamic_array<uint32_t> signs(kMemTempAlloc);
            xy.resize_uninitialized(size_t(V) * 2);
            signs.resize_uninitialized(size_t(V) * 2);
            m_Tangents.UnpackFloats(xy.data(), 2, 8, 0, -1);
            m_TangentSigns.UnpackInts(signs.data());
            for (uint32_t v = 0; v < V; ++v)
            {
                Vector3f t(xy[2 * v], xy[2 * v + 1], 0.0f);
                const float zz = 1.0f - t.x * t.x - t.y * t.y;
                if (zz >= 0.0f)
                    t.z = std::sqrt(zz);
                else
                {
                    const float length = Magnitude(t);
                    t = length > 0.0f ? t / length : t;
                }
                if (signs[2 * v] == 0)
                    t.z = -t.z;
                const Vector4f out(t.x, t.y, t.z, signs[2 * v + 1] != 0 ? 1.0f : -1.0f);
                std::memcpy(tan.pointer + size_t(tan.stride) * v, &out, sizeof(out));
            }
        }
        if (!m_FloatColors.IsEmpty())
        {
            dynamic_array<ColorRGBAf> colors(kMemTempAlloc);
            colors.resize_uninitialized(V);
            m_FloatColors.UnpackFloats(reinterpret_cast<float*>(colors.data()), 4, 16, 0, -1);
            if (floatColors)
            {
                StrideIterator c = mesh.GetChannelBegin(kShaderChannelColor, kChannelFormatFloat, 4);
                for (uint32_t v = 0; v < V && !c.IsNull(); ++v)
                    std::memcpy(c.pointer + size_t(c.stride) * v, &colors[v], 16);
            }
            else
            {
                StrideIterator c = mesh.GetChannelBegin(kShaderChannelColor, kChannelFormatColor, 4);
                for (uint32_t v = 0; v < V && !c.IsNull(); ++v)
                {
                    ColorRGBAf f = colors[v];
                    auto clamp01 = [](float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); };
                    f = ColorRGBAf(clamp01(f.r), clamp01(f.g), clamp01(f.b), clamp01(f.a));
                    const ColorRGBA32 b(f);
                    std::memcpy(c.pointer + size_t(c.stride) * v, &b, 4);
                }
                mesh.SwizzleColorsIfNeeded(true);
            }
        }
    }
    if (!m_Weights.IsEmpty())
    {
        dynamic_array<uint32_t> weights(kMemTempAlloc), bones(kMemTempAlloc);
        weights.resize_uninitialized(m_Weights.m_NumItems);
        bones.resize_uninitialized(m_BoneIndices.m_NumItems);
        m_Weights.UnpackInts(weights.data());
        m_BoneIndices.UnpackInts(bones.data());
        BoneWeights4 zero;
        std::memset(&zero, 0, sizeof(zero));
        shared.skin.resize_initialized(V, zero);
        for (BoneWeights4& w : shared.skin)
            w = zero;
        uint32_t vertex = 0, slot = 0, total = 0, bone = 0;
        for (uint32_t value : weights)
        {
            BoneWeights4& w = shared.skin[vertex];
            w.weight[slot] = float(value) / 31.0f;
            w.boneIndex[slot] = int32_t(bones[bone++]);
            total += value;
            ++slot;
            if (total >= 31)
            {
                ++vertex;
                slot = total = 0;
            }
            else if (slot == 3)
            {
                w.weight[3] = float(31 - total) / 31.0f;
                w.boneIndex[3] = int32_t(bones[bone++]);
                ++vertex;
                slot = total = 0;
            }
        }
    }
    return true;
}

void CompressedMesh::Compress(Mesh& mesh, const MeshCompressionSettings& settings)
{
    const SharedMeshData& shared = mesh.GetSharedData();
    const VertexData& vd = shared.vertexData;
    const uint32_t V = vd.GetVertexCount();
    const bool hasData = vd.GetDataPtr() != nullptr && V != 0;

    // One channel converted to float with the given dimension.
    auto extract = [&](int channel, int dimension, dynamic_array<float>& out)
    {
        out.resize_initialized(size_t(V) * dimension, 0.0f);
        VertexData view;
        view.InitWithSingleChannel(out.data(), V, ShaderChannel(channel),
                                   ChannelFormatAndDimension{kChannelFormatFloat, uint8_t(dimension)});
        ConvertVertexData(V, 1u << channel, vd, view);
    };

    dynamic_array<float> values(kMemTempAlloc);
    if (hasData && vd.HasChannel(kShaderChannelVertex))
    {
        extract(kShaderChannelVertex, 3, values);
        m_Vertices.PackFloats(values.data(), 3, 12, int(V), settings.positionBits, false);
    }
    else
        m_Vertices.Clear();
    m_Triangles.PackInts(shared.GetIndices(), int(shared.GetIndexCount()));

    m_UVInfo = 0;
    dynamic_array<float> uvs(kMemTempAlloc);
    for (int k = 0; k < 4 && hasData; ++k)
    {
        const int channel = kShaderChannelTexCoord0 + k;
        if (!vd.HasChannel(channel))
            continue;
        const int dimension = vd.GetChannel(channel).dimension;
        m_UVInfo |= uint32_t((dimension - 1) | 4) << (4 * k);
        extract(channel, dimension, values);
        uvs.insert(uvs.end(), values.begin(), values.end());
    }
    if (!uvs.empty())
        m_UV.PackFloats(uvs.data(), 1, 4, int(uvs.size()), settings.uvBits, true);
    else
        m_UV.Clear();

    m_Normals.Clear();
    m_NormalSigns.Clear();
    if (hasData && vd.HasChannel(kShaderChannelNormal))
    {
        extract(kShaderChannelNormal, 3, values);
        dynamic_array<float> xy(kMemTempAlloc);
        dynamic_array<uint32_t> signs(kMemTempAlloc);
        for (uint32_t v = 0; v < V; ++v)
        {
            xy.push_back(values[3 * v]);
            xy.push_back(values[3 * v + 1]);
            signs.push_back(values[3 * v + 2] > 0.0f ? 1u : 0u);
        }
        m_Normals.PackFloats(xy.data(), 2, 8, int(V), settings.normalBits, false);
        m_NormalSigns.PackInts(signs.data(), int(signs.size()));
    }
    m_Tangents.Clear();
    m_TangentSigns.Clear();
    if (hasData && vd.HasChannel(kShaderChannelTangent))
    {
        extract(kShaderChannelTangent, 4, values);
        dynamic_array<float> xy(kMemTempAlloc);
        dynamic_array<uint32_t> signs(kMemTempAlloc);
        for (uint32_t v = 0; v < V; ++v)
        {
            xy.push_back(values[4 * v]);
            xy.push_back(values[4 * v + 1]);
            signs.push_back(values[4 * v + 2] > 0.0f ? 1u : 0u);
            signs.push_back(values[4 * v + 3] > 0.0f ? 1u : 0u);
        }
        m_Tangents.PackFloats(xy.data(), 2, 8, int(V), settings.normalBits, false);
        m_TangentSigns.PackInts(signs.data(), int(signs.size()));
    }
    m_FloatColors.Clear();
    if (hasData && vd.HasChannel(kShaderChannelColor))
    {
        dynamic_array<ColorRGBAf> colors(kMemTempAlloc);
        colors.resize_uninitialized(V);
        mesh.ExtractColorArrayFloat(colors.data());
        m_FloatColors.PackFloats(reinterpret_cast<const float*>(colors.data()), 4, 16, int(V), settings.colorBits, false);
    }

    m_Weights.Clear();
    m_BoneIndices.Clear();
    if (!shared.skin.empty())
    {
        dynamic_array<uint32_t> weights(kMemTempAlloc), bones(kMemTempAlloc);
        for (const BoneWeights4& w : shared.skin)
        {
            int h = 0;
            for (int k = 0; k < 4; ++k)
                if (w.weight[k] != 0.0f)
                    h = k;
            uint32_t total = 0;
            int written = 0;
            for (int slot = 0; slot < 3 && slot <= h && total <= 30; ++slot)
            {
                const float scaled = std::floor(w.weight[slot] * 31.0f);
                const uint32_t value = scaled >= 0.0f ? (scaled > 31.0f ? 31u : uint32_t(scaled)) : 0u;
                weights.push_back(value);
                bones.push_back(uint32_t(w.boneIndex[slot]));
                total += value;
                ++written;
            }
            if (h == 3 && total <= 30 && written == 3)
                bones.push_back(uint32_t(w.boneIndex[3]));
            else if (h <= 2 && total <= 30 && written > 0)
                weights.back() += 31 - total;
        }
        m_Weights.PackInts(weights.data(), int(weights.size()));
        m_BoneIndices.PackInts(bones.data(), int(bones.size()));
    }
}

template <typename TransferFunction> void CompressedMesh::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Vertices);
    TRANSFER(m_UV);
    TRANSFER(m_Normals);
    TRANSFER(m_Tangents);
    TRANSFER(m_Weights);
    TRANSFER(m_NormalSigns);
    TRANSFER(m_TangentSigns);
    TRANSFER(m_FloatColors);
    TRANSFER(m_BoneIndices);
    TRANSFER(m_Triangles);
    TRANSFER(m_UVInfo);
}
INSTANTIATE_TEMPLATE_TRANSFER(CompressedMesh)
