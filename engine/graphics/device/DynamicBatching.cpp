#include "engine/graphics/device/DynamicBatching.h"
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/VertexKernels.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/TransformVertices.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dynamicbatching_detail
{
struct TransformArgs
{
    const uint8_t* source;
    int32_t normalOffset;
    int32_t tangentOffset;
    uint32_t stride;
    const uint8_t* copySource;
    uint32_t copyStride;
    uint32_t copySize;
};

uint64_t NowNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint32_t ChannelBytes(const ChannelInfo& c)
{
    return uint32_t(GetVertexFormatSize(c.format)) * c.dimension;
}

// Whether vertices [first, first + count) of a stream lie inside the block.
bool StreamRangeInside(const BatchVertexSource& s, const StreamInfo& stream, uint32_t first, uint32_t count)
{
    const uint64_t end = uint64_t(stream.offset) + (uint64_t(first) + count) * stream.stride;
    return end <= s.dataSize;
}

// The TransformVertices arguments for a source, mask and vertex range (without the range
// when count is 0); false when the source cannot be transformed.
bool ComputeArgs(const BatchVertexSource& s, uint32_t first, uint32_t count, uint32_t mask, TransformArgs& a)
{
    const ChannelInfo* ch = s.channels.channels;
    const ChannelInfo& pos = ch[kShaderChannelVertex];
    if (s.data == nullptr || pos.dimension < 3 || pos.format != kChannelFormatFloat || pos.stream >= kMaxVertexStreams)
        return false;
    const StreamInfo& ps = s.streams[pos.stream];
    a.stride = ps.stride;
    if (a.stride == 0 || uint32_t(pos.offset) + 12 > a.stride)
        return false;
    if (uint64_t(first) + count > s.vertexCount || !StreamRangeInside(s, ps, first, count))
        return false;
    a.source = s.data + ps.offset + uint64_t(first) * a.stride + pos.offset;
    // Normals and tangents are read relative to the position, in its stream.
    const auto relative = [&](int c, uint32_t bytes, uint8_t minDimension) -> int32_t
    {
        const ChannelInfo& info = ch[c];
        if ((mask & (1u << c)) == 0 || info.dimension < minDimension || info.format != kChannelFormatFloat ||
            info.stream != pos.stream || info.offset < pos.offset || uint32_t(info.offset) + bytes > a.stride)
            return -1;
        return int32_t(info.offset) - int32_t(pos.offset);
    };
    a.normalOffset = relative(kShaderChannelNormal, 12, 3);
    a.tangentOffset = relative(kShaderChannelTangent, 16, 4);
    // Colour and texture coordinates: one copied span of the stream of the first of them.
    a.copySource = nullptr;
    a.copyStride = 0;
    a.copySize = 0;
    int copyStream = -1;
    uint32_t begin = 0, end = 0;
    for (int c = kShaderChannelColor; c <= kShaderChannelTexCoord3; ++c)
    {
        const ChannelInfo& info = ch[c];
        if ((mask & (1u << c)) == 0 || info.dimension == 0 || info.stream >= kMaxVertexStreams)
            continue;
        if (copyStream < 0)
        {
            copyStream = info.stream;
            begin = info.offset;
            end = info.offset + ChannelBytes(info);
        }
        else if (info.stream == copyStream)
        {
            begin = std::min<uint32_t>(begin, info.offset);
            end = std::max<uint32_t>(end, info.offset + ChannelBytes(info));
        }
    }
    if (copyStream >= 0)
    {
        const StreamInfo& cs = s.streams[copyStream];
        if (cs.stride == 0 || end > cs.stride || !StreamRangeInside(s, cs, first, count))
            return false;
        a.copyStride = cs.stride;
        a.copySize = end - begin;
        a.copySource = s.data + cs.offset + uint64_t(first) * cs.stride + begin;
    }
    return true;
}

// The set-up of a mesh appended to a batch. Batches mostly hold runs of a few meshes (renderers
// of a few sprites), and everything here is a function of the keyed inputs alone, so a match
// gives the answer ComputeArgs and the kernel choice would give again.
struct MeshSetup
{
    ChannelLayout channels;
    StreamInfo streams[kMaxVertexStreams];
    const uint8_t* data = nullptr;
    uint64_t dataSize = 0;
    uint32_t vertexCount = 0;
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t mask = 0;
    uint32_t flags = 0; // without the mirror bits, which change only the matrix
    bool filled = false;
    bool valid = false;
    uint32_t size = 0;
    int spriteKernel = -1;
    // The kernel spriteKernel names, called without the table look-up per mesh appended.
    TransformSpriteVerticesMirroredFunc spriteFunction = nullptr;
    TransformArgs args;

    static uint32_t KeyFlags(uint32_t flags) { return flags & ~uint32_t(kTransformMirrorX | kTransformMirrorY); }

    bool Matches(const BatchVertexSource& s, uint32_t f, uint32_t c, uint32_t m, uint32_t transformFlags) const
    {
        if (!filled || s.dataSize != dataSize || s.vertexCount != vertexCount || f != first || c != count ||
            m != mask || KeyFlags(transformFlags) != flags)
            return false;
        return SameLayout(&s.channels, &channels);
    }

    // The channels and streams, 80 bytes laid out alike in both records (the streams' padding
    // bytes included: a source copied from one vertex data compares equal to itself).
    static bool SameLayout(const void* a, const void* b)
    {
        static_assert(offsetof(BatchVertexSource, streams) == sizeof(ChannelLayout), "streams follow the channels");
        static_assert(offsetof(MeshSetup, streams) == offsetof(MeshSetup, channels) + sizeof(ChannelLayout),
                      "streams follow the channels");
        const size_t bytes = sizeof(ChannelLayout) + sizeof(StreamInfo) * kMaxVertexStreams;
#if defined(__SSE2__)
        static_assert(bytes == 80, "five vector compares");
        const uint8_t* p = static_cast<const uint8_t*>(a);
        const uint8_t* q = static_cast<const uint8_t*>(b);
        __m128i same = _mm_set1_epi8(-1);
        for (size_t i = 0; i < bytes; i += 16)
            same = _mm_and_si128(same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i))));
        return _mm_movemask_epi8(same) == 0xFFFF;
