// Writes the seed corpus of the line-objects fuzz target from the engine's own writers: a line and
// a trail with values away from the defaults, each in its binary form (also under the swapped
// and type-tree selectors) and cut short.
#include <cstdio>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/lines/LineParameters.h"
#include "engine/graphics/lines/LineRenderer.h"
#include "engine/graphics/lines/TrailRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "fuzz/lineobjects/LineObjectsFuzzSetup.h"

namespace
{
bool WriteLineSeed(const std::string& folder, const std::string& name, uint8_t selector,
                   const dynamic_array<uint8_t>& bytes, size_t length)
{
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(&selector, 1, 1, f) == 1 && std::fwrite(bytes.data(), 1, length, f) == length;
    return std::fclose(f) == 0 && ok;
}

void ConfigureParameters(LineParameters& p, bool lit)
{
    p.widthMultiplier = 0.5f;
    p.numCornerVertices = 4;
    p.numCapVertices = 3;
    p.textureMode = 1;
    p.generateLightingData = lit;
}

void ConfigureLineSeed(Object& object, int index)
{
    if (index == 0)
    {
        LineRenderer& line = static_cast<LineRenderer&>(static_cast<Component&>(object));
        const Vector3f points[5] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(1, 1, 0),
                                    Vector3f(0, 2, 1)};
        line.SetPositions(points, 5);
        line.SetLoop(true);
        ConfigureParameters(line.GetWritableParameters(), false);
    }
    else
    {
        TrailRenderer& trail = static_cast<TrailRenderer&>(static_cast<Component&>(object));
        trail.SetTime(2.5f);
        trail.SetMinVertexDistance(0.2f);
        trail.SetAutodestruct(true);
        ConfigureParameters(trail.GetWritableParameters(), true);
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
    lineobjectsfuzz::InitializeOnce();
    const char* names[2] = {"line", "trail"};
    int written = 0;
    for (int index = 0; index < 2; ++index)
    {
        Object* object = Object::Produce(lineobjectsfuzz::ClassOfSelector(uint8_t(index)), 0, kMemBaseObject,
                                         kCreateObjectDefault);
        object->Reset();
        ConfigureLineSeed(*object, index);
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        WriteObjectToBuffer(*object, bytes);
        const std::string base = names[index];
        written += WriteLineSeed(argv[1], base + "-binary", uint8_t(index), bytes, bytes.size());
        written += WriteLineSeed(argv[1], base + "-swapped", uint8_t(index | 4), bytes, bytes.size());
        written += WriteLineSeed(argv[1], base + "-typetree", uint8_t(index | 8), bytes, bytes.size());
        written += WriteLineSeed(argv[1], base + "-truncated", uint8_t(index), bytes, bytes.size() / 2);
        DeleteObject(object);
    }
    std::printf("%d seeds written\n", written);
    return written == 8 ? 0 : 1;
}
