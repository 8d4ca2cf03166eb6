// Writes the seed corpus of the effect-objects fuzz target from the engine's own writers: a flare
// with elements across its images, a lens flare and a bordered GUI texture with values away from
// the defaults, each in its binary form (also under the swapped and type-tree selectors) and cut
// short.
#include <cstdio>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Rectf.h"
#include "engine/graphics/effects/Flare.h"
#include "engine/graphics/effects/GUITexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "fuzz/effectobjects/EffectObjectsFuzzSetup.h"

namespace
{
bool WriteEffectSeed(const std::string& folder, const std::string& name, uint8_t selector,
                     const dynamic_array<uint8_t>& bytes, size_t length)
{
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(&selector, 1, 1, f) == 1 && std::fwrite(bytes.data(), 1, length, f) == length;
    return std::fclose(f) == 0 && ok;
}

void ConfigureEffectSeed(Object& object, int index)
{
    if (index == 0)
    {
        Flare& flare = static_cast<Flare&>(object);
        flare.SetTextureLayout(3);
        flare.SetUseFog(false);
        for (uint32_t i = 0; i < 5; ++i)
        {
            FlareElement e;
            e.m_ImageIndex = i * 3;
            e.m_Position = float(i) * 0.25f - 0.5f;
            e.m_Size = 0.2f + float(i) * 0.1f;
            e.m_Rotate = (i & 1) != 0;
            flare.GetElementsForWrite().push_back(e);
        }
    }
    else if (index == 1)
    {
        LensFlare& lens = static_cast<LensFlare&>(static_cast<Component&>(object));
        lens.SetBrightness(1.5f);
        lens.SetFadeSpeed(2.0f);
        lens.SetIgnoreLayers(0x4u);
        lens.SetDirectional(true);
    }
    else
    {
        GUITexture& texture = static_cast<GUITexture&>(static_cast<Component&>(object));
        texture.SetBorders(4, 6, 2, 8);
        texture.SetPixelInset(Rectf(-32.0f, -16.0f, 64.0f, 32.0f));
        texture.SetColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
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
    effectobjectsfuzz::InitializeOnce();
    const char* names[3] = {"flare", "lensflare", "guitexture"};
    int written = 0;
    for (int index = 0; index < 3; ++index)
    {
        Object* object = Object::Produce(effectobjectsfuzz::ClassOfSelector(uint8_t(index)), 0, kMemBaseObject,
                                         kCreateObjectDefault);
        object->Reset();
        ConfigureEffectSeed(*object, index);
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        WriteObjectToBuffer(*object, bytes);
        const std::string base = names[index];
        written += WriteEffectSeed(argv[1], base + "-binary", uint8_t(index), bytes, bytes.size());
        written += WriteEffectSeed(argv[1], base + "-swapped", uint8_t(index | 4), bytes, bytes.size());
        written += WriteEffectSeed(argv[1], base + "-typetree", uint8_t(index | 8), bytes, bytes.size());
        written += WriteEffectSeed(argv[1], base + "-truncated", uint8_t(index), bytes, bytes.size() / 2);
        DeleteObject(object);
    }
    std::printf("%d seeds written\n", written);
    return written == 12 ? 0 : 1;
}
