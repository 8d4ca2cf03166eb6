#include "engine/lighting/ForwardLights.h"

#include <algorithm>
#include <cstring>
#include "engine/core/math/ColorRGBA.h"
#include "engine/lighting/LightCulling.h"
#include "engine/lighting/LightProbes.h"
#include "engine/lighting/SharedLightData.h"

namespace forwardlights_detail
{
const int kMaxForwardVertexLights = 4;
const int kMaxVertexLitLights = 8;

float FadeAcross(const ObjectLightScore* s, int i)
{
    const float span = s[i - 1].score - s[i + 1].score;
    if (span >= 1000.0f)
        return 1.0f;
    return std::clamp((s[i].score - s[i + 1].score) / (span + 0.001f), 0.0f, 1.0f);
}

// The occlusion of one light index for the object's probes.
float ProbeOcclusion(int32_t lightIndex, const ObjectLightingInput& object, const LightProbes* probes, float k)
{
    if (lightIndex == -1)
        return 1.0f;
    if (probes == nullptr)
        return 1.0f;
    const dynamic_array<LightProbeOcclusion>& occlusion = probes->GetBakedLightOcclusion();
    auto probeValue = [&](int32_t probe) {
        if (probe < 0 || size_t(probe) >= occlusion.size())
            return 1.0f;
        return occlusion[size_t(probe)].GetOcclusion(lightIndex);
    };
    if (object.useSingleProbe)
        return probeValue(object.singleProbeIndex);
    const dynamic_array<LightProbeTetrahedron>& cells = probes->GetData().m_Tetrahedralization.m_Tetrahedra;
    if (object.tetrahedron < 0 || size_t(object.tetrahedron) >= cells.size())
        return 1.0f;
    const LightProbeTetrahedron& t = cells[size_t(object.tetrahedron)];
    const int corners = t.indices[3] < 0 ? 3 : 4;
    float sum = 0.0f;
    for (int i = 0; i < corners; ++i)
        sum += object.probeWeights[i] * probeValue(t.indices[i]);
    return std::clamp(sum + k, 0.0f, 1.0f);
}

void AddProbeSH(SphericalHarmonicsL2& sh, const ObjectLightingInput& object, const LightProbes* probes, float scale)
{
    if (probes == nullptr || probes->GetData().GetProbeCount() == 0)
        return;
    if (object.lightProbeUsage != 1 && object.lightProbeUsage != 2)
        return;
    SphericalHarmonicsL2 probe;
    if (object.useSingleProbe)
    {
        probes->GetProbeCoefficients(object.singleProbeIndex, scale, probe);
        sh.Add(probe);
        return;
    }
    const dynamic_array<LightProbeTetrahedron>& cells = probes->GetData().m_Tetrahedralization.m_Tetrahedra;
    if (object.tetrahedron < 0 || size_t(object.tetrahedron) >= cells.size())
        return;
    const LightProbeTetrahedron& t = cells[size_t(object.tetrahedron)];
    const int corners = t.indices[3] < 0 ? 3 : 4;
    for (int i = 0; i < corners; ++i)
    {
        probes->GetProbeCoefficients(t.indices[i], scale, probe);
        sh.AddWeighted(probe, object.probeWeights[i]);
    }
}
} // namespace forwardlights_detail

size_t ObjectLightSet::GetByteSize() const
{
    const size_t count = size_t(GetLightCount());
    const size_t bytes = sizeof(ObjectLightSet) + count * sizeof(void*) + std::max<size_t>(count, 1) * sizeof(float);
    return (bytes + 7) & ~size_t(7);
}

float RenderModeScoreBias(int32_t renderMode)
{
    if (renderMode == 1)
        return 1000.0f;
    if (renderMode == 2)
        return -1000.0f;
    return 0.0f;
}

float ScoreLightForObject(const CameraLightEntry& entry, const Vector3f& objectCenter)
{
    float importance = entry.importance;
    float attenuation = 1.0f;
    if (entry.type == kLightDirectional)
    {
        if (entry.lightData != nullptr && entry.lightData->m_Shadows.m_Type != 0)
            importance *= 16.0f;
    }
    else
    {
        const float r2 = entry.range * entry.range;
        const float d2 = SqrMagnitude(objectCenter - entry.position);
        attenuation = r2 > 0.0f ? 1.0f / (1.0f + 25.0f * d2 / r2) : 0.0f;
    }
    return importance * attenuation + RenderModeScoreBias(entry.renderMode);
}

