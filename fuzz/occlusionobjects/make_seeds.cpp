// Writes the seed corpus of the occlusion-objects fuzz target from the engine's own writers: each
// class in its binary form (also under the swapped and type-tree selectors) and cut short.
#include <cstdio>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/culling/OcclusionCullingData.h"
#include "engine/graphics/culling/OcclusionPortal.h"
#include "engine/graphics/renderer/Projector.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "fuzz/occlusionobjects/OcclusionObjectsFuzzSetup.h"

namespace
{
bool WriteOcclusionSeed(const std::string& folder, const std::string& name, uint8_t selector,
                        const dynamic_array<uint8_t>& bytes, size_t length)
{
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(&selector, 1, 1, f) == 1 && std::fwrite(bytes.data(), 1, length, f) == length;
    return std::fclose(f) == 0 && ok;
}

// Values away from the defaults, so a seed exercises the stored fields and the rebuild.
void ConfigureOcclusionSeed(Object& object, int index)
{
    switch (index)
    {
    case 0:
    {
        OcclusionCullingData& d = static_cast<OcclusionCullingData&>(object);
        const uint8_t baked[] = {4, 1, 0, 3, 2, 2};
        d.SetVisibilityData(baked, sizeof(baked));
        OcclusionScene a;
        a.sizeRenderers = 2;
        a.sizePortals = 1;
        a.scene = GUID(1, 2, 3, 4);
        OcclusionScene b;
        b.indexRenderers = 2;
        b.sizeRenderers = 2;
        b.indexPortals = 1;
        b.sizePortals = 1;
        b.scene = GUID(5, 6, 7, 8);
        d.GetScenes().push_back(a);
        d.GetScenes().push_back(b);
        break;
    }
    case 1:
    {
        OcclusionCullingSettings& s = static_cast<OcclusionCullingSettings&>(object);
        s.m_SceneGUID = GUID(1, 2, 3, 4);
        OcclusionReference<kOcclusionRendererReference> r;
        r.instanceID = 2;
        s.m_StaticRenderers.push_back(r);
        s.m_StaticRenderers.push_back(r);
        OcclusionReference<kOcclusionPortalReference> p;
        p.instanceID = 4;
        s.m_Portals.push_back(p);
        break;
    }
    case 2:
    {
        OcclusionArea& a = static_cast<OcclusionArea&>(object);
        a.m_Size = Vector3f(4, 5, 6);
        a.m_IsViewVolume = false;
        break;
    }
    case 3:
    {
        OcclusionPortal& p = static_cast<OcclusionPortal&>(object);
        p.m_Open = false;
        p.m_Size = Vector3f(2, 3, 4);
        break;
    }
    default:
    {
        Projector& p = static_cast<Projector&>(object);
        p.m_Orthographic = true;
        p.m_OrthographicSize = 3.0f;
        p.m_IgnoreLayers = 0x30;
        break;
    }
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    occlusionobjectsfuzz::InitializeOnce();
    const char* names[5] = {"data", "settings", "area", "portal", "projector"};
    int written = 0;
    for (int index = 0; index < 5; ++index)
    {
        Object* object = Object::Produce(occlusionobjectsfuzz::ClassOfSelector(uint8_t(index)), 0, kMemBaseObject,
                                         kCreateObjectDefault);
        object->Reset();
        ConfigureOcclusionSeed(*object, index);
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        WriteObjectToBuffer(*object, bytes);
        const std::string base = names[index];
        written += WriteOcclusionSeed(argv[1], base + "-binary", uint8_t(index), bytes, bytes.size());
        written += WriteOcclusionSeed(argv[1], base + "-swapped", uint8_t(index | 8), bytes, bytes.size());
        written += WriteOcclusionSeed(argv[1], base + "-typetree", uint8_t(index | 16), bytes, bytes.size());
        written += WriteOcclusionSeed(argv[1], base + "-truncated", uint8_t(index), bytes, bytes.size() / 2);
    }
    std::printf("%d seeds written\n", written);
    return written == 20 ? 0 : 1;
}
