// GI data files from outside data: byte 0 picks the kind (input workspace, visibility, system core,
// material data, RGBX texture, texel grid, probe set core, probe positions), the rest is the file.
// A system core that is accepted is also solved once against a workspace of its point count, so
// the completion step's index checks are what keeps the solver inside its buffers.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "engine/lighting/gi/GIDataStore.h"
#include "engine/lighting/gi/GIKitGlue.h"
#include "engine/lighting/gi/QuarnGPUTexture.h"
#include "platform/gikit/GiData.h"
#include "platform/gikit/GiSolver.h"

namespace gidatafuzz
{
void SolveOnce(const Enlighten::RadSystemCore* core)
{
    const Enlighten::RadSystemCore::Header& h = core->GetFields();
    Enlighten::InputWorkspace* workspace = Enlighten::InputWorkspace::Create();
    workspace->GetFields().numPoints = h.numPoints;
    std::vector<Enlighten::SamplePoint> points(h.numPoints, Enlighten::SamplePoint{{0, 0, 0}, {0, 0, 1}});
    for (size_t i = 0; i < points.size(); ++i)
        points[i].position[0] = float(i);
    workspace->SetBlock(0, points.data(), uint32_t(points.size() * sizeof(Enlighten::SamplePoint)));
    std::vector<uint32_t> image(size_t(h.outputWidth) * h.outputHeight + 1);
    Enlighten::UpdateManagerProperties properties;
    Enlighten::CpuUpdateManager* manager = Geo::GeoNew<Enlighten::CpuUpdateManager>("FuzzManager", properties);
    QuarnGPUTexture* textures[2];
    for (int kind = 0; kind < 2; ++kind)
        textures[kind] = CreateGPUTexture(QuarnGPUTextureUpdater::Create(kind == 0 ? 11 : 3, int32_t(h.outputWidth * 4), int32_t(h.outputWidth),
                                                                         int32_t(h.outputHeight), image.data(), 1, kind, nullptr));
    Enlighten::IGpuTexture* kit[2] = {textures[0], textures[1]};
    Enlighten::SystemSolutionSpace* space = manager->AllocateSystemSolutionSpace(core, kit, Enlighten::kIrradianceOutputRGB9E5);
    Enlighten::BaseSystem* system = manager->AllocateSystem(space, workspace, nullptr);
    if (system != nullptr)
    {
        Enlighten::DirectionalLight light{{0, 0, -1, 0}, {1, 1, 1, 1}, -1};
        manager->Enqueue<Enlighten::UpdateLightCommandGeneric<Enlighten::DirectionalLight>>(light, Geo::GeoGuid{1, 1}, uint8_t(1));
        manager->EnqueueAddSystem(system);
        manager->Update();
        manager->Update();
    }
    else
        manager->ReleaseSystemSolutionSpace(space);
    manager->Release();
    textures[0]->Release();
    textures[1]->Release();
    workspace->Release();
}
// Material data that is accepted drives the emission path: every material made dynamic in turn
// through its ids, then the emissive buffer from a texture of the data's albedo size, so the
// completion step's material indices are what keeps the workspace reads inside it.
void EmitOnce(const Enlighten::ClusterAlbedoWorkspaceMaterialData* material)
{
    const uint32_t points = material->GetFields().numPoints;
    std::vector<uint8_t> workspace(Enlighten::CalcDynamicMaterialWorkspaceSize(material));
    std::vector<uint8_t> lookup(Enlighten::CalcMaterialGuidsLookupWorkspaceSize(material));
    std::vector<uint8_t> buffer(sizeof(Enlighten::PointColourBuffer) + size_t(points) * 16);
    Enlighten::DynamicMaterialWorkspace* w = Enlighten::InitialiseDynamicMaterialWorkspace(material, workspace.data());
    Enlighten::EmissiveBuffer* emissive = reinterpret_cast<Enlighten::EmissiveBuffer*>(buffer.data());
    emissive->numPoints = points;
    const float colour[4] = {1, 0, 0, 1};
    const uint32_t materials = material->GetNumMaterials();
    for (uint32_t m = 0; m < materials && m < 64; ++m)
    {
        const Enlighten::MaterialGuids& ids = material->GetMaterialGuids()[m];
        const Enlighten::MaterialGuids key{ids.instance, ids.system, Enlighten::kAnyGuid, Enlighten::kAnyGuid};
        if (Enlighten::InitialiseMaterialEmissiveAsDynamic(w, material, key, lookup.data()))
            Enlighten::SetMaterialEmissiveColour(w, material, key, colour, lookup.data());
    }
    // The run time's rebuild: from the materials alone (no render yet), then from a rendered
    // image of the data's albedo size (the fuzzer's stand-in for the meta pass, kept small).
    Enlighten::UpdateEmissiveBuffer(w, nullptr, 0, 0, emissive);
    const uint64_t width = material->GetFields().albedoWidth, height = material->GetFields().albedoHeight;
    if (width == 0 || height == 0 || width * height > (uint64_t(1) << 20))
        return;
    std::vector<uint8_t> texels(size_t(width * height) * 4, 200);
    Enlighten::UpdateEmissiveBuffer(w, texels.data(), int32_t(width), int32_t(height), emissive);
    const Enlighten::InputTextureDesc texture{texels.data(), int32_t(width), int32_t(height), int32_t(width * 4)};
    Enlighten::InitialiseEmissiveBufferFromTexture(w, material, &texture, 1, emissive, kGIEmissiveMaxValue);
}
} // namespace gidatafuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static GIKitAllocator s_Allocator;
    InstallGIKit(&s_Allocator);
    Enlighten::LogDispatcher::SetHandler(nullptr, nullptr); // refusals are expected here
    GIDataKind kind = GIDataKind(data[0] % kGIDataKindCount);
    Hash128 hash(1, 2);
    {
        GIDataStore store;
        Geo::MemoryStream stream(data + 1, size - 1);
        const bool read = ReadGIDataFromStream(store, kind, hash, stream);
        if (read && kind == kGISystemCore)
            gidatafuzz::SolveOnce(store.m_RadiosityData[hash].radSystemCore);
        if (read && kind == kGIMaterialData)
            gidatafuzz::EmitOnce(store.m_RadiosityData[hash].materialData);
        if (kind == kGISystemCore)
        {
            // Every section as well, not only the run time's.
            Geo::MemoryStream all(data + 1, size - 1);
            if (Enlighten::RadSystemCore* core = Enlighten::ReadRadSystemCore(all, Enlighten::kAllSections))
                core->Release();
        }
    }
    RemoveGIKit();
    return 0;
}