#else
        return std::memcmp(a, b, bytes) == 0;
#endif
    }

    void Fill(const BatchVertexSource& s, uint32_t f, uint32_t c, uint32_t m, uint32_t transformFlags)
    {
        channels = s.channels;
        std::memcpy(streams, s.streams, sizeof(streams));
        data = s.data;
        dataSize = s.dataSize;
        vertexCount = s.vertexCount;
        first = f;
        count = c;
        mask = m;
        flags = KeyFlags(transformFlags);
        filled = true;
        valid = c == 0 || ComputeArgs(s, f, c, m, args);
        size = valid && c != 0 ? GetTransformedVertexSize(args.normalOffset, args.tangentOffset, args.copySource,
                                                          args.copySize, transformFlags)
                               : 0;
        spriteKernel = valid && c != 0 ? SelectSpriteVerticesKernel(args.normalOffset, args.tangentOffset, args.stride,
                                                                    args.copySource, args.copyStride, args.copySize,
                                                                    transformFlags)
                                       : -1;
        spriteFunction = spriteKernel >= 0 ? TransformSpriteVerticesMirrored[spriteKernel] : nullptr;
    }
};

// The set-ups of the last four meshes appended on this thread (sprites of one atlas often take
// turns), found by their vertex block first.
struct RecentMeshSetups
{
    MeshSetup entries[4];
    uint32_t next = 0;
    const MeshSetup& Get(const BatchVertexSource& s, uint32_t f, uint32_t c, uint32_t m, uint32_t transformFlags)
    {
        for (MeshSetup& e : entries)
            if (e.data == s.data && e.Matches(s, f, c, m, transformFlags))
                return e;
        MeshSetup& e = entries[next];
        next = (next + 1) & 3;
        e.Fill(s, f, c, m, transformFlags);
        return e;
    }
};

thread_local RecentMeshSetups t_MeshSetups;


uint32_t IndexCountFor(uint32_t count, bool stitch, bool strip)
{
    if (count == 0)
        return 0;
    return count + (stitch ? 2 : 0) + (strip && (count & 1) ? 1 : 0);
}

