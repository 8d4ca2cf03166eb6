// Writes the seed corpus of the light-probes fuzz target from the engine's own writer: one
// tetrahedron with its four outer cells, a probe set and its map entry, in each form and cut
// short.
#include <cstdio>
#include <cstring>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/lighting/LightProbes.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "fuzz/lightprobes/LightProbesFuzzSetup.h"

namespace
{
bool WriteProbeSeed(const std::string& folder, const std::string& name, uint8_t selector,
                    const dynamic_array<uint8_t>& bytes, size_t length)
{
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(&selector, 1, 1, f) == 1 && std::fwrite(bytes.data(), 1, length, f) == length;
    return std::fclose(f) == 0 && ok;
}

LightProbeTetrahedron SeedCell(int32_t i0, int32_t i1, int32_t i2, int32_t i3, int32_t n0, int32_t n1, int32_t n2,
                               int32_t n3)
{
    LightProbeTetrahedron t;
    const int32_t indices[4] = {i0, i1, i2, i3};
    const int32_t neighbors[4] = {n0, n1, n2, n3};
    std::memcpy(t.indices, indices, sizeof(indices));
    std::memcpy(t.neighbors, neighbors, sizeof(neighbors));
    std::memset(t.matrix, 0, sizeof(t.matrix));
    return t;
}

void FillSeedProbes(LightProbes& probes)
{
    LightProbeData& data = probes.GetData();
    const Vector3f positions[4] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, 0)};
    for (const Vector3f& p : positions)
    {
        data.m_Positions.push_back(p);
        data.m_Tetrahedralization.m_HullRays.push_back(p - Vector3f(0.25f, 0.25f, 0.25f));
    }
    LightProbeTetrahedron inner = SeedCell(0, 1, 2, 3, 1, 2, 3, 4);
    inner.Get(0, 0) = inner.Get(1, 1) = inner.Get(2, 2) = 1.0f;
    data.m_Tetrahedralization.m_Tetrahedra.push_back(inner);
    data.m_Tetrahedralization.m_Tetrahedra.push_back(SeedCell(3, 1, 2, -1, 2, 3, 4, 0));
    data.m_Tetrahedralization.m_Tetrahedra.push_back(SeedCell(3, 2, 0, -2, 4, 3, 1, 0));
    data.m_Tetrahedralization.m_Tetrahedra.push_back(SeedCell(3, 0, 1, -1, 4, 1, 2, 0));
    data.m_Tetrahedralization.m_Tetrahedra.push_back(SeedCell(0, 2, 1, -2, 1, 3, 2, 0));
    data.m_Tetrahedralization.m_Tetrahedra[1].Get(1, 3) = -1.0f;
    data.m_Tetrahedralization.m_Tetrahedra[2].Get(0, 0) = 0.5f;
    data.m_ProbeSets.push_back(ProbeSetIndex{Hash128(1u, 2u, 3u, 4u), 0, 4});
    data.m_NonTetrahedralizedProbeSetIndexMap.push_back(ProbeSetMapEntry{Hash128(1u, 2u, 3u, 4u), 0});
    probes.GetBakedCoefficients().resize(4);
    probes.GetBakedCoefficients()[0].sh[0] = 1.0f;
    probes.GetBakedLightOcclusion().resize(4);
    probes.GetBakedLightOcclusion()[2].m_ProbeOcclusionLightIndex[0] = 0;
    probes.GetBakedLightOcclusion()[2].m_OcclusionMaskChannel[0] = 1;
    probes.GetBakedLightOcclusion()[2].m_Occlusion[0] = 0.5f;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    lightprobesfuzz::InitializeOnce();
    Object* object = Object::Produce(&TypeStorage::LightProbes, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    object->SetName("Seed");
    FillSeedProbes(*static_cast<LightProbes*>(object));
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteObjectToBuffer(*object, bytes);
    int written = 0;
    written += WriteProbeSeed(argv[1], "lightprobes-binary", 0, bytes, bytes.size());
    written += WriteProbeSeed(argv[1], "lightprobes-swapped", 1, bytes, bytes.size());
    written += WriteProbeSeed(argv[1], "lightprobes-typetree", 2, bytes, bytes.size());
    written += WriteProbeSeed(argv[1], "lightprobes-truncated", 0, bytes, bytes.size() / 2);
    DeleteObject(object);
    std::printf("%d seeds written\n", written);
    return written == 4 ? 0 : 1;
}
