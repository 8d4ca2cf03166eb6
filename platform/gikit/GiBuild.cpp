#include "platform/gikit/GiBuild.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace Enlighten
{
void BuiltSystem::Release()
{
    if (workspace != nullptr)
        workspace->Release();
    ReleaseVisibilityData(visibility);
    if (core != nullptr)
        core->Release();
    if (material != nullptr)
        material->Release();
    workspace = nullptr;
    visibility = nullptr;
    core = nullptr;
    material = nullptr;
}

namespace buildDetail
{
const float kPi = 3.14159265358979f;

float Dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Form factor of a source patch (position, normal, area) seen from a receiver point.
float DiskFormFactor(const float* rp, const float* rn, const float* sp, const float* sn, float area)
{
    float d[3] = {sp[0] - rp[0], sp[1] - rp[1], sp[2] - rp[2]};
    float r2 = Dot3(d, d);
    if (!(r2 > 0.0f))
        return 0.0f;
    float r = std::sqrt(r2);
    float cr = Dot3(rn, d) / r;
    float cs = -Dot3(sn, d) / r;
    if (cr <= 0.0f || cs <= 0.0f)
        return 0.0f;
    return cr * cs * area / (kPi * r2 + area);
}
} // namespace buildDetail

bool BuildQuadSystem(const Geo::GeoGuid& guid, const QuadDesc* quads, uint32_t quadCount, uint32_t outputWidth,
                     uint32_t outputHeight, BuiltSystem& out, const MaterialGuids* quadMaterials)
{
    std::vector<SamplePoint> points;
    std::vector<float> areas;
    std::vector<PointMaterial> materials;
    std::vector<uint32_t> texels;
    std::vector<uint32_t> pointQuad;
    std::vector<uint32_t> texelPoint(size_t(outputWidth) * outputHeight, 0xFFFFFFFFu);
    for (uint32_t q = 0; q < quadCount; ++q)
    {
        const QuadDesc& d = quads[q];
        float n[3] = {d.edgeU[1] * d.edgeV[2] - d.edgeU[2] * d.edgeV[1], d.edgeU[2] * d.edgeV[0] - d.edgeU[0] * d.edgeV[2],
                      d.edgeU[0] * d.edgeV[1] - d.edgeU[1] * d.edgeV[0]};
        float len = std::sqrt(buildDetail::Dot3(n, n));
        if (!(len > 0.0f) || d.pointsU == 0 || d.pointsV == 0)
            return false;
        float area = len / float(d.pointsU * d.pointsV);
        for (uint32_t v = 0; v < d.pointsV; ++v)
            for (uint32_t u = 0; u < d.pointsU; ++u)
            {
                float fu = (float(u) + 0.5f) / float(d.pointsU), fv = (float(v) + 0.5f) / float(d.pointsV);
                SamplePoint p;
                for (int c = 0; c < 3; ++c)
                {
                    p.position[c] = d.origin[c] + d.edgeU[c] * fu + d.edgeV[c] * fv;
                    p.normal[c] = n[c] / len;
                }
                uint32_t x = d.outputX + u, y = d.outputY + v;
                if (x >= outputWidth || y >= outputHeight)
                    return false;
                texelPoint[size_t(y) * outputWidth + x] = uint32_t(points.size());
                texels.push_back(y * outputWidth + x);
                PointMaterial m;
                std::memcpy(m.albedo, d.albedo, sizeof(m.albedo));
                std::memcpy(m.emission, d.emission, sizeof(m.emission));
                materials.push_back(m);
                pointQuad.push_back(q);
                points.push_back(p);
                areas.push_back(area);
            }
    }
    uint32_t n = uint32_t(points.size());
    std::vector<uint32_t> ffBlock(n + 1, 0);
    std::vector<FormFactor> factors;
    std::vector<float> sky(n, 1.0f);
    for (uint32_t p = 0; p < n; ++p)
    {
        float sum = 0.0f;
        for (uint32_t s = 0; s < n; ++s)
        {
            if (s == p)
                continue;
            float f = buildDetail::DiskFormFactor(points[p].position, points[p].normal, points[s].position, points[s].normal, areas[s]);
            if (f > 0.0f)
            {
                factors.push_back(FormFactor{s, f});
                sum += f;
            }
        }
        ffBlock[p + 1] = uint32_t(factors.size());
        sky[p] = sum < 1.0f ? 1.0f - sum : 0.0f;
    }
    std::vector<uint8_t> main((size_t(n) + 1) * 4 + factors.size() * sizeof(FormFactor));
    std::memcpy(main.data(), ffBlock.data(), (size_t(n) + 1) * 4);
    if (!factors.empty())
        std::memcpy(main.data() + (size_t(n) + 1) * 4, factors.data(), factors.size() * sizeof(FormFactor));
    size_t texelCount = size_t(outputWidth) * outputHeight;
    std::vector<uint32_t> offsets(texelCount + 1, 0);
    std::vector<TexelWeight> weights;
    for (size_t t = 0; t < texelCount; ++t)
    {
        if (texelPoint[t] != 0xFFFFFFFFu)
            weights.push_back(TexelWeight{texelPoint[t], 1.0f});
        offsets[t + 1] = uint32_t(weights.size());
    }
    std::vector<uint8_t> texelBlock((texelCount + 1) * 4 + weights.size() * sizeof(TexelWeight));
    std::memcpy(texelBlock.data(), offsets.data(), (texelCount + 1) * 4);
    if (!weights.empty())
        std::memcpy(texelBlock.data() + (texelCount + 1) * 4, weights.data(), weights.size() * sizeof(TexelWeight));

    out.workspace = InputWorkspace::Create();
    out.core = RadSystemCore::Create();
    out.material = ClusterAlbedoWorkspaceMaterialData::Create();
    out.visibility = CreateVisibilityData(sky.data(), n);
    if (out.workspace == nullptr || out.core == nullptr || out.material == nullptr || out.visibility == nullptr)
    {
        out.Release();
        return false;
    }
    out.workspace->GetFields() = InputWorkspace::Header{0xFFFF, 0, n, outputWidth, outputHeight};
    bool ok = out.workspace->SetBlock(0, points.data(), uint32_t(n * sizeof(SamplePoint)));
    ok = ok && out.workspace->SetBlock(1, areas.data(), n * 4);
    RadSystemCore::Header& h = out.core->GetFields();
    h.guid = guid;
    h.format = 0xFFFF;
    h.numPoints = n;
    h.outputWidth = outputWidth;
    h.outputHeight = outputHeight;
    h.numFormFactors = uint32_t(factors.size());
    h.numTexelWeights = uint32_t(weights.size());
    ok = ok && out.core->SetBlock(0, main.data(), uint32_t(main.size()));
    ok = ok && out.core->SetBlock(2, texelBlock.data(), uint32_t(texelBlock.size()));
    // A small debug table in the sections the run time skips.
    uint32_t debug[2] = {n, uint32_t(factors.size())};
    ok = ok && out.core->SetBlock(1, debug, sizeof(debug), 8) && out.core->SetBlock(3, debug, sizeof(debug), 1);
    out.material->GetFields() = ClusterAlbedoWorkspaceMaterialData::Header{0, 0, n, outputWidth, outputHeight};
    ok = ok && out.material->SetBlock(0, materials.data(), uint32_t(n * sizeof(PointMaterial)));
    ok = ok && out.material->SetBlock(1, texels.data(), n * 4);
    if (quadMaterials != nullptr)
        ok = ok && out.material->SetMaterialTable(quadMaterials, quadCount, pointQuad.data());
    ok = ok && out.workspace->Complete() && out.core->Complete() && out.material->Complete();
    if (!ok)
        out.Release();
    return ok;
}

RadProbeSetCore* BuildProbeSet(const Geo::GeoGuid& guid, const BuiltSystem& system, const float* positions, uint32_t count)
{
    if (system.workspace == nullptr || system.core == nullptr)
        return nullptr;
    const SamplePoint* points = system.workspace->GetPoints();
    const float* areas = system.workspace->GetAreas();
    uint32_t n = system.workspace->GetNumPoints();
    std::vector<uint32_t> offsets(size_t(count) + 1, 0);
    std::vector<ProbeWeight> weights;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float* pp = positions + size_t(i) * 3;
        for (uint32_t q = 0; q < n; ++q)
        {
            float d[3] = {points[q].position[0] - pp[0], points[q].position[1] - pp[1], points[q].position[2] - pp[2]};
            float r2 = buildDetail::Dot3(d, d);
            if (!(r2 > 0.0f))
                continue;
            float r = std::sqrt(r2);
            float cs = -buildDetail::Dot3(points[q].normal, d) / r;
            if (cs <= 0.0f)
                continue;
            float area = areas != nullptr ? areas[q] : 1.0f;
            weights.push_back(ProbeWeight{q, cs * area / (buildDetail::kPi * r2 + area), {d[0] / r, d[1] / r, d[2] / r}});
        }
        offsets[i + 1] = uint32_t(weights.size());
    }
    RadProbeSetCore* core = RadProbeSetCore::Create();
    if (core == nullptr)
        return nullptr;
    RadProbeSetCore::Header& h = core->GetFields();
    h.guid = guid;
    h.format = 0xFFFF;
    h.numProbes = count;
    h.numWeights = uint32_t(weights.size());
    h.systemGuid = system.core->GetFields().guid;
    bool ok = core->SetBlock(0, offsets.data(), uint32_t(offsets.size() * 4), 1) &&
              core->SetBlock(1, weights.data(), uint32_t(weights.size() * sizeof(ProbeWeight)), 8) && core->Complete();
    if (!ok)
    {
        core->Release();
        return nullptr;
    }
    return core;
}
} // namespace Enlighten
