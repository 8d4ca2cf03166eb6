// A shader record read with the binary reader and its byte-swapped twin must stay inside the
// data whatever its counts, lengths, platform tables and compressed blocks say; the unpacked
// program data's entries are read through the checked accessor and parsed, and the record is
// written back.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace fuzz_shaderrecord
{
template <typename Reader>
void ReadOne(dynamic_array<uint8_t>& bytes)
{
    Shader* shader = QUARN_NEW(Shader, kMemBaseObject)(kMemBaseObject);
    {
        MemoryCacheReader cacher(bytes);
        Reader transfer;
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        shader->Transfer(transfer);
        transfer.GetCachedReader().End();
    }
    const uint32_t count = shader->GetProgramDataEntryCount();
    for (uint32_t i = 0; i < count && i < 64; ++i)
    {
        const uint8_t* entry = nullptr;
        size_t size = 0;
        if (!shader->GetProgramDataEntry(i, entry, size))
            continue;
        // An exact copy, so that any read past the entry is caught.
        std::vector<uint8_t> copy(entry, entry + size);
        GetSubProgramBlobType(copy.data(), copy.data() + copy.size());
        if (SerializedSubProgram* sub = ParseSubProgramBlob(copy.data(), copy.data() + copy.size()))
            QUARN_DELETE(sub, kMemShader);
    }
    dynamic_array<uint8_t> written(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(written);
        BinaryWriteTransfer transfer(0);
        transfer.GetCachedWriter().InitWrite(cacher);
        shader->Transfer(transfer);
        transfer.GetCachedWriter().CompleteWriting();
    }
    QUARN_DELETE(shader, kMemBaseObject);
}
} // namespace fuzz_shaderrecord

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        InstallNamedObjectTransfers();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        return true;
    }();
    (void)started;
    // Fresh tag and keyword registries for every input, so no run depends on an earlier one.
    ShaderKeywords::Initialize();
    InitShaderTags();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    fuzz_shaderrecord::ReadOne<BinaryReadTransfer>(bytes);
    fuzz_shaderrecord::ReadOne<SwappedBinaryReadTransfer>(bytes);
    CleanupShaderTags();
    ShaderKeywords::Cleanup();
    return 0;
}
