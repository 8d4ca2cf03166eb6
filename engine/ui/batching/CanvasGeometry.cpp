#include "engine/ui/batching/CanvasGeometry.h"

#include <cstring>
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/ui/batching/UIBatchGeneration.h"

namespace UI
{
namespace canvasgeometry_detail
{
// Whether every byte b gives b back through b / 255 times 1 and back to a byte (checked once).
bool ByteRoundTripExact()
{
    static const bool exact = [] {
        for (int b = 0; b < 256; ++b)
            if (NormalizedToByte(float(b) / 255.0f * 1.0f) != uint8_t(b))
                return false;
        return true;
    }();
    return exact;
}

const MemLabelId kHolderLabel = kMemRenderer;

inline void TransformPoint(const float* m, const float* p, float* o)
{
    o[0] = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    o[1] = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    o[2] = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
}

inline void TransformVector(const float* m, const float* v, float* o)
{
    o[0] = m[0] * v[0] + m[4] * v[1] + m[8] * v[2];
    o[1] = m[1] * v[0] + m[5] * v[1] + m[9] * v[2];
    o[2] = m[2] * v[0] + m[6] * v[1] + m[10] * v[2];
}

struct SourceChannel
{
    const uint8_t* data;
    uint32_t stride;
    uint8_t format;
};

SourceChannel Source(const VertexData& vd, int channel, uint32_t firstVertex)
{
    SourceChannel s = {nullptr, 0, 0};
    if (!vd.HasChannel(channel) || vd.GetDataPtr() == nullptr)
        return s;
    const VertexChannelPointer p = vd.GetChannelPointer(channel, firstVertex);
    s.data = p.data;
    s.stride = p.stride;
    s.format = vd.GetChannel(channel).format;
    return s;
}

// Whether the record's ranges lie inside its mesh data.
bool RecordInRange(const CanvasDrawRecord& r)
{
    const SharedMeshData& mesh = *r.meshData;
    return uint64_t(r.firstVertex) + r.vertexCount <= mesh.GetVertexCount() && (r.firstIndexByte & 1u) == 0 &&
           uint64_t(r.firstIndexByte / 2) + r.indexCount <= mesh.GetIndexCount();
}
} // namespace canvasgeometry_detail

GfxDevice* GetUIGfxDevice()
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr ? device : GetRealGfxDevice();
}

uint32_t UIVertexChannelsFromFlags(int32_t flags)
{
    uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
    if (flags & 8)
        mask |= 1u << kShaderChannelNormal;
    if (flags & 1)
        mask |= 1u << kShaderChannelTexCoord1;
    if (flags & 2)
        mask |= 1u << kShaderChannelTexCoord2;
    if (flags & 4)
        mask |= 1u << kShaderChannelTexCoord3;
    if (flags & 16)
        mask |= 1u << kShaderChannelTangent;
    return mask;
}

uint32_t BuildUIVertexLayout(uint32_t channelMask, ChannelInfo outChannels[8])
{
    std::memset(outChannels, 0, sizeof(ChannelInfo) * 8);
    return BuildVertexChannelsForMask(channelMask, kDefaultChannelFormats, outChannels);
}

GfxBufferDesc MakeCanvasVertexBufferDesc(uint32_t stride, uint32_t vertexTotal)
{
    GfxBufferDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.size = uint64_t(stride) * vertexTotal;
    desc.target = kGfxBufferTargetVertex;
    desc.usage = kGfxBufferModeDynamic;
    return desc;
}

GfxBufferDesc MakeCanvasIndexBufferDesc(uint32_t indexTotal)
{
    GfxBufferDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.size = uint64_t(2) * indexTotal;
    desc.target = kGfxBufferTargetIndex;
    desc.usage = kGfxBufferModeDynamic;
    return desc;
}

bool BufferDescEquals(const GfxBufferDesc& a, const GfxBufferDesc& b)
{
    return a.size == b.size && a.target == b.target && a.usage == b.usage && a.stride == b.stride &&
           a.computeBufferID == b.computeBufferID && a.reserved == b.reserved;
}