int ScoreObjectLights(const CameraLightList& list, const Vector3f& objectCenter, uint32_t layer,
                      ObjectLightScore* scores, int capacity)
{
    int count = 0;
    const uint32_t layerBit = 1u << (layer & 31);
    for (size_t i = 0; i < list.entries.size() && count < capacity; ++i)
    {
        const CameraLightEntry& e = list.entries[i];
        if ((e.cullingMask & layerBit) == 0)
            continue;
        scores[count++] = ObjectLightScore{uint32_t(i), ScoreLightForObject(e, objectCenter)};
    }
    std::stable_sort(scores, scores + count,
                     [](const ObjectLightScore& a, const ObjectLightScore& b) { return a.score > b.score; });
    return count;
}

void AddLightToSH(const Vector3f& center, const Vector3f& extents, const SharedLightData& light,
                  SphericalHarmonicsL2& sh, float weight)
{
    Vector3f direction;
    ColorRGBAf color = light.finalColor;
    if (light.m_Type == kLightDirectional)
        direction = -light.localToWorld.GetAxisZ();
    else
    {
        const Vector3f toLight = light.localToWorld.GetPosition() - center;
        const float lengthSquared = SqrMagnitude(toLight);
        direction = lengthSquared > 1e-30f ? toLight / std::sqrt(lengthSquared) : Vector3f();
        const float e2 = SqrMagnitude(extents);
        const float range = light.m_Type == kLightArea ? light.areaRange : light.m_Range;
        const float r2 = range * range;
        float a = 1.0f / (1.0f + 25.0f / r2 * std::max(lengthSquared, e2));
        if (e2 > r2)
            a *= r2 / e2;
        color = ColorRGBAf(color.r * a, color.g * a, color.b * a, color.a * a);
    }
    sh.AddDirectionalLight(direction,
                           ColorRGBAf(color.r * weight, color.g * weight, color.b * weight, color.a * weight));
}

void ComputeLightOcclusion(ObjectLightSet& set, const ObjectLightingInput& object, const LightProbes* probes,
                           float k)
{
    namespace d = forwardlights_detail;
    if (set.mainLight != nullptr)
        set.mainLightOcclusion = d::ProbeOcclusion(set.mainLight->probeOcclusionLightIndex, object, probes, k);
    float* occlusion = const_cast<float*>(set.GetOcclusion());
    const CameraLightEntry* const* lights = set.GetLights();
    for (int i = 0; i < set.GetLightCount(); ++i)
        occlusion[i] = d::ProbeOcclusion(lights[i]->probeOcclusionLightIndex, object, probes, k);
}

