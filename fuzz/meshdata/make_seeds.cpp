// Writes the mesh fuzz target's seed of compressed streams that state many items at bit size 0
// (every value its start, no bytes): a mesh of identical vertices written compressed by the
// engine's writer, then its position and index counts raised to 67 M in the bytes, which the
// read once decompressed into 22 M vertices and 67 M indices from 336 bytes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace
{
struct SeedMeshHolder
{
    Mesh* mesh;
    static const char* GetTypeString() { return "Mesh"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer) { mesh->Transfer(transfer); }
};

// Replaces the last of `expected` occurrences of `from` in the bytes; false when there are more or
// fewer.
bool ReplaceLast(dynamic_array<uint8_t>& bytes, uint32_t from, uint32_t to, size_t expected)
{
    size_t found = 0, at = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, &from, 4) == 0)
        {
            ++found;
            at = i;
        }
    if (found != expected)
    {
        std::fprintf(stderr, "%u found %zu times in %zu bytes\n", from, found, bytes.size());
        return false;
    }
    std::memcpy(bytes.data() + at, &to, 4);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "fuzz/meshdata/corpus";
    InstallNamedObjectTransfers();
    // Counts no other field holds, raised in the bytes below.
    const uint32_t vertexCount = 12347, indexCount = 3 * 4111;
    Mesh* mesh = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
    std::vector<Vector3f> vertices(vertexCount, Vector3f(2.0f, 2.0f, 2.0f));
    mesh->SetVertices(vertices.data(), int(vertices.size()));
    std::vector<int32_t> indices(indexCount, 0);
    mesh->SetIndicesFrom32(indices.data(), int(indices.size()), 0, kMeshTopologyTriangles, true);
    mesh->SetMeshCompression(1);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(bytes);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        SeedMeshHolder holder{mesh};
        write.Transfer(holder, "Base");
        write.GetCachedWriter().CompleteWriting();
    }
    QUARN_DELETE(mesh, kMemGeometry);
    const uint32_t stated = 67108863; // 2^26 - 1, a multiple of 3
    // The sub-mesh states the index count before the compressed streams do.
    if (!ReplaceLast(bytes, 3 * vertexCount, stated, 1) || !ReplaceLast(bytes, indexCount, stated, 2))
        return 1;
    FILE* f = std::fopen((dir + "/compressed-stated-counts").c_str(), "wb");
    if (f == nullptr)
        return 1;
    const uint8_t selector = 0;
    bool ok = std::fwrite(&selector, 1, 1, f) == 1 && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    std::printf("%zu bytes\n", bytes.size());
    return ok ? 0 : 1;
}