// Inlined: a batch of small meshes calls it per mesh with a handful of indices.
__attribute__((always_inline)) inline uint32_t WriteIndices(uint16_t* destination, const uint16_t* source,
                                                            uint32_t count, uint32_t firstVertex, uint32_t baseVertex,
                                                            bool strip, bool stitch)
{
    if (count == 0)
        return 0;
    const uint16_t delta = uint16_t(baseVertex - firstVertex);
    uint16_t* out = destination;
    if (stitch)
    {
        out[0] = destination[-1];
        out[1] = uint16_t(source[0] + delta);
        out += 2;
    }
    uint32_t i = 0;
#if defined(__SSE2__)
    // Four indices a step (a sprite's six in two): the same 16-bit sums as the loop below.
    const __m128i add = _mm_set1_epi16(int16_t(delta));
    for (; i + 4 <= count; i += 4)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                         _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + i)), add));
    if (i + 2 <= count)
    {
        uint32_t pair;
        std::memcpy(&pair, source + i, 4);
        pair = uint32_t(_mm_cvtsi128_si32(_mm_add_epi16(_mm_cvtsi32_si128(int32_t(pair)), add)));
        std::memcpy(out + i, &pair, 4);
        i += 2;
    }
#endif
    for (; i < count; ++i)
        out[i] = uint16_t(source[i] + delta);
    out += count;
    if (strip && (count & 1))
    {
        out[0] = out[-1];
        ++out;
    }
    return uint32_t(out - destination);
}

uint32_t BatchPrimitiveCount(uint32_t topology, int32_t n)
{
    int32_t count;
    switch (topology)
    {
    case kPrimitiveTriangles:
    case kPrimitiveQuads: // stored as triangle pairs
        count = n / 3;
        break;
    case kPrimitiveTriangleStrip:
        count = n - 2;
        break;
    case kPrimitiveLines:
        count = n / 2;
        break;
    case kPrimitiveLineStrip:
        count = n - 1;
        break;
    case kPrimitivePoints:
        count = n;
        break;
    default:
        count = 0;
        break;
    }
    return count > 0 ? uint32_t(count) : 0;
}
} // namespace dynamicbatching_detail

void MakeBatchVertexSource(const VertexData& data, BatchVertexSource& out, uint32_t vertexCount)
{
    out.channels = data.GetChannelLayout();
    std::memcpy(out.streams, data.GetStreams(), sizeof(out.streams));
    out.data = data.GetDataPtr();
    out.dataSize = data.GetDataSize();
    out.vertexCount = vertexCount < data.GetVertexCount() ? vertexCount : data.GetVertexCount();
}

uint32_t BatchIndicesWithOffset(uint16_t* destination, const uint16_t* source, uint32_t count, uint32_t firstVertex,
                                uint32_t baseVertex, bool strip)
{
    return dynamicbatching_detail::WriteIndices(destination, source, count, firstVertex, baseVertex, strip,
                                                strip && baseVertex != 0);
}

uint32_t BatchIndexCount(uint32_t count, uint32_t baseVertex, bool strip)
{
    return dynamicbatching_detail::IndexCountFor(count, strip && baseVertex != 0, strip);
}

uint32_t BatchTransformedVertexSize(const BatchVertexSource& source, uint32_t channelMask, uint32_t flags)
{
    dynamicbatching_detail::TransformArgs a;
    if (!dynamicbatching_detail::ComputeArgs(source, 0, 0, channelMask, a))
        return 0;
    return GetTransformedVertexSize(a.normalOffset, a.tangentOffset, a.copySource, a.copySize, flags);
}

uint32_t BatchTransformVertices(uint8_t* destination, const Matrix4x4f& matrix, const BatchVertexSource& source,
                                uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask, uint32_t flags,
                                uint32_t color)
{
    dynamicbatching_detail::TransformArgs a;
    if (vertexCount == 0 || destination == nullptr ||
        !dynamicbatching_detail::ComputeArgs(source, firstVertex, vertexCount, channelMask, a))
        return 0;
    TransformVertices(destination, matrix, vertexCount, a.source, a.normalOffset, a.tangentOffset, a.stride,
                      a.copySource, a.copyStride, a.copySize, flags, color);
    return vertexCount;
}

void ResetDynamicBatchingState(DynamicBatchingState& b)
{
    std::memset(static_cast<void*>(&b), 0, sizeof(b));
    InitDynamicVBOChunkHandle(b.chunk);
}

// --- The device operations -------------------------------------------------------------------

