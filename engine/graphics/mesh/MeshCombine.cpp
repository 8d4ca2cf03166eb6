// Mesh combining. The vertex half writes straight into the target's channels with one loop per
// channel and instance; sources stored in other formats are converted into a scratch array
// first. Indices stay 16-bit, so a combine of more than 65535 vertices is refused before the
// target is touched (its indices would otherwise wrap and draw wrong triangles).
#include "engine/graphics/mesh/MeshCombine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/PositionBoxLanes.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/mesh/VertexDataConversion.h"

namespace meshcombine_detail
{
const float kScaleTolerance = 0.00001f;

// Indices raised by `offset` into `out` (back to front when reversed), with the lowest and the
// highest source index. Straight loops without a per-index direction test, so that they
// vectorise.
template <typename T>
void OffsetIndices(const T* in, size_t n, uint32_t offset, bool reversed, uint16_t* out, uint32_t& lowest,
                   uint32_t& highest)
{
    uint32_t lo = 0xFFFFFFFFu, hi = 0;
    size_t t = 0;
    if constexpr (sizeof(T) == 2)
    {
        // Eight 16-bit indices at a time (the common forward case of triangle lists). The range
        // is kept in signed lanes offset by 0x8000: signed 16-bit minimum and maximum are single
        // instructions where unsigned ones are not.
        typedef uint16_t Lanes __attribute__((vector_size(16)));
        typedef int16_t SignedLanes __attribute__((vector_size(16)));
        if (!reversed && n >= 8)
        {
            const uint16_t add = uint16_t(offset);
            Lanes raise;
            SignedLanes vlo, vhi, flip;
            for (int k = 0; k < 8; ++k)
            {
                vlo[k] = 32767;
                vhi[k] = -32768;
                flip[k] = -32768;
                raise[k] = add;
            }
            for (; t + 8 <= n; t += 8)
            {
                Lanes v;
                std::memcpy(&v, in + t, sizeof v);
                const SignedLanes s = (SignedLanes)v ^ flip;
                vlo = s < vlo ? s : vlo;
                vhi = s > vhi ? s : vhi;
                const Lanes raised = v + raise;
                std::memcpy(out + t, &raised, sizeof raised);
            }
            for (int k = 0; k < 8; ++k)
            {
                lo = std::min<uint32_t>(lo, uint32_t(uint16_t(vlo[k] ^ int16_t(-32768))));
                hi = std::max<uint32_t>(hi, uint32_t(uint16_t(vhi[k] ^ int16_t(-32768))));
            }
        }
    }
    if (!reversed)
        for (; t < n; ++t)
        {
            const uint32_t index = uint32_t(in[t]);
            lo = index < lo ? index : lo;
            hi = index > hi ? index : hi;
            out[t] = uint16_t(index + offset);
        }
    else
        for (size_t t = 0; t < n; ++t)
        {
            const uint32_t index = uint32_t(in[t]);
            lo = index < lo ? index : lo;
            hi = index > hi ? index : hi;
            out[n - 1 - t] = uint16_t(index + offset);
        }
    lowest = lo;
    highest = hi;
}

enum ScaleClass
{
    kNoScale,
    kUniformScale,
    kNonUniformScale,
};

ScaleClass ClassifyScale(const Matrix4x4f& m)
{
    const float l0 = SqrMagnitude(m.GetAxisX());
    const float l1 = SqrMagnitude(m.GetAxisY());
    const float l2 = SqrMagnitude(m.GetAxisZ());
    const float lo = 1.0f - kScaleTolerance, hi = 1.0f + kScaleTolerance;
    if (l0 >= lo && l0 <= hi && l1 >= lo && l1 <= hi && l2 >= lo && l2 <= hi)
        return kNoScale;
    const float shortest = std::min(l0, std::min(l1, l2));
    const float longest = std::max(l0, std::max(l1, l2));
    if (shortest != 0.0f && std::sqrt(longest) / std::sqrt(shortest) < 1.0f + kScaleTolerance)
        return kUniformScale;
    return kNonUniformScale;
}

// The 3x3 part as rows r = (m(r,0), m(r,1), m(r,2)).
struct Matrix3
{
    float m[3][3];
    Vector3f Apply(const Vector3f& v) const
    {
        return Vector3f(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                        m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
    }
};

Matrix3 Upper3x3(const Matrix4x4f& source, float scale)
{
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = source.Get(r, c) * scale;
    return out;
}

Matrix3 InverseTranspose3x3(const Matrix4x4f& source)
{
    Matrix4x4f inverse;
    if (!source.Invert3x3(inverse))
        inverse.SetZero();
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = inverse.Get(c, r);
    return out;
}

float Determinant3x3(const Matrix4x4f& m)
{
    return m.Get(0, 0) * (m.Get(1, 1) * m.Get(2, 2) - m.Get(1, 2) * m.Get(2, 1)) -
           m.Get(0, 1) * (m.Get(1, 0) * m.Get(2, 2) - m.Get(1, 2) * m.Get(2, 0)) +
           m.Get(0, 2) * (m.Get(1, 0) * m.Get(2, 1) - m.Get(1, 1) * m.Get(2, 0));
}

Vector3f NormalizeSafe(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > kScaleTolerance ? v / length : Vector3f(0.0f, 0.0f, 0.0f);
}

bool IsIdentityScaleOffset(const Vector4f& v)
{
    return v.x == 1.0f && v.y == 1.0f && v.z == 0.0f && v.w == 0.0f;
}

bool HasChannel(const Mesh* mesh, int channel)
{
    return mesh != nullptr && mesh->GetSharedData().vertexData.HasChannel(channel);
}

const Mesh& SourceFor(const MeshCombineInstance& instance, int channel)
{
    return HasChannel(instance.additionalStreams, channel) ? *instance.additionalStreams : *instance.mesh;
}

int ChannelDimension(const Mesh& mesh, int channel)
{
    const VertexData& vd = mesh.GetSharedData().vertexData;
    return vd.HasChannel(channel) ? vd.GetChannel(channel).dimension : 0;
}

// A channel read as floats of its own dimension: straight from the vertex block when stored as
// floats, else through a converted copy in `scratch`.
struct FloatChannel
{
    const uint8_t* data = nullptr;
    uint32_t stride = 0;
    int dimension = 0;

