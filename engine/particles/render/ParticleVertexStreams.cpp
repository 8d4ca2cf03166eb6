#include "engine/particles/render/ParticleVertexStreams.h"

#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/utility/XXHash.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/render/ParticleGeometry.h"

namespace particlevertexstreams_detail
{
// Floats per kind; Position, Normal, Tangent and Color are not in the staging row.
const uint8_t kFloatCounts[kParticleStreamKindCount] = {
    0, 0, 0, 0,             // position, normal, tangent, colour
    2, 2, 2, 2,             // UV to UV4
    1, 1, 3, 1,             // sheet blend, sheet frame, centre, vertex index
    1, 2, 3,                // sizes
    1, 3, 1, 3,             // rotation, rotation 3D, rotational speed, rotational speed 3D
    3, 1, 1, 1,             // velocity, speed, age fraction, inverse start lifetime
    1, 2, 3, 4, 1, 2, 3, 4, // fixed random, age random
    1, 2, 3, 4, 1, 2, 3, 4, // custom data 1 and 2
    1, 2, 3, 1, 2, 3,       // noise sum, noise impulse
};
const char kUnexpectedStream[] = "Unexpected Particle System vertex stream (%d)";
uint8_t g_ListedMarker = 1;

void ReportInvalid(uint32_t value)
{
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, kUnexpectedStream, int(value));
}

void AddFloats(ChannelFormatAndDimension* formats, int& p, int& t, int n)
{
    if (p + n >= 4)
    {
        formats[kShaderChannelTexCoord0 + (t < 3 ? t : 3)] = {kChannelFormatFloat, 4};
        ++t;
        p = p + n - 4;
    }
    else
        p += n;
}

inline float SizeValue(const ParticleBuffer& ps, int axis, size_t i)
{
    const dynamic_array<float>* arrays = ps.usesCurrentSize ? ps.size : ps.startSize;
    return ps.uses3DSize ? arrays[axis][i] : arrays[0][i];
}
} // namespace particlevertexstreams_detail

int ParticleStreamFloatCount(uint32_t kind)
{
    return kind < kParticleStreamKindCount ? particlevertexstreams_detail::kFloatCounts[kind] : 0;
}

uint8_t* ParticleStreamListedMarker()
{
    return &particlevertexstreams_detail::g_ListedMarker;
}

float ParticleStreamRandom(uint32_t x)
{
    const uint32_t w = x * 0x6AB51B9Du + 0x714ACB3Fu;
    const uint32_t t = x ^ (x << 11);
    const uint32_t r = (w ^ (w >> 19) ^ t ^ (t >> 8)) & 0x7FFFFFu;
    uint32_t bits = 0x34000001u;
    float factor;
    std::memcpy(&factor, &bits, sizeof(factor));
    return float(r) * factor;
}