bool GfxDevice::BeginDynamicBatching(uint32_t channelMask, uint32_t availableChannels, uint32_t stride,
                                     VertexDeclaration* vertexDecl, int maxVertices, int maxIndices, uint32_t topology)
{
    DynamicBatchingState& b = m_DynamicBatching;
    ResetDynamicBatchingState(b);
    b.startTime = dynamicbatching_detail::NowNanoseconds();
    b.channelMask = channelMask;
    b.availableChannels = availableChannels;
    b.stride = stride;
    b.vertexDecl = vertexDecl;
    b.maxVertices = maxVertices > 0 ? maxVertices : 0;
    maxIndices = maxIndices > 0 ? maxIndices : 0;
    // Quads are batched as triangle pairs.
    b.maxIndices = topology == kPrimitiveQuads ? maxIndices / 4 * 6 : maxIndices;
    b.topology = topology;
    DynamicVBO* vbo = GetDynamicVBO();
    const uint32_t chunkTopology = topology == kPrimitiveQuads ? uint32_t(kPrimitiveTriangles) : topology;
    b.active = vbo != nullptr &&
               vbo->GetChunk(stride, uint32_t(b.maxVertices), uint32_t(b.maxIndices), chunkTopology, b.chunk);
    b.vertexWrite = static_cast<uint8_t*>(b.chunk.vbPtr);
    b.indexWrite = static_cast<uint16_t*>(b.chunk.ibPtr);
    return b.active;
}

namespace dynamicbatching_detail
{
// One mesh appended to the open batch (active): DynamicBatchMesh's body, shared with the sprite
// runs. `getSetup` gives the mesh's set-up once the mesh is known to fit.
// `kList`: the caller found the batch's topology to be triangles, so the quad and strip steps
// are left out of the loop it is inlined into.
// `kFits`: the caller found that the mesh fits in the room left (the check is left out).
template <bool kList = false, bool kFits = false, typename GetSetup>
__attribute__((always_inline)) inline void
AppendMesh(DynamicBatchingState& b, const Matrix4x4f& matrix, uint32_t firstVertex, uint32_t vertexCount,
           const uint16_t* indices, uint32_t indexCount, uint32_t transformFlags, uint32_t color, GetSetup&& getSetup)
{
    if (indices == nullptr)
        indexCount = 0;
    const bool quads = !kList && b.topology == kPrimitiveQuads;
    const bool strip = !kList && b.topology == kPrimitiveTriangleStrip;
    const uint32_t listCount = quads ? indexCount / 4 * 6 : indexCount;
    // A strip is stitched to the indices already in the batch (never read before its start).
    const bool stitch = strip && b.indexCount > 0;
    const uint32_t needIndices = IndexCountFor(listCount, stitch, strip);

    // The room Begin asked for is all the chunk has: a mesh that does not fit is left out.
    if (!kFits && (uint64_t(b.vertexCount) + vertexCount > uint64_t(b.maxVertices) ||
                   uint64_t(b.indexCount) + needIndices > uint64_t(b.maxIndices)))
    {
        if (!b.refusalReported)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                                "Dynamic batching: a mesh of %u vertices and %u indices does not fit into the batch "
                                "(%d vertices and %d indices left); it is not drawn",
                                vertexCount, needIndices, b.maxVertices - b.vertexCount, b.maxIndices - b.indexCount);
        b.refusalReported = true;
        return;
    }
    const MeshSetup& setup = getSetup();
    const TransformArgs& args = setup.args;
    const bool valid = setup.valid;
    const uint32_t size = valid && vertexCount != 0 ? setup.size : b.stride;
    if (!valid || size != b.stride)
    {
        if (!b.refusalReported)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                                "Dynamic batching: the mesh's vertices do not match the batch (%u bytes per vertex "
                                "for a stride of %u); it is not drawn",
                                size, b.stride);
        b.refusalReported = true;
        return;
    }

    uint32_t writtenIndices = 0;
    if (listCount != 0)
    {
        if (quads)
        {
            // Each quad a, b, c, d as a, b, c, a, c, d; a trailing partial quad is dropped.
            dynamic_array<uint16_t> triangles(kMemTempAlloc);
            triangles.resize_uninitialized(listCount);
            for (uint32_t q = 0; q < indexCount / 4; ++q)
            {
                const uint16_t* s = indices + 4 * q;
                uint16_t* t = triangles.data() + 6 * q;
                t[0] = s[0];
                t[1] = s[1];
                t[2] = s[2];
                t[3] = s[0];
                t[4] = s[2];
                t[5] = s[3];
            }
            writtenIndices =
                WriteIndices(b.indexWrite, triangles.data(), listCount, firstVertex, uint32_t(b.vertexCount), false, false);
        }
        else
            writtenIndices =
                WriteIndices(b.indexWrite, indices, indexCount, firstVertex, uint32_t(b.vertexCount), strip, stitch);
    }
    uint32_t writtenVertices = 0;
    if (vertexCount != 0)
    {
        if (setup.spriteFunction != nullptr)
            // TransformSpriteVerticesWithKernel's call, the kernel found once per mesh.
            setup.spriteFunction(args.source, args.source + size_t(vertexCount) * 20, matrix,
                                 (transformFlags & kTransformMirrorX) != 0, (transformFlags & kTransformMirrorY) != 0,
                                 b.vertexWrite, color);
        else
            TransformVertices(b.vertexWrite, matrix, vertexCount, args.source, args.normalOffset, args.tangentOffset,
                              args.stride, args.copySource, args.copyStride, args.copySize, transformFlags, color);
        writtenVertices = vertexCount;
    }
    b.indexWrite += writtenIndices;
    b.vertexWrite += size_t(writtenVertices) * b.stride;
    b.indexCount += int32_t(writtenIndices);
    b.vertexCount += int32_t(writtenVertices);
    b.meshCount += 1;
}
} // namespace dynamicbatching_detail