GeometryBufferHolder* GeometryBufferHolder::Acquire(GeometryBufferHolder* holder, const GfxBufferDesc& desc,
                                                    bool allowLarger)
{
    if (holder != nullptr && holder->refCount.load(std::memory_order_acquire) == 1 && holder->buffer != nullptr)
    {
        const GfxBufferDesc& have = holder->buffer->GetDesc();
        if (BufferDescEquals(have, desc) ||
            (allowLarger && have.target == desc.target && have.usage == desc.usage && have.size >= desc.size))
            return holder;
    }
    if (holder != nullptr)
        holder->Release();
    GeometryBufferHolder* made = QUARN_NEW(GeometryBufferHolder, canvasgeometry_detail::kHolderLabel)();
    made->label = canvasgeometry_detail::kHolderLabel;
    made->refCount.store(1, std::memory_order_relaxed);
    GfxDevice* device = GetUIGfxDevice();
    made->buffer = device != nullptr ? device->CreateBuffer(desc, nullptr, 0) : nullptr;
    return made;
}

void GeometryBufferHolder::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (buffer != nullptr)
        if (GfxDevice* device = GetUIGfxDevice())
            device->DeleteBuffer(buffer);
    GeometryBufferHolder* self = this;
    const MemLabelId l = label;
    QUARN_DELETE(self, l);
}

void PrepareCanvasGeometryBuffers(CanvasBatchOutput& out, uint32_t vertexTotal, uint32_t indexTotal, int32_t flags)
{
    const uint32_t mask = UIVertexChannelsFromFlags(flags);
    ChannelInfo channels[8];
    out.vertexStride = BuildUIVertexLayout(mask, channels);
    // The device's own declaration cache: a declaration never outlives the device that made it.
    GfxDevice* device = GetUIGfxDevice();
    out.vertexDeclaration = device != nullptr ? device->GetVertexDeclaration(channels) : nullptr;
    if (vertexTotal > 0)
        out.vertexBuffer =
            GeometryBufferHolder::Acquire(out.vertexBuffer, MakeCanvasVertexBufferDesc(out.vertexStride, vertexTotal), true);
    if (indexTotal > 0)
        out.indexBuffer = GeometryBufferHolder::Acquire(out.indexBuffer, MakeCanvasIndexBufferDesc(indexTotal), true);
}

