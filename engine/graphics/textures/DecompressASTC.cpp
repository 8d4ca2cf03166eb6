// ASTC decoding through the packaged ARM codec in its low-dynamic-range mode. One decoding
// context per block size is made once (under a process-wide mutex) and then shared; the
// codec's per-context decode state is not re-entrant, so each context decodes under its own
// lock.
// The packaged codec exports C symbols; its header declares them so only with this set.
#ifndef ASTCENC_DYNAMIC_LIBRARY
#define ASTCENC_DYNAMIC_LIBRARY 1
#endif
#include <astcenc.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/TextureDecompression.h"

namespace decompress_astc_detail
{
const int kAstcEdges[6] = {4, 5, 6, 8, 10, 12};

struct AstcContextSlot
{
    astcenc_context* context = nullptr;
    std::mutex decodeLock;
};

struct AstcContexts
{
    std::mutex setupLock;
    std::atomic<bool> done{false};
    AstcContextSlot slots[6];
    ~AstcContexts()
    {
        for (AstcContextSlot& s : slots)
            if (s.context != nullptr)
                astcenc_context_free(s.context);
    }
};

AstcContexts& GetAstcContexts()
{
    static AstcContexts contexts;
    return contexts;
}

void ReportAstcError(const char* file, int line)
{
    ConsolePrintf("ASTCenc: Internal error: File=%s Line=%d\n", file, line);
}

// The context of a block edge; null when the codec refused to make one (reported).
AstcContextSlot* GetAstcContextSlot(int edge)
{
    int index = -1;
    for (int i = 0; i < 6; ++i)
        if (kAstcEdges[i] == edge)
            index = i;
    if (index < 0)
        return nullptr;
    AstcContexts& all = GetAstcContexts();
    if (!all.done.load(std::memory_order_acquire))
    {
        std::lock_guard<std::mutex> guard(all.setupLock);
        if (!all.done.load(std::memory_order_relaxed))
        {
            for (int i = 0; i < 6; ++i)
            {
                astcenc_config config;
                astcenc_error err = astcenc_config_init(ASTCENC_PRF_LDR, unsigned(kAstcEdges[i]), unsigned(kAstcEdges[i]),
                                                        1, ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &config);
                if (err == ASTCENC_SUCCESS)
                    err = astcenc_context_alloc(&config, 1, &all.slots[i].context);
                if (err != ASTCENC_SUCCESS)
                {
                    all.slots[i].context = nullptr;
                    ReportAstcError(__FILE__, __LINE__);
                }
            }
            all.done.store(true, std::memory_order_release);
        }
    }
    return all.slots[index].context != nullptr ? &all.slots[index] : nullptr;
}
} // namespace decompress_astc_detail

bool DecodeASTCImage(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstWidth,
                     int32_t dstHeight, int32_t blockEdge, size_t srcBytes)
{
    using namespace decompress_astc_detail;
    if (dst == nullptr || src == nullptr || width < 1 || height < 1 || dstWidth < 1 || dstHeight < 1)
        return false;
    AstcContextSlot* slot = GetAstcContextSlot(blockEdge);
    if (slot == nullptr)
        return false;
    const uint64_t across = (uint64_t(width) + blockEdge - 1) / blockEdge;
    const uint64_t available = srcBytes / 16; // whole blocks that may be read
    if (available == 0)
        return true;
    // Only the blocks that reach the destination are decoded, so the work and memory follow
    // the destination and the data rather than the level size an asset file claims.
    const int32_t outW = width < dstWidth ? width : dstWidth;
    const int32_t outH = height < dstHeight ? height : dstHeight;
    const uint64_t cols = (uint64_t(outW) + blockEdge - 1) / blockEdge;
    uint64_t rows = (uint64_t(outH) + blockEdge - 1) / blockEdge;
    const uint64_t rowsWithData = (available + across - 1) / across;
    if (rows > rowsWithData)
        rows = rowsWithData;
    const int32_t imageW = int32_t(cols * blockEdge < uint64_t(width) ? cols * blockEdge : uint64_t(width));
    const int32_t imageH = int32_t(rows * blockEdge < uint64_t(height) ? rows * blockEdge : uint64_t(height));
    const uint64_t needed = cols * rows * 16;

    // The blocks of those columns and rows, compacted; blocks past the data are zero and their
    // texels are not copied out.
    uint8_t* blocks = static_cast<uint8_t*>(QUARN_MALLOC(kMemTempAlloc, size_t(needed)));
    for (uint64_t r = 0; r < rows; ++r)
    {
        const uint64_t first = r * across;
        const uint64_t have = first >= available ? 0 : (available - first < cols ? available - first : cols);
        uint8_t* out = blocks + r * cols * 16;
        if (have > 0)
            memcpy(out, src + first * 16, size_t(have * 16));
        memset(out + have * 16, 0, size_t((cols - have) * 16));
    }
    const uint64_t imageBytes = uint64_t(imageW) * uint64_t(imageH) * 4;
    uint8_t* pixels = static_cast<uint8_t*>(QUARN_MALLOC(kMemTempAlloc, size_t(imageBytes)));
    astcenc_image image;
    void* slices[1] = {pixels};
    image.dim_x = unsigned(imageW);
    image.dim_y = unsigned(imageH);
    image.dim_z = 1;
    image.data_type = ASTCENC_TYPE_U8;
    image.data = slices;
    const astcenc_swizzle swizzle = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    astcenc_error err;
    {
        std::lock_guard<std::mutex> guard(slot->decodeLock);
        err = astcenc_decompress_image(slot->context, blocks, size_t(needed), &image, &swizzle, 0);
        astcenc_decompress_reset(slot->context);
    }
    if (err != ASTCENC_SUCCESS)
        ReportAstcError(__FILE__, __LINE__);
    else
    {
        for (int32_t y = 0; y < outH && y < imageH; ++y)
        {
            const uint64_t first = uint64_t(y / blockEdge) * across;
            if (first >= available)
                break;
            const uint64_t blocksInRow = available - first < across ? available - first : across;
            const uint64_t texels = blocksInRow * blockEdge;
            const int32_t n = int32_t(texels < uint64_t(outW) ? texels : uint64_t(outW));
            memcpy(dst + size_t(y) * size_t(dstWidth) * 4, pixels + size_t(y) * size_t(imageW) * 4, size_t(n) * 4);
        }
    }
    QUARN_FREE(kMemTempAlloc, pixels);
    QUARN_FREE(kMemTempAlloc, blocks);
    return err == ASTCENC_SUCCESS;
}