void GfxDevice::DynamicBatchMesh(const Matrix4x4f& matrix, const BatchVertexSource& source, uint32_t firstVertex,
                                 uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                 uint32_t transformFlags, uint32_t color)
{
    namespace d = dynamicbatching_detail;
    DynamicBatchingState& b = m_DynamicBatching;
    if (!b.active)
        return;
    d::AppendMesh(b, matrix, firstVertex, vertexCount, indices, indexCount, transformFlags, color,
                  [&]() -> const d::MeshSetup& {
                      return d::t_MeshSetups.Get(source, firstVertex, vertexCount, b.channelMask, transformFlags);
                  });
}

namespace dynamicbatching_detail
{
// The sprites of a run appended in turn: DynamicBatchSprites' loop, made once for list batches
// (the sprite batches) and once for the other topologies.
// The sprites of a run appended in turn into `b`, with the set-ups kept in `setups`.
template <bool kList, bool kFits>
__attribute__((always_inline)) inline void AppendSpriteLoop(DynamicBatchingState& b, MeshSetup* setups,
                                                            const BatchSpriteMesh* meshes, uint32_t meshCount,
                                                            uint32_t given, const BatchSprite* sprites, uint32_t count)
{
    namespace d = dynamicbatching_detail;
    for (uint32_t k = 0; k < count; ++k)
    {
        const BatchSprite& sprite = sprites[k];
        if (sprite.mesh >= meshCount || sprite.matrix == nullptr)
        {
            if (!b.refusalReported)
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                                    sprite.matrix == nullptr
                                        ? "Dynamic batching: a sprite has no matrix; it is not drawn"
                                        : "Dynamic batching: a sprite names mesh %u of a table of %u (at most %u are "
                                          "read); it is not drawn",
                                    sprite.mesh, given, kBatchSpriteMaxMeshes);
            b.refusalReported = true;
            continue;
        }
        const BatchSpriteMesh& mesh = meshes[sprite.mesh];
        d::AppendMesh<kList, kFits>(b, *sprite.matrix, mesh.firstVertex, mesh.vertexCount, mesh.indices,
                                    mesh.indexCount, sprite.transformFlags, sprite.color,
                                    [&]() -> const d::MeshSetup&
                                    {
                                        d::MeshSetup& setup = setups[sprite.mesh];
                                        if (!setup.filled ||
                                            setup.flags != d::MeshSetup::KeyFlags(sprite.transformFlags))
                                            setup = d::t_MeshSetups.Get(mesh.source, mesh.firstVertex,
                                                                        mesh.vertexCount, b.channelMask,
                                                                        sprite.transformFlags);
                                        return setup;
                                    });
    }
}

