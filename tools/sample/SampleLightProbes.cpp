#include "tools/sample/SampleLightProbes.h"

#include <cstring>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/lighting/LightProbes.h"
#include "engine/object/ClassTypes.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleGI.h"

namespace samplecontent
{
namespace samplelightprobes_detail
{
LightProbeTetrahedron SampleCell(const int32_t (&indices)[4], const int32_t (&neighbors)[4])
{
    LightProbeTetrahedron t;
    std::memcpy(t.indices, indices, sizeof(t.indices));
    std::memcpy(t.neighbors, neighbors, sizeof(t.neighbors));
    std::memset(t.matrix, 0, sizeof(t.matrix));
    return t;
}

// The inverse of the edge columns (c0 - c3, c1 - c3, c2 - c3) into the cell's 3x3 block.
void SetBarycentricMatrix(LightProbeTetrahedron& t, const dynamic_array<Vector3f>& positions)
{
    const Vector3f p3 = positions[size_t(t.indices[3])];
    const Vector3f a = positions[size_t(t.indices[0])] - p3;
    const Vector3f b = positions[size_t(t.indices[1])] - p3;
    const Vector3f c = positions[size_t(t.indices[2])] - p3;
    const float det = Dot(a, Cross(b, c));
    const Vector3f rows[3] = {Cross(b, c) / det, Cross(c, a) / det, Cross(a, b) / det};
    for (int r = 0; r < 3; ++r)
    {
        t.Get(r, 0) = rows[r].x;
        t.Get(r, 1) = rows[r].y;
        t.Get(r, 2) = rows[r].z;
    }
}
} // namespace samplelightprobes_detail

bool AddSceneLightProbes(MadeObjects& level, SerializedFileWriter& writer)
{
    namespace d = samplelightprobes_detail;
    LightProbes* probes = static_cast<LightProbes*>(level.Make(&TypeStorage::LightProbes, kLightProbesLocalID));
    LightmapSettings* settings =
        static_cast<LightmapSettings*>(level.Make(&TypeStorage::LightmapSettings, kLightmapSettingsLocalID));
    if (probes == nullptr || settings == nullptr)
        return false;
    probes->SetName("Sample Light Probes");
    LightProbeData& data = probes->GetData();
    const Vector3f centre(kSampleProbeCentre[0], kSampleProbeCentre[1], kSampleProbeCentre[2]);
    const float s = kSampleProbeSpacing;
    // A tetrahedron whose corners alternate the cube corners around the centre.
    const Vector3f corners[4] = {Vector3f(s, s, s), Vector3f(-s, -s, s), Vector3f(-s, s, -s), Vector3f(s, -s, -s)};
    for (const Vector3f& c : corners)
    {
        data.m_Positions.push_back(centre + c);
        data.m_Tetrahedralization.m_HullRays.push_back(Normalize(c));
    }
    // Cell 0 the tetrahedron; cells 1 to 4 the open cells beyond the faces opposite vertices
    // 0 to 3, each hull triangle ordered so (c2 - c0) x (c1 - c0) points outwards, linked to
    // its neighbours across the hull edges. Their zero polynomial keeps the ray parameter 0.
    dynamic_array<LightProbeTetrahedron>& cells = data.m_Tetrahedralization.m_Tetrahedra;
    cells.push_back(d::SampleCell({0, 1, 2, 3}, {1, 2, 3, 4}));
    d::SetBarycentricMatrix(cells[0], data.m_Positions);
    const int32_t faces[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
    for (const auto& f : faces)
    {
        int32_t tri[3] = {f[0], f[1], f[2]};
        const Vector3f a = data.m_Positions[size_t(tri[0])], b = data.m_Positions[size_t(tri[1])],
                       c = data.m_Positions[size_t(tri[2])];
        if (Dot(Cross(c - a, b - a), (a + b + c) / 3.0f - centre) < 0.0f)
        {
            const int32_t swap = tri[1];
            tri[1] = tri[2];
            tri[2] = swap;
        }
        cells.push_back(d::SampleCell({tri[0], tri[1], tri[2], -2}, {-1, -1, -1, 0}));
    }
    for (size_t a = 1; a < cells.size(); ++a)
        for (int k = 0; k < 3; ++k)
        {
            const int32_t e0 = cells[a].indices[(k + 1) % 3], e1 = cells[a].indices[(k + 2) % 3];
            for (size_t b = 1; b < cells.size(); ++b)
            {
                int shared = 0;
                for (int j = 0; b != a && j < 3; ++j)
                    shared += cells[b].indices[j] == e0 || cells[b].indices[j] == e1;
                if (shared == 2)
                    cells[a].neighbors[k] = int32_t(b);
            }
        }
    // Warm light from above on the upper probes, a cool sky below.
    const ColorRGBAf ambient[4] = {ColorRGBAf(0.35f, 0.3f, 0.25f, 1.0f), ColorRGBAf(0.15f, 0.2f, 0.3f, 1.0f),
                                   ColorRGBAf(0.3f, 0.28f, 0.25f, 1.0f), ColorRGBAf(0.12f, 0.18f, 0.3f, 1.0f)};
    probes->GetBakedCoefficients().resize(4);
    for (size_t i = 0; i < 4; ++i)
    {
        SphericalHarmonicsL2& sh = probes->GetBakedCoefficients()[i];
        sh.Clear();
        sh.AddAmbient(ambient[i]);
        sh.AddDirectionalLight(Vector3f(0.0f, 1.0f, 0.0f), ColorRGBAf(0.5f, 0.45f, 0.35f, 1.0f));
    }
    // The upper two probes take the real-time GI probe set's output.
    AddSampleGIMapping(settings->GetEnlightenSceneMapping(), data, 2);
    writer.AddObject(kLightProbesLocalID, *probes);
    settings->SetLightProbesID(probes->GetInstanceID());
    writer.AddObject(kLightmapSettingsLocalID, *settings);
    return true;
}
} // namespace samplecontent
