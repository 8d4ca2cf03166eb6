// Writes the seed corpus of the renderer-objects fuzz target from the engine's own writers:
// each class in its binary form (also under the swapped and type-tree selectors) and cut short.
#include <cstdio>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "fuzz/rendererobjects/RendererObjectsFuzzSetup.h"

namespace
{
bool WriteRendererSeed(const std::string& folder, const std::string& name, uint8_t selector,
                       const dynamic_array<uint8_t>& bytes, size_t length)
{
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(&selector, 1, 1, f) == 1 && std::fwrite(bytes.data(), 1, length, f) == length;
    return std::fclose(f) == 0 && ok;
}

// Values away from the defaults, so a seed exercises the stored fields.
void ConfigureRendererSeed(Object& object, int index)
{
    if (index == 0)
    {
        Renderer& r = static_cast<Renderer&>(static_cast<Component&>(object));
        r.SetMaterialCount(3);
        r.SetShadowCastingMode(2);
        r.SetLightmapIndex(4, 0);
        r.SetStaticBatchInfo(1, 2);
        r.SetSortingOrder(-3);
    }
    else if (index == 2)
    {
        LODGroup& g = static_cast<LODGroup&>(object);
        g.SetSize(2.5f);
        g.SetFadeMode(1);
        g.SetAnimateCrossFading(true);
        g.ResetToDefaultLODs();
        g.GetLODs()[0].renderers.push_back(LODRenderer{11});
        g.GetLODs()[1].fadeTransitionWidth = 0.3f;
    }
    else
    {
        LightmapSettings& s = static_cast<LightmapSettings&>(object);
        LightmapData lightmaps[2];
        s.AppendLightmaps(1, lightmaps, 2);
        EnlightenSceneMapping& m = s.GetEnlightenSceneMapping();
        EnlightenSystemAtlasInformation atlas;
        m.m_SystemAtlases.push_back(atlas);
        EnlightenSystemInformation system;
        system.rendererSize = 1;
        m.m_Systems.push_back(system);
        EnlightenRendererInformation renderer;
        renderer.renderer = 7;
        m.m_Renderers.push_back(renderer);
        EnlightenTerrainChunksInformation chunks;
        m.m_TerrainChunks.push_back(chunks);
        s.SetLightmapsMode(0);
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
    rendererobjectsfuzz::InitializeOnce();
    const char* names[3] = {"renderer", "lightmapsettings", "lodgroup"};
    int written = 0;
    for (int index = 0; index < 3; ++index)
    {
        Object* object = Object::Produce(rendererobjectsfuzz::ClassOfSelector(uint8_t(index)), 0, kMemBaseObject,
                                         kCreateObjectDefault);
        object->Reset();
        ConfigureRendererSeed(*object, index);
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        WriteObjectToBuffer(*object, bytes);
        const std::string base = names[index];
        written += WriteRendererSeed(argv[1], base + "-binary", uint8_t(index), bytes, bytes.size());
        written += WriteRendererSeed(argv[1], base + "-swapped", uint8_t(index | 4), bytes, bytes.size());
        written += WriteRendererSeed(argv[1], base + "-typetree", uint8_t(index | 8), bytes, bytes.size());
        written += WriteRendererSeed(argv[1], base + "-truncated", uint8_t(index), bytes, bytes.size() / 2);
        DeleteObject(object);
    }
    std::printf("%d seeds written\n", written);
    return written == 12 ? 0 : 1;
}