    const float* At(uint32_t v) const { return reinterpret_cast<const float*>(data + size_t(stride) * v); }
};

FloatChannel ReadFloats(const Mesh& mesh, int channel, dynamic_array<float>& scratch)
{
    FloatChannel out;
    const VertexData& vd = mesh.GetSharedData().vertexData;
    if (!vd.HasChannel(channel) || vd.GetDataPtr() == nullptr)
        return out;
    const ChannelInfo& info = vd.GetChannel(channel);
    out.dimension = info.dimension;
    if (out.dimension == 0)
        return out;
    if (info.format == kChannelFormatFloat)
    {
        out.data = vd.GetDataPtr() + vd.GetChannelOffset(channel);
        out.stride = vd.GetChannelStride(channel);
        return out;
    }
    const uint32_t count = vd.GetVertexCount();
    scratch.resize_uninitialized(size_t(count) * out.dimension);
    VertexData view;
    view.InitWithSingleChannel(scratch.data(), count, ShaderChannel(channel),
                               ChannelFormatAndDimension{kChannelFormatFloat, uint8_t(out.dimension)});
    ConvertVertexData(count, 1u << channel, vd, view);
    out.data = reinterpret_cast<const uint8_t*>(scratch.data());
    out.stride = uint32_t(sizeof(float)) * out.dimension;
    return out;
}

// The box of `count` stored positions from `first` (read back while they are in the cache, so
// that the box is of exactly the floats the target holds). Two boxes, one vector register each,
// take the vertices in turns so that their min/max chains overlap.
typedef mesh_detail::BoundsLanes BoxLanes;
MinMaxAABB RangeBounds(const StrideIterator& positions, uint32_t first, uint32_t count)
{
    MinMaxAABB box;
    if (positions.IsNull() || count == 0)
        return box;
    const float inf = std::numeric_limits<float>::infinity();
    BoxLanes lo0 = {inf, inf, inf, inf}, lo1 = lo0;
    BoxLanes hi0 = {-inf, -inf, -inf, -inf}, hi1 = hi0;
    const uint8_t* p = positions.At(first);
    const size_t stride = positions.stride;
    uint32_t v = 0;
    for (; v + 1 < count; v += 2, p += 2 * stride)
    {
        const BoxLanes a = mesh_detail::LoadPositionLanes(p), b = mesh_detail::LoadPositionLanes(p + stride);
        lo0 = a < lo0 ? a : lo0;
        hi0 = a > hi0 ? a : hi0;
        lo1 = b < lo1 ? b : lo1;
        hi1 = b > hi1 ? b : hi1;
    }
    if (v < count)
    {
        const BoxLanes a = mesh_detail::LoadPositionLanes(p);
        lo0 = a < lo0 ? a : lo0;
        hi0 = a > hi0 ? a : hi0;
    }
    lo0 = lo1 < lo0 ? lo1 : lo0;
    hi0 = hi1 > hi0 ? hi1 : hi0;
    box.min = Vector3f(lo0[0], lo0[1], lo0[2]);
    box.max = Vector3f(hi0[0], hi0[1], hi0[2]);
    return box;
}

// The box of the positions written, when `box` is given, is taken from the floats as they are
// stored (false: nothing was written and the caller reads the target instead).
bool WritePositions(const MeshCombineInstance& e, bool useMatrices, StrideIterator dst, uint32_t offset, uint32_t count,
                    dynamic_array<float>& scratch, MinMaxAABB* box)
{
    const FloatChannel src = ReadFloats(SourceFor(e, kShaderChannelVertex), kShaderChannelVertex, scratch);
    if (src.data == nullptr || src.dimension < 3)
        return false;
    const float inf = std::numeric_limits<float>::infinity();
    BoxLanes lo = {inf, inf, inf, inf}, hi = {-inf, -inf, -inf, -inf};
    if (!useMatrices)
    {
        for (uint32_t v = 0; v < count; ++v)
            std::memcpy(dst.At(offset + v), src.At(v), sizeof(Vector3f));
        if (box != nullptr)
            *box = RangeBounds(dst, offset, count);
        return true;
    }
    const float* m = &e.transform.m_Data[0];
    for (uint32_t v = 0; v < count; ++v)
    {
        const float* p = src.At(v);
        const float out[3] = {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12],
                              m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
                              m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
        std::memcpy(dst.At(offset + v), out, sizeof(out));
        if (box != nullptr)
        {
            const BoxLanes q = {out[0], out[1], out[2], 0.0f};
            lo = q < lo ? q : lo;
            hi = q > hi ? q : hi;
        }
    }
    if (box != nullptr)
    {
        box->min = Vector3f(lo[0], lo[1], lo[2]);
        box->max = Vector3f(hi[0], hi[1], hi[2]);
    }
    return true;
}

void WriteNormals(const MeshCombineInstance& e, bool useMatrices, StrideIterator dst, uint32_t offset, uint32_t count,
                  dynamic_array<float>& scratch)
{
    const FloatChannel src = ReadFloats(SourceFor(e, kShaderChannelNormal), kShaderChannelNormal, scratch);
    if (src.data == nullptr || src.dimension < 3)
    {
        for (uint32_t v = 0; v < count; ++v)
            dst.StoreVector3(offset + v, Vector3f(0.0f, 1.0f, 0.0f));
        return;
    }
    if (!useMatrices)
    {
        for (uint32_t v = 0; v < count; ++v)
            std::memcpy(dst.At(offset + v), src.At(v), sizeof(Vector3f));
        return;
    }
    const ScaleClass scale = ClassifyScale(e.transform);
    if (scale == kNonUniformScale)
    {
        const Matrix3 m = InverseTranspose3x3(e.transform);
        for (uint32_t v = 0; v < count; ++v)
        {
            const float* n = src.At(v);
            dst.StoreVector3(offset + v, NormalizeSafe(m.Apply(Vector3f(n[0], n[1], n[2]))));
        }
        return;
    }
    const float firstColumn = Magnitude(e.transform.GetAxisX());
    const Matrix3 m = Upper3x3(e.transform, scale == kUniformScale ? 1.0f / firstColumn : 1.0f);
    for (uint32_t v = 0; v < count; ++v)
    {
        const float* n = src.At(v);
        const float out[3] = {m.m[0][0] * n[0] + m.m[0][1] * n[1] + m.m[0][2] * n[2],
                              m.m[1][0] * n[0] + m.m[1][1] * n[1] + m.m[1][2] * n[2],
                              m.m[2][0] * n[0] + m.m[2][1] * n[1] + m.m[2][2] * n[2]};
        std::memcpy(dst.At(offset + v), out, sizeof(out));
    }
}

void WriteTangents(const MeshCombineInstance& e, bool useMatrices, StrideIterator dst, uint32_t offset, uint32_t count,
                   dynamic_array<float>& scratch)
{
    const FloatChannel src = ReadFloats(SourceFor(e, kShaderChannelTangent), kShaderChannelTangent, scratch);
    if (src.data == nullptr || src.dimension < 4)
    {
        const float fill[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        for (uint32_t v = 0; v < count; ++v)
            std::memcpy(dst.At(offset + v), fill, sizeof(fill));
        return;
    }
    if (!useMatrices)
    {
        for (uint32_t v = 0; v < count; ++v)
            std::memcpy(dst.At(offset + v), src.At(v), sizeof(float) * 4);
        return;
    }
    const ScaleClass scale = ClassifyScale(e.transform);
    const float firstColumn = Magnitude(e.transform.GetAxisX());
    const Matrix3 m = Upper3x3(e.transform, scale == kUniformScale ? 1.0f / firstColumn : 1.0f);
    for (uint32_t v = 0; v < count; ++v)
    {
        const float* t = src.At(v);
        Vector3f xyz = m.Apply(Vector3f(t[0], t[1], t[2]));
        if (scale == kNonUniformScale)
            xyz = NormalizeSafe(xyz);
        const float out[4] = {xyz.x, xyz.y, xyz.z, t[3]};
        std::memcpy(dst.At(offset + v), out, sizeof(out));
    }
}

// Texture-coordinate set `set` (channel 3 + set) of dimension `dimension` in the target.
// One vertex's 1 to 4 floats: fixed-size copies the compiler writes inline (a copy of a
// variable size is a library call per vertex).
inline void CopyFloats(uint8_t* dst, const void* src, int dimension)
{
    switch (dimension)
    {
    case 1: std::memcpy(dst, src, 4); break;
    case 2: std::memcpy(dst, src, 8); break;
    case 3: std::memcpy(dst, src, 12); break;
    case 4: std::memcpy(dst, src, 16); break;
    default: break;
    }
}

void WriteTexCoords(const MeshCombineInstance& e, int set, int dimension, StrideIterator dst, uint32_t offset,
                    uint32_t count, dynamic_array<float>& scratch)
{
    // The set itself when the source has it, else the highest lower set it has.
    int sourceChannel = -1;
    const Mesh* source = nullptr;
    for (int k = set; k >= 0 && sourceChannel < 0; --k)
    {
        const int channel = kShaderChannelTexCoord0 + k;
        if (HasChannel(e.additionalStreams, channel) || HasChannel(e.mesh, channel))
        {
            sourceChannel = channel;
            source = &SourceFor(e, channel);
        }
    }
    float values[4];
    if (sourceChannel < 0)
    {
        std::memset(values, 0, sizeof(values));
        for (uint32_t v = 0; v < count; ++v)
            CopyFloats(dst.At(offset + v), values, dimension);
        return;
    }
    const FloatChannel src = ReadFloats(*source, sourceChannel, scratch);
    const int copied = std::min(src.dimension, dimension);
    const Vector4f scaleOffset =
        set == 1 ? e.lightmapScaleOffset : (set == 2 ? e.realtimeLightmapScaleOffset : Vector4f(1.0f, 1.0f, 0.0f, 0.0f));
    const bool apply = dimension >= 2 && !IsIdentityScaleOffset(scaleOffset);
    if (!apply && src.data != nullptr && copied == dimension)
    {
        for (uint32_t v = 0; v < count; ++v)
            CopyFloats(dst.At(offset + v), src.At(v), dimension);
        return;
    }
    for (uint32_t v = 0; v < count; ++v)
    {
        std::memset(values, 0, sizeof(values));
        if (src.data != nullptr)
            CopyFloats(reinterpret_cast<uint8_t*>(values), src.At(v), copied);
        if (apply)
        {
            values[0] = scaleOffset.z + scaleOffset.x * values[0];
            values[1] = scaleOffset.w + scaleOffset.y * values[1];
        }
        CopyFloats(dst.At(offset + v), values, dimension);
    }
}

void WriteColors(const MeshCombineInstance& e, StrideIterator dst, uint32_t offset, uint32_t count,
                 dynamic_array<ColorRGBA32>& scratch)
{
    if (!HasChannel(e.additionalStreams, kShaderChannelColor) && !HasChannel(e.mesh, kShaderChannelColor))
    {
        const uint8_t white[4] = {255, 255, 255, 255};
        for (uint32_t v = 0; v < count; ++v)
            std::memcpy(dst.At(offset + v), white, 4);
        return;
    }
    const Mesh& source = SourceFor(e, kShaderChannelColor);
    const VertexData& vd = source.GetSharedData().vertexData;
    const ChannelInfo& info = vd.GetChannel(kShaderChannelColor);
    if (info.format == kChannelFormatColor && info.dimension == 4 && vd.GetDataPtr() != nullptr)
    {
        // Stored as 8-bit colours: copied in stored order, as the colour extraction does.
        const uint8_t* in = vd.GetDataPtr() + vd.GetChannelOffset(kShaderChannelColor);
        const uint32_t stride = vd.GetChannelStride(kShaderChannelColor);
        for (uint32_t v = 0; v < count; ++v)
            std::memcpy(dst.At(offset + v), in + size_t(stride) * v, 4);
        return;
    }
    scratch.resize_uninitialized(count);
    source.ExtractColorArray(scratch.data());
    for (uint32_t v = 0; v < count; ++v)
        std::memcpy(dst.At(offset + v), &scratch[v], 4);
}

// The stored 16-bit indices of a triangle-list sub-mesh whose range lies inside the buffer; null
// for other topologies.
const uint16_t* TriangleListIndices(const Mesh& mesh, int subMesh)
{
    const SharedMeshData& data = mesh.GetSharedData();
    const SubMesh& sm = data.subMeshes[subMesh];
    if (sm.topology != kMeshTopologyTriangles || (sm.firstByte & 1u) != 0 ||
        uint64_t(sm.firstByte) + 2ull * sm.indexCount > data.indexBuffer.size())
        return nullptr;
    return reinterpret_cast<const uint16_t*>(data.indexBuffer.data() + sm.firstByte);
}

uint64_t TotalVertexCount(const MeshCombineInstance* instances, size_t count)
{
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i)
        total += instances[i].mesh->GetVertexCount();
    return total;
}
} // namespace meshcombine_detail

bool IsCombineInstanceUsable(const MeshCombineInstance& instance)
{
    const Mesh* mesh = instance.mesh;
    if (mesh == nullptr || mesh->GetSharedData().vertexData.GetDataPtr() == nullptr)
        return false;
    if (instance.subMeshIndex < 0 || instance.subMeshIndex >= mesh->GetSubMeshCount())
        return false;
    return instance.additionalStreams == nullptr ||
           instance.additionalStreams->GetVertexCount() == mesh->GetVertexCount();
}

void CombineMeshVerticesIntoMesh(const MeshCombineInstance* instances, size_t count, const char* name, Mesh& target,
                                 bool useMatrices, MinMaxAABB* outInstanceBounds)
{
    namespace d = meshcombine_detail;
    const uint32_t total = uint32_t(d::TotalVertexCount(instances, count));

    // The channel union, the texture-coordinate dimensions and whether bone data is produced.
    uint32_t channels = 1u << kShaderChannelVertex;
    int uvDimension[4] = {0, 0, 0, 0};
    bool boneData = false;
    size_t bindPoseCount = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const MeshCombineInstance& e = instances[i];
        channels |= e.mesh->GetAvailableChannels();
        if (e.additionalStreams != nullptr)
            channels |= e.additionalStreams->GetAvailableChannels();
        for (int k = 0; k < 4; ++k)
        {
            const int channel = kShaderChannelTexCoord0 + k;
            uvDimension[k] = std::max(uvDimension[k], d::ChannelDimension(d::SourceFor(e, channel), channel));
        }
        const bool hasUV0 = d::HasChannel(e.mesh, kShaderChannelTexCoord0) ||
                            d::HasChannel(e.additionalStreams, kShaderChannelTexCoord0);
        const int uv0Dimension = d::ChannelDimension(d::SourceFor(e, kShaderChannelTexCoord0), kShaderChannelTexCoord0);
        const int lightmapChannels[2] = {kShaderChannelTexCoord1, kShaderChannelTexCoord2};
        const Vector4f* scaleOffsets[2] = {&e.lightmapScaleOffset, &e.realtimeLightmapScaleOffset};
        for (int l = 0; l < 2; ++l)
        {
            const int channel = lightmapChannels[l];
            if (hasUV0 && !d::HasChannel(e.mesh, channel) && !d::HasChannel(e.additionalStreams, channel) &&
                !d::IsIdentityScaleOffset(*scaleOffsets[l]))
            {
                channels |= 1u << channel;
                uvDimension[channel - kShaderChannelTexCoord0] =
                    std::max(uvDimension[channel - kShaderChannelTexCoord0], uv0Dimension);
            }
        }
        const size_t poses = e.mesh->GetSharedData().bindPose.size();
        if (e.mesh->HasBoneWeights() && poses > 0)
            boneData = true;
        bindPoseCount += poses;
    }