size_t AssignObjectLights(dynamic_array<uint8_t>& buffer, const ObjectLightScore* givenScores, int givenCount,
                          const CameraLightList& list, const ObjectLightingInput& object, bool skipFadingLights,
                          const ObjectLightCallOptions& options, float k)
{
    namespace d = forwardlights_detail;
    const uint8_t flags = options.flags;
    const bool vertexLit = (flags & kObjectLightsVertexLit) != 0;

    // Lights that are only fading out are left out when asked (not in the vertex-lit path).
    dynamic_array<ObjectLightScore> filtered(kMemTempAlloc);
    const ObjectLightScore* s = givenScores;
    int n = givenCount;
    if (skipFadingLights && !vertexLit)
    {
        for (int i = 0; i < givenCount; ++i)
            if (!list.entries[givenScores[i].lightIndex].isFading)
                filtered.push_back(givenScores[i]);
        s = filtered.data();
        n = int(filtered.size());
    }
    auto entryAt = [&](int i) -> const CameraLightEntry& { return list.entries[s[i].lightIndex]; };

    ObjectLightSet head;
    head.sh = options.ambientSH;
    head.mainLight = nullptr;
    head.mainLightOcclusion = 1.0f;
    head.pixelLightCount = 0;
    head.vertexLightCount = 0;
    head.pixelFade = 1.0f;
    head.vertexFade = 1.0f;
    const CameraLightEntry* pixel[64];
    const CameraLightEntry* vertex[d::kMaxVertexLitLights + 1];
    int pixelCount = 0, vertexCount = 0;

    if (vertexLit)
    {
        head.sh.Clear();
        for (int i = 0; i < n && vertexCount < d::kMaxVertexLitLights; ++i)
            vertex[vertexCount++] = &entryAt(i);
    }
    else
    {
        if (list.hasMainLight && !list.entries.empty())
        {
            const CameraLightEntry& main = list.entries[0];
            if ((main.cullingMask & (1u << (object.layer & 31))) != 0 && !main.hasCookie)
                head.mainLight = &main;
        }
        if ((flags & kObjectLightsProbesAndOcclusion) != 0)
            head.sh.Clear();
        int boundary = -1;
        int vertexBeforeDuplication = 0;
        bool fullAtDuplication = false;
        if ((flags & kObjectLightsNoAdditional) == 0)
        {
            for (int i = 0; i < n; ++i)
            {
                const CameraLightEntry& e = entryAt(i);
                if (s[i].lightIndex == 0 && head.mainLight != nullptr)
                    continue;
                const int32_t t = e.renderMode;
                if (head.mainLight == nullptr && e.type == kLightDirectional && t != 2 && !e.hasCookie)
                {
                    head.mainLight = &e;
                    continue;
                }
                const bool notPixel = (t != 1 && (t == 2 || pixelCount >= options.pixelLightLimit)) ||
                                      (flags & kObjectLightsNoPixelLights) != 0;
                if (!notPixel && pixelCount < 64)
                {
                    pixel[pixelCount++] = &e;
                    if (pixelCount == options.pixelLightLimit && t != 1)
                        boundary = i;
                }
                else if ((flags & kObjectLightsOnlyMainAndPixel) == 0)
                {
                    if (e.lightData == nullptr)
                        continue; // an entry a culling callback added without its light
                    if (e.type == kLightDirectional || vertexCount == d::kMaxForwardVertexLights)
                        AddLightToSH(object.center, object.extents, *e.lightData, head.sh, 1.0f);
                    else
                        vertex[vertexCount++] = &e;
                }
            }
            vertexBeforeDuplication = vertexCount;
            if (boundary > 0 && boundary < n - 1)
            {
                const float u = d::FadeAcross(s, boundary);
                head.pixelFade = u;
                if ((flags & kObjectLightsOnlyMainAndPixel) == 0 && s[boundary - 1].score - s[boundary + 1].score < 1000.0f)
                {
                    const CameraLightEntry& e = entryAt(boundary);
                    if (e.type == kLightDirectional && e.lightData != nullptr)
                        AddLightToSH(object.center, object.extents, *e.lightData, head.sh, 1.0f - u);
                    else
                    {
                        fullAtDuplication = vertexCount == d::kMaxForwardVertexLights;
                        for (int v = std::min(vertexCount, d::kMaxForwardVertexLights - 1); v > 0; --v)
                            vertex[v] = vertex[v - 1];
                        vertex[0] = &e;
                        vertexCount = std::min(vertexCount + 1, d::kMaxForwardVertexLights);
                    }
                }
            }
            if (vertexCount > 0)
            {
                head.vertexFade = 1.0f;
                const int j = pixelCount + vertexBeforeDuplication - 1 - (fullAtDuplication ? 1 : 0);
                if (j > 0 && j < n - 1)
                    head.vertexFade = d::FadeAcross(s, j);
            }
        }
    }
    head.pixelLightCount = pixelCount;
    head.vertexLightCount = vertexCount;

    const size_t offset = buffer.size();
    const size_t bytes = head.GetByteSize();
    buffer.resize_initialized(offset + bytes, uint8_t(0));
    uint8_t* at = buffer.data() + offset;
    std::memcpy(at, &head, sizeof(head));
    ObjectLightSet& set = *reinterpret_cast<ObjectLightSet*>(at);
    const CameraLightEntry** lights = const_cast<const CameraLightEntry**>(set.GetLights());
    for (int i = 0; i < pixelCount; ++i)
        lights[i] = pixel[i];
    for (int i = 0; i < vertexCount; ++i)
        lights[pixelCount + i] = vertex[i];
    float* occlusion = const_cast<float*>(set.GetOcclusion());
    for (int i = 0; i < std::max(set.GetLightCount(), 1); ++i)
        occlusion[i] = 1.0f;
    if ((flags & kObjectLightsProbesAndOcclusion) != 0)
    {
        if (!vertexLit)
            d::AddProbeSH(set.sh, object, options.lightProbes, options.realtimeProbeScale);
        ComputeLightOcclusion(set, object, options.lightProbes, k);
    }
    return offset;
}