void BuildVertexStreamLayout(ParticleRenderSettings& s)
{
    namespace d = particlevertexstreams_detail;
    const bool custom = s.m_UseCustomVertexStreams;
    const bool meshMode = s.m_RenderMode == kParticleRenderMesh && !custom;
    if ((!custom || std::memcmp(s.activeStreams, s.m_VertexStreams, kParticleStreamListBytes) == 0) && !meshMode &&
        s.layoutBuiltForCustom == custom && s.vertexFormat != nullptr)
        return;
    std::memcpy(s.activeStreams, s.m_VertexStreams, kParticleStreamListBytes);
    s.layoutBuiltForCustom = custom;
    s.vertexStride = 0;
    s.extraStreamBytes = 0;
    s.uvStreamCount = 0;
    ChannelFormatAndDimension formats[kShaderChannelCount];
    std::memset(formats, 0, sizeof(formats));
    const Mesh* firstMesh = s.resolvedMeshes[0];
    const VertexData* meshVertices = firstMesh != nullptr ? &firstMesh->GetSharedData().vertexData : nullptr;
    if (!custom && s.m_RenderMode != kParticleRenderMesh)
    {
        const uint8_t fixed[5] = {kParticleStreamPosition, kParticleStreamNormal, kParticleStreamColor,
                                  kParticleStreamUV, kParticleStreamListEnd};
        std::memcpy(s.activeStreams, fixed, sizeof(fixed));
    }
    else if (!custom && meshVertices != nullptr)
    {
        int n = 0;
        s.activeStreams[n++] = kParticleStreamPosition;
        if (meshVertices->GetChannel(kShaderChannelNormal).dimension > 0)
            s.activeStreams[n++] = kParticleStreamNormal;
        s.activeStreams[n++] = kParticleStreamColor;
        if (meshVertices->GetChannel(kShaderChannelTangent).dimension > 0)
            s.activeStreams[n++] = kParticleStreamTangent;
        s.activeStreams[n] = kParticleStreamListEnd;
    }
    s.needsNoiseSum = false;
    s.needsNoiseImpulse = false;
    uint32_t stride = 0, extra = 0;
    int p = 0, t = 0;
    for (int k = 0; k < kParticleMaxStreams && s.activeStreams[k] != kParticleStreamListEnd; ++k)
    {
        const uint32_t kind = s.activeStreams[k];
        if (kind > kParticleStreamListEnd)
        {
            d::ReportInvalid(kind);
            continue;
        }
        // The four kinds of their own channels count once: a vertex has one of each.
        if (kind <= kParticleStreamColor && (kind == kParticleStreamPosition   ? formats[kShaderChannelVertex].dimension
                                             : kind == kParticleStreamNormal  ? formats[kShaderChannelNormal].dimension
                                             : kind == kParticleStreamTangent ? formats[kShaderChannelTangent].dimension
                                                                              : formats[kShaderChannelColor].dimension) != 0)
            continue;
        switch (kind)
        {
        case kParticleStreamPosition:
            stride += 12;
            formats[kShaderChannelVertex] = {kChannelFormatFloat, 3};
            break;
        case kParticleStreamNormal:
            stride += 12;
            formats[kShaderChannelNormal] = {kChannelFormatFloat, 3};
            break;
        case kParticleStreamTangent:
            stride += 16;
            formats[kShaderChannelTangent] = {kChannelFormatFloat, 4};
            break;
        case kParticleStreamColor:
            stride += 4;
            formats[kShaderChannelColor] = {kChannelFormatColor, 4};
            break;
        default:
        {
            const int n = d::kFloatCounts[kind];
            extra += 4u * uint32_t(n);
            d::AddFloats(formats, p, t, n);
            if (kind >= kParticleStreamUV && kind <= kParticleStreamUV4)
                ++s.uvStreamCount;
            if (kind >= kParticleStreamNoiseSumX && kind <= kParticleStreamNoiseSumXYZ)
                s.needsNoiseSum = true;
            if (kind >= kParticleStreamNoiseImpulseX && kind <= kParticleStreamNoiseImpulseXYZ)
                s.needsNoiseImpulse = true;
            break;
        }
        }
    }
    if (p > 0)
        formats[kShaderChannelTexCoord0 + (t < 3 ? t : 3)] = {kChannelFormatFloat, uint8_t(p)};
    // Every writer emits a position: a list without one still gets its 12 bytes.
    if (formats[kShaderChannelVertex].dimension == 0)
    {
        stride += 12;
        formats[kShaderChannelVertex] = {kChannelFormatFloat, 3};
    }
    stride += extra;
    if (meshMode && meshVertices != nullptr)
    {
        int u = 0;
        for (int k = 0; k < 4; ++k)
            if (meshVertices->GetChannel(kShaderChannelTexCoord0 + k).dimension > 0)
                u = k + 1;
        s.uvStreamCount = uint16_t(u);
        stride += u == 1 ? 8 : (u >= 2 ? 8 * u + 8 : 0);
        for (int k = 0; k < u; ++k)
            formats[kShaderChannelTexCoord0 + k] = {kChannelFormatFloat, uint8_t(k == 1 ? 4 : 2)};
    }
    s.vertexStride = uint16_t(stride);
    s.extraStreamBytes = uint16_t(extra);
    uint32_t mask = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (formats[c].dimension != 0)
            mask |= 1u << c;
    ChannelLayout layout;
    std::memset(&layout, 0, sizeof(layout));
    BuildVertexChannelsForMask(mask, formats, layout.channels);
    s.vertexFormat = GetMeshVertexFormatManager().GetVertexFormat(layout);
    s.streamLayoutHash = custom ? ComputeXXHash32(s.activeStreams, kParticleStreamListBytes, 0x8F37154Bu) : 0u;
}

