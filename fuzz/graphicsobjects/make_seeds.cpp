// Writes the seed corpus of the graphics-objects fuzz target from the engine's own writers:
// each class in its binary form (also under the swapped and type-tree selectors) and cut short.
#include <cstdio>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/TagManager.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "fuzz/graphicsobjects/GraphicsObjectsFuzzSetup.h"

namespace
{
bool WriteSeed(const std::string& folder, const std::string& name, uint8_t selector, const dynamic_array<uint8_t>& bytes,
               size_t length)
{
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(&selector, 1, 1, f) == 1 && std::fwrite(bytes.data(), 1, length, f) == length;
    return std::fclose(f) == 0 && ok;
}

// Values away from the defaults, so a seed exercises the stored fields.
void Configure(Object& object, int index)
{
    if (index == 0)
    {
        Camera& c = static_cast<Camera&>(object);
        c.SetOrthographic(true);
        c.SetNormalizedViewportRect(Rectf(0.1f, 0.1f, 0.5f, 0.5f));
        c.SetStereoTargetEye(7);
        c.SetRenderingPath(9);
    }
    else if (index == 1)
    {
        QualitySettings& q = static_cast<QualitySettings&>(object);
        q.GetLevelsForWrite()[0].shadowCascades = 3;
        q.GetLevelsForWrite()[1].lodBias = -1.0f;
        q.SetCurrentIndexRaw(9);
    }
    else if (index == 2)
    {
        GraphicsSettings& g = static_cast<GraphicsSettings&>(object);
        PlatformShaderDefines d;
        d.shaderPlatform = 3;
        g.GetShaderDefinesPerShaderCompiler().push_back(d);
        VariantCollectionRef r;
        g.GetPreloadedShaders().push_back(r);
    }
    else
    {
        TagManager& t = static_cast<TagManager&>(object);
        t.RegisterDefaultTag(20000, core::string("Enemy"));
        t.RegisterDefaultLayer(9, core::string("Water2"));
        SortingLayerEntry e;
        e.name = "Front";
        e.uniqueID = 9;
        t.GetSortingLayersForWrite().push_back(e);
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
    graphicsobjectsfuzz::InitializeOnce();
    const char* names[4] = {"camera", "quality", "graphics", "tags"};
    int written = 0;
    for (int index = 0; index < 4; ++index)
    {
        Object* object = Object::Produce(graphicsobjectsfuzz::ClassOfSelector(uint8_t(index)), 0, kMemBaseObject,
                                         kCreateObjectDefault);
        object->Reset();
        Configure(*object, index);
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        WriteObjectToBuffer(*object, bytes);
        const std::string base = names[index];
        written += WriteSeed(argv[1], base + "-binary", uint8_t(index), bytes, bytes.size());
        written += WriteSeed(argv[1], base + "-swapped", uint8_t(index | 4), bytes, bytes.size());
        written += WriteSeed(argv[1], base + "-typetree", uint8_t(index | 8), bytes, bytes.size());
        written += WriteSeed(argv[1], base + "-truncated", uint8_t(index), bytes, bytes.size() / 2);
        DeleteObject(object);
    }
    std::printf("%d seeds written\n", written);
    return written == 16 ? 0 : 1;
}