void FillCanvasGeometry(const CanvasDrawRecord* records, uint32_t count, uint8_t* vertices, uint16_t* indices,
                        uint32_t stride, int32_t flags, bool linear)
{
    namespace d = canvasgeometry_detail;
    const bool hasNormal = (flags & 8) != 0;
    const bool hasUV[4] = {true, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};
    const bool hasTangent = (flags & 16) != 0;
    // Gamma-to-linear of the 256 byte values, built once per fill in linear space.
    float toLinear[256];
    if (linear)
        for (int i = 0; i < 256; ++i)
            toLinear[i] = UIGammaToLinear(float(i) / 255.0f);
    uint32_t w = 0;
    uint32_t ii = 0;
    const SharedMeshData* cachedMesh = nullptr;
    uint32_t cachedFirst = 0, cachedCount = 0, cachedIndexByte = 0, cachedIndexCount = 0;
    bool inRange = false;
    d::SourceChannel pos{}, nrm{}, col{}, tan{};
    d::SourceChannel uv[4] = {};
    for (uint32_t ri = 0; ri < count; ++ri)
    {
        const CanvasDrawRecord& r = records[ri];
        if (!r.valid || r.meshData == nullptr)
            continue;
        // The channel pointers are taken once per mesh range: records of one mesh share them.
        if (r.meshData != cachedMesh || r.firstVertex != cachedFirst || r.vertexCount != cachedCount ||
            r.firstIndexByte != cachedIndexByte || r.indexCount != cachedIndexCount)
        {
            cachedMesh = r.meshData;
            cachedFirst = r.firstVertex;
            cachedCount = r.vertexCount;
            cachedIndexByte = r.firstIndexByte;
            cachedIndexCount = r.indexCount;
            inRange = d::RecordInRange(r);
            const VertexData& vd = r.meshData->vertexData;
            pos = inRange ? d::Source(vd, kShaderChannelVertex, r.firstVertex) : d::SourceChannel{};
            nrm = inRange ? d::Source(vd, kShaderChannelNormal, r.firstVertex) : d::SourceChannel{};
            col = inRange ? d::Source(vd, kShaderChannelColor, r.firstVertex) : d::SourceChannel{};
            for (int k = 0; k < 4; ++k)
                uv[k] = inRange ? d::Source(vd, kShaderChannelTexCoord0 + k, r.firstVertex) : d::SourceChannel{};
            tan = inRange ? d::Source(vd, kShaderChannelTangent, r.firstVertex) : d::SourceChannel{};
            // Positions are read as three floats: another format counts as missing.
            if (pos.format != kChannelFormatFloat)
                pos = d::SourceChannel{};
        }
        const float* m = r.matrix.m_Data;
        const ColorRGBA32 recordColour8(r.color);
        // The common layout (position, colour, uv0) with float positions and uvs and no source
        // colour: a straight loop.
        if (flags == 0 && stride == 24 && pos.data != nullptr && uv[0].data != nullptr && uv[0].format == kChannelFormatFloat &&
            col.data == nullptr)
        {
            uint8_t* o = vertices + size_t(w) * stride;
            const uint8_t* ps = pos.data;
            const uint8_t* ts = uv[0].data;
            for (uint32_t v = 0; v < r.vertexCount; ++v, o += 24, ps += pos.stride, ts += uv[0].stride)
            {
                float p[3];
                std::memcpy(p, ps, 12);
                float tp[3];
                d::TransformPoint(m, p, tp);
                std::memcpy(o, tp, 12);
                std::memcpy(o + 12, &recordColour8, 4);
                std::memcpy(o + 16, ts, 8);
            }
        }
        else if (flags == 0 && stride == 24 && !linear && pos.data != nullptr && uv[0].data != nullptr &&
                 uv[0].format == kChannelFormatFloat && col.data != nullptr && col.format == kChannelFormatColor)
        {
            // The UI vertex stream's layout (byte colours): the same arithmetic as the loop below
            // without its per-vertex choices; a white record keeps the source bytes, which the
            // arithmetic gives back unchanged.
            const ColorRGBAf rc = r.color;
            const bool white = rc.r == 1.0f && rc.g == 1.0f && rc.b == 1.0f && rc.a == 1.0f && d::ByteRoundTripExact();
            uint8_t* o = vertices + size_t(w) * stride;
            const uint8_t* ps = pos.data;
            const uint8_t* cs = col.data;
            const uint8_t* ts = uv[0].data;
            for (uint32_t v = 0; v < r.vertexCount;
                 ++v, o += 24, ps += pos.stride, cs += col.stride, ts += uv[0].stride)
            {
                float p[3];
                std::memcpy(p, ps, 12);
                float tp[3];
                d::TransformPoint(m, p, tp);
                std::memcpy(o, tp, 12);
                if (white)
                    std::memcpy(o + 12, cs, 4);
                else
                {
                    const uint8_t c8[4] = {NormalizedToByte(cs[0] / 255.0f * rc.r), NormalizedToByte(cs[1] / 255.0f * rc.g),
                                           NormalizedToByte(cs[2] / 255.0f * rc.b), NormalizedToByte(cs[3] / 255.0f * rc.a)};
                    std::memcpy(o + 12, c8, 4);
                }
                std::memcpy(o + 16, ts, 8);
            }
        }
        else
        {
        const ColorRGBAf rc = r.color;
        // Without a source colour every vertex takes white times the record's colour.
        const bool constantColour = !(col.data != nullptr && (col.format == kChannelFormatColor || col.format == kChannelFormatFloat));
        const ColorRGBA32 constant8(rc);
        uint8_t* out = vertices + size_t(w) * stride;
        for (uint32_t v = 0; v < r.vertexCount; ++v, out += stride)
        {
            uint8_t* o = out;
            float p[3] = {0.0f, 0.0f, 0.0f};
            if (pos.data != nullptr)
                std::memcpy(p, pos.data + size_t(v) * pos.stride, sizeof(p));
            float tp[3];
            d::TransformPoint(m, p, tp);
            std::memcpy(o, tp, 12);
            o += 12;
            if (hasNormal)
            {
                float n[3] = {0.0f, 0.0f, -1.0f};
                if (nrm.data != nullptr && nrm.format == kChannelFormatFloat)
                    std::memcpy(n, nrm.data + size_t(v) * nrm.stride, sizeof(n));
                float tn[3];
                d::TransformVector(m, n, tn);
                std::memcpy(o, tn, 12);
                o += 12;
            }
            if (constantColour)
            {
                std::memcpy(o, &constant8, 4);
                o += 4;
            }
            else
            {
            ColorRGBA32 c(255, 255, 255, 255);
            if (col.format == kChannelFormatColor)
                std::memcpy(&c, col.data + size_t(v) * col.stride, 4);
            else
            {
                ColorRGBAf f;
                std::memcpy(&f, col.data + size_t(v) * col.stride, sizeof(f));
                c = ColorRGBA32(f);
            }
            ColorRGBAf cf;
            if (linear)
                cf = ColorRGBAf(toLinear[c.r] * rc.r, toLinear[c.g] * rc.g, toLinear[c.b] * rc.b, c.a / 255.0f * rc.a);
            else
                cf = ColorRGBAf(c.r / 255.0f * rc.r, c.g / 255.0f * rc.g, c.b / 255.0f * rc.b, c.a / 255.0f * rc.a);
            const ColorRGBA32 c8(cf);
            std::memcpy(o, &c8, 4);
            o += 4;
            }
            for (int k = 0; k < 4; ++k)
            {
                if (!hasUV[k])
                    continue;
                float t[2] = {0.0f, 0.0f};
                if (uv[k].data != nullptr && uv[k].format == kChannelFormatFloat)
                    std::memcpy(t, uv[k].data + size_t(v) * uv[k].stride, sizeof(t));
                std::memcpy(o, t, 8);
                o += 8;
            }
            if (hasTangent)
            {
                float t[4] = {1.0f, 0.0f, 0.0f, -1.0f};
                if (tan.data != nullptr && tan.format == kChannelFormatFloat)
                    std::memcpy(t, tan.data + size_t(v) * tan.stride, sizeof(t));
                float tt[4];
                d::TransformVector(m, t, tt);
                tt[3] = t[3];
                std::memcpy(o, tt, 16);
            }
        }
        }
        const uint32_t offset = w - r.baseVertex;
        const uint16_t* src = inRange ? r.meshData->GetIndices() + r.firstIndexByte / 2 : nullptr;
        for (uint32_t k = 0; k < r.indexCount; ++k)
        {
            uint32_t s = src != nullptr ? src[k] : r.firstVertex;
            // An index outside the record's vertices would reach another record's (or no)
            // geometry: it collapses onto the record's first vertex.
            if (s < r.firstVertex || s >= r.firstVertex + r.vertexCount)
                s = r.firstVertex;
            indices[ii + k] = uint16_t(s - r.firstVertex + offset);
        }
        w += r.vertexCount;
        ii += r.indexCount;
    }
}