// The sprites of a run appended in turn: DynamicBatchSprites' loop, made once for list batches
// (the sprite batches) and once for the other topologies.
template <bool kList>
void AppendSprites(DynamicBatchingState& batch, const BatchSpriteMesh* meshes, uint32_t meshCount, uint32_t given,
                   const BatchSprite* sprites, uint32_t count)
{
    namespace d = dynamicbatching_detail;
    // The run works on a copy of the batch's state, written back once: the kernel is called
    // through a pointer, so fields of the device's own record would be reloaded and stored
    // around every sprite's call (nothing the loop calls reads the device's record).
    DynamicBatchingState b = batch;
    // A mesh's set-up is a function of the mesh and the flags without the mirror bits: made once
    // per mesh of the table and kept here (the thread's recent set-ups may be refilled by the
    // run's other meshes).
    d::MeshSetup setups[kBatchSpriteMaxMeshes];
    // When `count` sprites of the table's largest mesh fit in the room left, every sprite of the
    // run does and its loop leaves out the room check (a batch sized for its sprites, as the
    // sprite drawing asks for, mostly passes; quads and strips grow their indices, so only lists).
    uint64_t mostVertices = 0, mostIndices = 0;
    for (uint32_t m = 0; m < meshCount; ++m)
    {
        const uint32_t indices = meshes[m].indices != nullptr ? meshes[m].indexCount : 0;
        mostVertices = std::max<uint64_t>(mostVertices, meshes[m].vertexCount);
        mostIndices = std::max<uint64_t>(mostIndices, indices);
    }
    const bool fits = kList && uint64_t(b.vertexCount) + mostVertices * count <= uint64_t(b.maxVertices) &&
                      uint64_t(b.indexCount) + mostIndices * count <= uint64_t(b.maxIndices);
    if (fits)
        AppendSpriteLoop<kList, true>(b, setups, meshes, meshCount, given, sprites, count);
    else
        AppendSpriteLoop<kList, false>(b, setups, meshes, meshCount, given, sprites, count);
    batch = b;
}
} // namespace dynamicbatching_detail

void GfxDevice::DynamicBatchSprites(const BatchSpriteMesh* meshes, uint32_t meshCount, const BatchSprite* sprites,
                                    uint32_t count)
{
    namespace d = dynamicbatching_detail;
    DynamicBatchingState& b = m_DynamicBatching;
    if (!b.active || meshes == nullptr || sprites == nullptr)
        return;
    // The table holds kBatchSpriteMaxMeshes meshes: a sprite naming one past it is refused as a
    // mesh that does not fit is, with the batch's one report.
    const uint32_t given = meshCount;
    if (meshCount > kBatchSpriteMaxMeshes)
        meshCount = kBatchSpriteMaxMeshes;
    if (b.topology == kPrimitiveTriangles)
        d::AppendSprites<true>(b, meshes, meshCount, given, sprites, count);
    else
        d::AppendSprites<false>(b, meshes, meshCount, given, sprites, count);
}

void GfxDevice::EndDynamicBatching(int transformType)
{
    DynamicBatchingState& b = m_DynamicBatching;
    if (!b.active)
        return;
    DynamicVBO* vbo = GetDynamicVBO();
    if (vbo != nullptr)
        vbo->ReleaseChunk(b.chunk, uint32_t(b.vertexCount), uint32_t(b.indexCount));
    Matrix4x4f identity;
    identity.SetIdentity();
    SetWorldMatrixAndType(identity, transformType);
    if (vbo != nullptr)
        vbo->DrawChunk(b.chunk, b.channelMask, b.availableChannels, b.vertexDecl, nullptr, 0);
    InitDynamicVBOChunkHandle(b.chunk);
    b.vertexWrite = nullptr;
    b.indexWrite = nullptr;
    m_Stats.dynamicBatches += 1;
    m_Stats.dynamicBatchedMeshes += uint32_t(b.meshCount);
    m_Stats.dynamicBatchedPrimitives += dynamicbatching_detail::BatchPrimitiveCount(b.topology, b.indexCount);
    m_Stats.dynamicBatchedVertices += uint32_t(b.vertexCount);
    m_Stats.dynamicBatchingTime += dynamicbatching_detail::NowNanoseconds() - b.startTime;
    b.active = false;
}