    ChannelFormatAndDimension formats[8];
    std::memcpy(formats, kDefaultChannelFormats, sizeof(formats));
    for (int k = 0; k < 4; ++k)
    {
        const int channel = kShaderChannelTexCoord0 + k;
        int dimension = std::max(uvDimension[k], k > 0 ? int(formats[channel - 1].dimension) : 0);
        if (dimension == 0)
            dimension = kDefaultChannelFormats[channel].dimension;
        formats[channel] = ChannelFormatAndDimension{kChannelFormatFloat, uint8_t(dimension)};
    }

    // The name may be the target's own: copied before the target changes.
    const core::string newName(name != nullptr ? name : "");
    target.Clear(true);
    SharedMeshData& data = target.GetSharedData();
    if (boneData)
    {
        BoneWeights4 zero;
        std::memset(&zero, 0, sizeof(zero));
        data.skin.resize_initialized(total, zero);
        data.bindPose.resize_initialized(bindPoseCount, Matrix4x4f());
        target.GetBoneNameHashesForWrite().resize_initialized(bindPoseCount, 0u);
    }
    uint32_t layout[4];
    target.GetStreamsLayout(layout);
    target.ResizeVertices(total, channels, channels, formats, layout);
    target.SetName(newName.c_str());
    target.SetMeshFlags(uint8_t(target.GetMeshFlags() & ~kMeshColorsInDeviceOrder));