void ReleaseCanvasBatchBuild(CanvasBatchBuild* build)
{
    if (build == nullptr)
        return;
    if (build->drawRecords != nullptr)
    {
        // One reference per draw record; those of a run sharing mesh data are dropped in one
        // atomic step but the last, which frees the data when nobody else holds it.
        uint32_t i = 0;
        while (i < build->recordCount)
        {
            SharedMeshData* mesh = build->drawRecords[i].meshData;
            uint32_t end = i + 1;
            while (end < build->recordCount && build->drawRecords[end].meshData == mesh)
                ++end;
            if (mesh != nullptr)
            {
                if (end - i > 1)
                    mesh->refCount.fetch_sub(int32_t(end - i - 1), std::memory_order_acq_rel);
                mesh->Release();
            }
            i = end;
        }
        QUARN_FREE(kMemTempJobAlloc, build->drawRecords);
    }
    if (build->order != nullptr)
        QUARN_FREE(kMemTempJobAlloc, build->order);
    if (build->records != nullptr)
        QUARN_FREE(kMemTempJobAlloc, build->records);
    build->~CanvasBatchBuild();
    QUARN_FREE(kMemTempJobAlloc, build);
}

void FillCanvasGeometryJob(void* data)
{
    CanvasBatchBuild* build = static_cast<CanvasBatchBuild*>(data);
    SyncFenceKeep(build->batchFence);
    uint8_t* vertices = static_cast<uint8_t*>(build->mapped.mapped[0]);
    uint16_t* indices = static_cast<uint16_t*>(build->mapped.mapped[1]);
    if (build->recordCount != 0 && build->drawRecords != nullptr)
    {
        // Both destinations must be mapped and hold what the records write; otherwise nothing is
        // drawn for this rebuild rather than whatever the buffers held before.
        uint64_t needVertices = 0;
        uint64_t needIndices = 0;
        for (uint32_t i = 0; i < build->recordCount; ++i)
            if (build->drawRecords[i].valid)
            {
                needVertices += build->drawRecords[i].vertexCount;
                needIndices += build->drawRecords[i].indexCount;
            }
        const bool fits = vertices != nullptr && indices != nullptr &&
                          needVertices * build->stride <= build->mapped.mappedSize[0] &&
                          needIndices * 2 <= build->mapped.mappedSize[1];
        if (fits)
            FillCanvasGeometry(build->drawRecords, build->recordCount, vertices, indices, build->stride,
                               build->channelFlags, build->linearColorSpace);
        build->output->geometryWritten.store(fits, std::memory_order_release);
    }
    ReleaseCanvasBatchBuild(build);
}
} // namespace UI
