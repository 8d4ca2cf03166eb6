#include "engine/core/utility/LzmaDecompressor.h"
#include "engine/core/memory/MemoryMacros.h"
#include <lzma/LzmaDec.h>

namespace
{
const size_t kPropsSize = LZMA_PROPS_SIZE; // 5

// The SDK allocates its tables through the engine under label File. A dictionary size read
// from damaged data can be huge, so a failed allocation answers null (the SDK then reports
// SZ_ERROR_MEM) instead of running the out-of-memory report.
void* SdkAlloc(void*, size_t size)
{
    return AllocateMemory(size, 16, kMemFile, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
}

void SdkFree(void*, void* address)
{
    if (address != nullptr)
        FreeMemory(address, kMemFile);
}

ISzAlloc g_SdkAllocator = {SdkAlloc, SdkFree};

struct LzmaStreamState
{
    CLzmaDec decoder;
    bool propertiesRead;
};
} // namespace

bool LzmaDecompressor::Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize)
{
    if (sourceSize == nullptr || destinationSize == nullptr || *sourceSize < kPropsSize)
        return false;
    const Byte* src = static_cast<const Byte*>(source);
    SizeT inLen = *sourceSize - kPropsSize;
    SizeT outLen = *destinationSize;
    ELzmaStatus status;
    const SRes res = LzmaDecode(static_cast<Byte*>(destination), &outLen, src + kPropsSize, &inLen, src,
                                static_cast<unsigned>(kPropsSize), LZMA_FINISH_END, &status, &g_SdkAllocator);
    // The caller asks for the uncompressed size it knows; a stream that ends (with its end
    // mark) before producing it, or goes on past it, is damaged or not the block the caller
    // meant (a block table stating half its block would otherwise read as its first half).
    if (res != SZ_OK || outLen != *destinationSize)
        return false;
    *sourceSize = inLen + kPropsSize;
    *destinationSize = outLen;
    return true;
}

bool LzmaDecompressor::CreateStreamState(void** state)
{
    if (state == nullptr)
        return false;
    LzmaStreamState* s = static_cast<LzmaStreamState*>(*state);
    if (s == nullptr)
        s = static_cast<LzmaStreamState*>(
            AllocateMemory(sizeof(LzmaStreamState), 16, kMemFile, 0, __FILE__, __LINE__));
    else if (s->propertiesRead)
        LzmaDec_Free(&s->decoder, &g_SdkAllocator);
    if (s == nullptr)
        return false;
    s->propertiesRead = false;
    LzmaDec_Construct(&s->decoder);
    *state = s;
    return true;
}

void LzmaDecompressor::DestroyStreamState(void* state)
{
    if (state == nullptr)
        return;
    LzmaStreamState* s = static_cast<LzmaStreamState*>(state);
    if (s->propertiesRead)
        LzmaDec_Free(&s->decoder, &g_SdkAllocator);
    FreeMemory(s, kMemFile);
}

bool LzmaDecompressor::DecompressStream(void* state, const void* source, size_t* sourceSize, void* destination,
                                        size_t* destinationSize, DecompressFinishMode finishMode)
{
    if (state == nullptr || sourceSize == nullptr || destinationSize == nullptr)
        return false;
    LzmaStreamState* s = static_cast<LzmaStreamState*>(state);
    const Byte* src = static_cast<const Byte*>(source);
    Byte* dst = static_cast<Byte*>(destination);

    size_t consumed = 0;
    if (!s->propertiesRead)
    {
        if (*sourceSize < kPropsSize)
            return false;
        if (LzmaDec_Allocate(&s->decoder, src, static_cast<unsigned>(kPropsSize), &g_SdkAllocator) != SZ_OK)
            return false;
        LzmaDec_Init(&s->decoder);
        s->propertiesRead = true;
        consumed = kPropsSize;
    }

    const ELzmaFinishMode mode = finishMode == kDecompressFinishEnd ? LZMA_FINISH_END : LZMA_FINISH_ANY;
    size_t produced = 0;
    while (produced < *destinationSize)
    {
        SizeT outLen = *destinationSize - produced;
        SizeT inLen = *sourceSize - consumed;
        ELzmaStatus status;
        const SRes res = LzmaDec_DecodeToBuf(&s->decoder, dst + produced, &outLen, src + consumed, &inLen, mode,
                                             &status);
        if (res != SZ_OK)
            return false;
        consumed += inLen;
        produced += outLen;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_NEEDS_MORE_INPUT)
            break;
        // Guard against a call that makes no progress, so the loop always ends.
        if (inLen == 0 && outLen == 0)
            break;
    }
    *sourceSize = consumed;
    *destinationSize = produced;
    return true;
}