void WriteStreamStaging(const uint8_t* list, uint8_t* rowBase, uint32_t rowStride, bool rotation3D,
                        const ParticleBuildRecord& record, const ParticleBuffer& ps,
                        const ParticleScratchArrays& scratch, ParticleStreamSlots& slots)
{
    namespace d = particlevertexstreams_detail;
    std::memset(slots.slots, 0, sizeof(slots.slots));
    const size_t count = ps.GetCount();
    uint32_t o = 0;
    for (int k = 0; k < kParticleMaxStreams && list[k] != kParticleStreamListEnd; ++k)
    {
        const uint32_t kind = list[k];
        if (kind > kParticleStreamListEnd)
        {
            d::ReportInvalid(kind);
            continue;
        }
        const int n = d::kFloatCounts[kind];
        if (n == 0)
        {
            slots.slots[kind] = ParticleStreamListedMarker();
            continue;
        }
        uint8_t* column = rowBase + o;
        auto put = [&](size_t i, int c, float v) { std::memcpy(column + i * rowStride + 4u * uint32_t(c), &v, 4); };
        switch (kind)
        {
        case kParticleStreamUV:
        case kParticleStreamUV2:
        case kParticleStreamUV3:
        case kParticleStreamUV4:
        case kParticleStreamCenter:
        case kParticleStreamVertexIndex:
            slots.slots[kind] = column;
            break;
        case kParticleStreamVelocity:
        case kParticleStreamSpeed:
            slots.slots[kind] = column;
            for (size_t i = 0; i < count; ++i)
            {
                const float vx = ps.velocity[0][i] + ps.animatedVelocity[0][i];
                const float vy = ps.velocity[1][i] + ps.animatedVelocity[1][i];
                const float vz = ps.velocity[2][i] + ps.animatedVelocity[2][i];
                if (kind == kParticleStreamVelocity)
                {
                    put(i, 0, vx);
                    put(i, 1, vy);
                    put(i, 2, vz);
                }
                else
                    put(i, 0, std::sqrt(vx * vx + vy * vy + vz * vz));
            }
            break;
        case kParticleStreamSheetBlend:
        case kParticleStreamSheetFrame:
            for (size_t i = 0; i < count; ++i)
            {
                float v = 0.0f;
                if (scratch.frames != nullptr)
                {
                    const float f = scratch.frames[i] * record.frameCount;
                    v = kind == kParticleStreamSheetFrame ? f : f - std::trunc(f);
                }
                put(i, 0, v);
            }
            break;
        case kParticleStreamSizeX:
        case kParticleStreamSizeXY:
        case kParticleStreamSizeXYZ:
            for (size_t i = 0; i < count; ++i)
                for (int c = 0; c < n; ++c)
                    put(i, c, d::SizeValue(ps, c, i));
            break;
        case kParticleStreamRotation:
            for (size_t i = 0; i < count; ++i)
                put(i, 0, ps.rotation[2][i]);
            break;
        case kParticleStreamRotation3D:
            for (size_t i = 0; i < count; ++i)
            {
                const bool full = rotation3D && ps.uses3DRotation;
                put(i, 0, full ? ps.rotation[0][i] : 0.0f);
                put(i, 1, full ? ps.rotation[1][i] : 0.0f);
                put(i, 2, ps.rotation[2][i]);
            }
            break;
        case kParticleStreamRotationalSpeed:
            for (size_t i = 0; i < count; ++i)
                put(i, 0, ps.usesRotationalSpeed ? ps.rotationalSpeed[2][i] : 0.0f);
            break;
        case kParticleStreamRotationalSpeed3D:
            for (size_t i = 0; i < count; ++i)
            {
                const bool any = ps.usesRotationalSpeed;
                const bool full = any && rotation3D && ps.uses3DRotation;
                put(i, 0, full ? ps.rotationalSpeed[0][i] : 0.0f);
                put(i, 1, full ? ps.rotationalSpeed[1][i] : 0.0f);
                put(i, 2, any ? ps.rotationalSpeed[2][i] : 0.0f);
            }
            break;
        case kParticleStreamAgeFraction:
            for (size_t i = 0; i < count; ++i)
                put(i, 0, ps.lifetimePercent[i] * 0.01f);
            break;
        case kParticleStreamInverseStartLifetime:
            for (size_t i = 0; i < count; ++i)
                put(i, 0, ps.invStartLifetime[i]);
            break;
        default:
            if (kind >= kParticleStreamFixedRandomX && kind <= kParticleStreamAgeRandomXYZW)
            {
                const bool aged = kind >= kParticleStreamAgeRandomX;
                for (size_t i = 0; i < count; ++i)
                {
                    const uint32_t a = aged ? uint32_t(int32_t(ps.lifetimePercent[i] * 100000.0f)) : 0u;
                    for (int c = 0; c < n; ++c)
                        put(i, c, ParticleStreamRandom(ps.randomSeed[i] + a + 0x3FB09A55u + uint32_t(c)));
                }
            }
            else
            {
                const dynamic_array<float>* source = nullptr;
                bool present = false;
                if (kind >= kParticleStreamCustomData1X && kind <= kParticleStreamCustomData1XYZW)
                    source = ps.customData1, present = ps.usesCustomData1;
                else if (kind >= kParticleStreamCustomData2X && kind <= kParticleStreamCustomData2XYZW)
                    source = ps.customData2, present = ps.usesCustomData2;
                else if (kind >= kParticleStreamNoiseSumX && kind <= kParticleStreamNoiseSumXYZ)
                    source = ps.noiseSum, present = ps.usesNoiseSum;
                else
                    source = ps.noiseImpulse, present = ps.usesNoiseImpulse;
                for (size_t i = 0; i < count; ++i)
                    for (int c = 0; c < n; ++c)
                        put(i, c, present && source[c].size() > i ? source[c][i] : 0.0f);
            }
            break;
        }
        o += 4u * uint32_t(n);
    }
}