    const StrideIterator positions = target.GetChannelBegin(kShaderChannelVertex, kChannelFormatFloat, 3);
    const StrideIterator normals = target.GetChannelBegin(kShaderChannelNormal, kChannelFormatFloat, 3);
    const StrideIterator tangents = target.GetChannelBegin(kShaderChannelTangent, kChannelFormatFloat, 4);
    const StrideIterator colors = target.GetChannelBegin(kShaderChannelColor, kChannelFormatColor, 4);
    StrideIterator uvs[4];
    for (int k = 0; k < 4; ++k)
        uvs[k] = target.GetChannelBegin(kShaderChannelTexCoord0 + k, kChannelFormatFloat, 1);

    dynamic_array<float> scratch(kMemTempAlloc);
    dynamic_array<ColorRGBA32> colorScratch(kMemTempAlloc);
    uint32_t offset = 0;
    size_t poseOffset = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const MeshCombineInstance& e = instances[i];
        const uint32_t n = e.mesh->GetVertexCount();
        MinMaxAABB* box = outInstanceBounds != nullptr ? &outInstanceBounds[i] : nullptr;
        if ((positions.IsNull() || !d::WritePositions(e, useMatrices, positions, offset, n, scratch, box)) &&
            box != nullptr)
            *box = d::RangeBounds(positions, offset, n);
        if (!normals.IsNull())
            d::WriteNormals(e, useMatrices, normals, offset, n, scratch);
        if (!tangents.IsNull())
            d::WriteTangents(e, useMatrices, tangents, offset, n, scratch);
        for (int k = 0; k < 4; ++k)
            if (!uvs[k].IsNull())
                d::WriteTexCoords(e, k, formats[kShaderChannelTexCoord0 + k].dimension, uvs[k], offset, n, scratch);
        if (!colors.IsNull())
            d::WriteColors(e, colors, offset, n, colorScratch);
        if (boneData)
        {
            const SharedMeshData& source = e.mesh->GetSharedData();
            if (!source.skin.empty())
            {
                const uint32_t copied = std::min(n, uint32_t(source.skin.size()));
                for (uint32_t v = 0; v < copied; ++v)
                {
                    BoneWeights4 w = source.skin[v];
                    for (int b = 0; b < 4; ++b)
                        w.boneIndex[b] += int32_t(poseOffset);
                    data.skin[offset + v] = w;
                }
            }
            const size_t poses = source.bindPose.size();
            for (size_t p = 0; p < poses; ++p)
                data.bindPose[poseOffset + p] = source.bindPose[p];
            const dynamic_array<uint32_t>& hashes = e.mesh->GetBoneNameHashes();
            if (hashes.size() == poses)
            {
                dynamic_array<uint32_t>& out = target.GetBoneNameHashesForWrite();
                for (size_t p = 0; p < poses; ++p)
                    out[poseOffset + p] = hashes[p];
            }
            poseOffset += poses;
        }
        offset += n;
    }
    if (!colors.IsNull())
        target.SwizzleColorsIfNeeded(true);
    if (boneData && count > 0)
        target.SetRootBoneNameHash(instances[0].mesh->GetRootBoneNameHash());
    target.SetChannelsDirty(channels, true);
}

