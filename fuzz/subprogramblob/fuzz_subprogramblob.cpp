// A sub-program entry's reader must stay inside the entry whatever its counts and lengths say
// (lengths near 0xFFFFFFFF included), and a parsed record must hold no more than the entry.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/SubProgramBlob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ShaderKeywords::Initialize();
    // An exact-size copy, so that any read past the entry is caught.
    std::vector<uint8_t> entry(data, data + size);
    const uint8_t* begin = entry.data();
    const uint8_t* end = begin + entry.size();
    const int32_t type = GetSubProgramBlobType(begin, end);
    if (size < 8 && type != 0)
        __builtin_trap();
    if (SerializedSubProgram* sub = ParseSubProgramBlob(begin, end))
    {
        // Every parsed entry starts with the magic and its type; its code came from the entry.
        if (size < 8 || sub->m_GpuProgramType != type || sub->m_Code.size() > size)
            __builtin_trap();
        QUARN_DELETE(sub, kMemShader);
    }
    ShaderKeywords::Cleanup();
    return 0;
}