void CombineMeshIndicesIntoMesh(const MeshCombineInstance* instances, size_t count, Mesh& target,
                                bool mergeSubMeshes, bool useVertexOffsets, bool subMeshBounds,
                                const MinMaxAABB* instanceBounds)
{
    namespace d = meshcombine_detail;
    dynamic_array<uint16_t> scratch(kMemTempAlloc);
    dynamic_array<int32_t> triangles(kMemTempAlloc);
    // Each instance's list first, so that an index that 16 bits cannot hold refuses the whole
    // operation before the target changes.
    dynamic_array<uint32_t> ends(kMemTempAlloc);
    ends.reserve(count);
    // Each instance's vertex range in the target (known from the copy: no second scan).
    dynamic_array<SubMeshIndexFacts> ranges(kMemTempAlloc);
    ranges.reserve(count);
    uint32_t mergedLow = 0xFFFFFFFFu, mergedHigh = 0;
    // The caller's boxes, as the sub-meshes store them (one per instance, or the merged union).
    dynamic_array<AABB> boxes(kMemTempAlloc);
    if (instanceBounds != nullptr && !mergeSubMeshes)
        boxes.reserve(count);
    MinMaxAABB mergedBox;
    int64_t runningOffset = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const MeshCombineInstance& e = instances[i];
        const int64_t indexOffset = useVertexOffsets ? int64_t(e.vertexOffset) : runningOffset;
        runningOffset += e.mesh->GetVertexCount();
        // Triangle lists are read in place; other topologies go through the triangle extraction.
        const uint16_t* source16 = d::TriangleListIndices(*e.mesh, e.subMeshIndex);
        size_t n = 0;
        if (source16 != nullptr)
            n = e.mesh->GetSharedData().subMeshes[e.subMeshIndex].indexCount;
        else
        {
            triangles.clear();
            e.mesh->GetTriangles(triangles, e.subMeshIndex);
            n = triangles.size();
        }
        const size_t start = scratch.size();
        scratch.resize_uninitialized(start + n);
        uint16_t* out = scratch.data() + start;
        const bool mirrored = d::Determinant3x3(e.transform) < 0.0f;
        // Written first, checked after: every index must land in 0..65535 (the scratch array is
        // ours, so a refusal still leaves the target unchanged).
        const uint32_t offset16 = uint32_t(indexOffset);
        uint32_t lowest = 0xFFFFFFFFu, highest = 0;
        if (source16 != nullptr)
            d::OffsetIndices(source16, n, offset16, mirrored, out, lowest, highest);
        else
            d::OffsetIndices(triangles.data(), n, offset16, mirrored, out, lowest, highest);
        if (n != 0 && (int64_t(lowest) + indexOffset < 0 || int64_t(highest) + indexOffset > int64_t(kMaxCombinedVertices)))
        {
            const long long bad = int64_t(lowest) + indexOffset < 0 ? int64_t(lowest) + indexOffset
                                                                     : int64_t(highest) + indexOffset;
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                                "Cannot combine meshes into %s: index %lld cannot be stored in 16 bits.",
                                target.GetName(), bad);
            return;
        }
        ends.push_back(uint32_t(scratch.size()));
        SubMeshIndexFacts range;
        if (n != 0)
        {
            range.firstVertex = uint32_t(int64_t(lowest) + indexOffset);
            range.vertexCount = highest - lowest + 1;
            mergedLow = std::min(mergedLow, range.firstVertex);
            mergedHigh = std::max(mergedHigh, range.firstVertex + range.vertexCount - 1);
            if (instanceBounds != nullptr)
                mergedBox.Encapsulate(instanceBounds[i]);
        }
        if (instanceBounds != nullptr && !mergeSubMeshes)
            boxes.push_back(ToAABB(instanceBounds[i]));
        ranges.push_back(range);
    }
    const uint32_t flags = kMeshIndices16Bit | kMeshIndicesMarkCollisionChanged |
                           (subMeshBounds ? 0u : uint32_t(kMeshIndicesNoSubMeshBounds));
    if (mergeSubMeshes)
    {
        target.SetSubMeshCount(1, true);
        SubMeshIndexFacts merged;
        if (!scratch.empty())
        {
            merged.firstVertex = mergedLow;
            merged.vertexCount = mergedHigh - mergedLow + 1;
        }
        const AABB mergedAABB = ToAABB(mergedBox);
        if (instanceBounds != nullptr && !scratch.empty())
            merged.bounds = &mergedAABB;
        target.SetIndices(scratch.data(), uint32_t(scratch.size()), 0, kMeshTopologyTriangles, flags, &merged);
        return;
    }
    target.SetSubMeshCount(int(count), true);
    uint32_t begin = 0;
    for (size_t i = 0; i < count; ++i)
    {
        // An empty sub-mesh keeps the zero box the scan gives it.
        if (instanceBounds != nullptr && ends[i] != begin)
            ranges[i].bounds = &boxes[i];
        target.SetIndices(scratch.data() + begin, ends[i] - begin, int(i), kMeshTopologyTriangles, flags, &ranges[i]);
        begin = ends[i];
    }
}

bool Mesh::CombineMeshes(const MeshCombineInstance* instances, size_t count, Mesh& target, bool mergeSubMeshes,
                         bool useMatrices)
{
    namespace d = meshcombine_detail;
    const char* targetName = target.GetName() != nullptr ? target.GetName() : "";
    if (!target.IsReadable())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Cannot combine into mesh that does not allow access: %s", targetName);
        return false;
    }
    dynamic_array<MeshCombineInstance> usable(kMemTempAlloc);
    usable.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        const MeshCombineInstance& e = instances[i];
        Mesh* mesh = e.mesh;
        if (mesh == nullptr)
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, 0, "Combine mesh instance %zu is null.", i);
            continue;
        }
        const char* meshName = mesh->GetName() != nullptr ? mesh->GetName() : "";
        if (mesh == &target)
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                                "Cannot combine into a mesh that is also in the CombineInstances input: %s", targetName);
            return false;
        }
        if (e.subMeshIndex < 0 || e.subMeshIndex >= mesh->GetSubMeshCount())
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, 0, "Submesh index %d is invalid for mesh %s.",
                                int(e.subMeshIndex), meshName);
            continue;
        }
        if (!mesh->IsReadable())
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, 0,
                                "Cannot combine mesh that does not allow access: %s", meshName);
            continue;
        }
        if (mesh->GetVertexCount() == 0)
            continue;
        if (!IsCombineInstanceUsable(e))
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, 0, "Cannot combine mesh: %s", meshName);
            continue;
        }
        usable.push_back(e);
    }
    const uint64_t total = d::TotalVertexCount(usable.data(), usable.size());
    if (total > kMaxCombinedVertices)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Cannot combine meshes into %s: the result would have %llu vertices, more than 65535.",
                            targetName, static_cast<unsigned long long>(total));
        return false;
    }
    CombineMeshVerticesIntoMesh(usable.data(), usable.size(), target.GetName(), target, useMatrices);
    // RecalculateBounds computes every sub-mesh's box again: the index half leaves them out.
    CombineMeshIndicesIntoMesh(usable.data(), usable.size(), target, mergeSubMeshes, false, false);
    target.RecalculateBounds();
    target.FormatVertices();
    return true;
}
