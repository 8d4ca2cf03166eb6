// Follows the TLSF reference implementation by Matthew Conte (BSD licence): see THIRD-PARTY.md.
#include "engine/core/memory/Tlsf.h"
#include <cstdint>
#include <cstdio>
#include <cstring>

// Follows the published two-level segregated fit design: a block's size word carries two
// flags (this block free, previous block free); a free block's body holds its list links,
// and the last word of a free block is read by its next neighbour as the prev-physical link.
namespace
{
enum : size_t
{
    kAlignSizeLog2 = 3,
    kAlignSize = 1 << kAlignSizeLog2,
    kSlIndexCountLog2 = 5,
    kSlIndexCount = 1 << kSlIndexCountLog2,
    kFlIndexMax = 32,
    kFlIndexShift = kSlIndexCountLog2 + kAlignSizeLog2,
    kFlIndexCount = kFlIndexMax - kFlIndexShift + 1,
    kSmallBlockSize = 1 << kFlIndexShift,
};
static_assert(kFlIndexCount == 25, "first-level classes");

struct BlockHeader
{
    BlockHeader* prevPhysBlock; // valid only when the previous block is free
    size_t size;                // includes the two flag bits
    BlockHeader* nextFree;
    BlockHeader* prevFree;
};

const size_t kBlockHeaderFreeBit = 1 << 0;
const size_t kBlockHeaderPrevFreeBit = 1 << 1;
const size_t kBlockHeaderOverhead = sizeof(size_t);
const size_t kBlockStartOffset = offsetof(BlockHeader, size) + sizeof(size_t);
const size_t kBlockSizeMin = sizeof(BlockHeader) - sizeof(BlockHeader*);
const size_t kBlockSizeMax = size_t(1) << kFlIndexMax;

struct Control
{
    BlockHeader blockNull;
    uint32_t flBitmap;
    uint32_t slBitmap[kFlIndexCount];
    BlockHeader* blocks[kFlIndexCount][kSlIndexCount];
};
static_assert(sizeof(Control) == kTlsfControlSize, "control block");
static_assert(kBlockSizeMin == kTlsfBlockSizeMin, "smallest block");

inline int Ffs(uint32_t word) { return word ? __builtin_ctz(word) : -1; }
inline int Fls(uint32_t word) { return word ? 31 - __builtin_clz(word) : -1; }
inline int FlsSizeT(size_t size) { return size ? 63 - __builtin_clzll(size) : -1; }

inline size_t BlockSize(const BlockHeader* b) { return b->size & ~(kBlockHeaderFreeBit | kBlockHeaderPrevFreeBit); }
inline void BlockSetSize(BlockHeader* b, size_t size)
{
    b->size = size | (b->size & (kBlockHeaderFreeBit | kBlockHeaderPrevFreeBit));
}
inline bool BlockIsLast(const BlockHeader* b) { return BlockSize(b) == 0; }
inline bool BlockIsFree(const BlockHeader* b) { return (b->size & kBlockHeaderFreeBit) != 0; }
inline void BlockSetFree(BlockHeader* b) { b->size |= kBlockHeaderFreeBit; }
inline void BlockSetUsed(BlockHeader* b) { b->size &= ~kBlockHeaderFreeBit; }
inline bool BlockIsPrevFree(const BlockHeader* b) { return (b->size & kBlockHeaderPrevFreeBit) != 0; }
inline void BlockSetPrevFree(BlockHeader* b) { b->size |= kBlockHeaderPrevFreeBit; }
inline void BlockSetPrevUsed(BlockHeader* b) { b->size &= ~kBlockHeaderPrevFreeBit; }

inline BlockHeader* BlockFromPtr(const void* ptr)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) - kBlockStartOffset);
}
inline void* BlockToPtr(const BlockHeader* b) { return const_cast<char*>(reinterpret_cast<const char*>(b)) + kBlockStartOffset; }
inline BlockHeader* OffsetToBlock(const void* ptr, ptrdiff_t offset)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) + offset);
}
inline BlockHeader* BlockPrev(const BlockHeader* b) { return b->prevPhysBlock; }
inline BlockHeader* BlockNext(const BlockHeader* b)
{
    return OffsetToBlock(BlockToPtr(b), static_cast<ptrdiff_t>(BlockSize(b) - kBlockHeaderOverhead));
}
inline BlockHeader* BlockLinkNext(BlockHeader* b)
{
    BlockHeader* next = BlockNext(b);
    next->prevPhysBlock = b;
    return next;
}
inline void BlockMarkAsFree(BlockHeader* b)
{
    BlockHeader* next = BlockLinkNext(b);
    BlockSetPrevFree(next);
    BlockSetFree(b);
}
inline void BlockMarkAsUsed(BlockHeader* b)
{
    BlockHeader* next = BlockNext(b);
    BlockSetPrevUsed(next);
    BlockSetUsed(b);
}

inline size_t TlsfAlignUp(size_t x, size_t align) { return (x + (align - 1)) & ~(align - 1); }
inline size_t AlignDown(size_t x, size_t align) { return x - (x & (align - 1)); }
inline void* AlignPtr(const void* ptr, size_t align)
{
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(ptr) + (align - 1)) & ~(uintptr_t(align) - 1);
    return reinterpret_cast<void*>(aligned);
}

// 0 for sizes the pool cannot hold (0, or 4 GiB and more).
inline size_t AdjustRequestSize(size_t size, size_t align)
{
    if (size == 0 || size >= kBlockSizeMax)
        return 0;
    const size_t aligned = TlsfAlignUp(size, align);
    if (aligned >= kBlockSizeMax)
        return 0;
    return aligned < kBlockSizeMin ? kBlockSizeMin : aligned;
}

inline void MappingInsert(size_t size, int* fli, int* sli)
{
    if (size < kSmallBlockSize)
    {
        *fli = 0;
        *sli = static_cast<int>(size) / (kSmallBlockSize / kSlIndexCount);
    }
    else
    {
        const int fl = FlsSizeT(size);
        *sli = static_cast<int>(size >> (fl - kSlIndexCountLog2)) ^ (1 << kSlIndexCountLog2);
        *fli = fl - (kFlIndexShift - 1);
    }
}

// Rounds up to the next list boundary so that any block of the found list fits.
inline void MappingSearch(size_t size, int* fli, int* sli)
{
    if (size >= kSmallBlockSize)
    {
        const size_t round = (size_t(1) << (FlsSizeT(size) - kSlIndexCountLog2)) - 1;
        size += round;
    }
    MappingInsert(size, fli, sli);
}

BlockHeader* SearchSuitableBlock(Control* control, int* fli, int* sli)
{
    int fl = *fli;
    int sl = *sli;
    if (fl >= static_cast<int>(kFlIndexCount))
        return nullptr;
    uint32_t slMap = control->slBitmap[fl] & (~0u << sl);
    if (!slMap)
    {
        const uint32_t flMap = fl + 1 < 32 ? control->flBitmap & (~0u << (fl + 1)) : 0;
        if (!flMap)
            return nullptr;
        fl = Ffs(flMap);
        *fli = fl;
        slMap = control->slBitmap[fl];
    }
    sl = Ffs(slMap);
    *sli = sl;
    return control->blocks[fl][sl];
}

void RemoveFreeBlock(Control* control, BlockHeader* block, int fl, int sl)
{
    BlockHeader* prev = block->prevFree;
    BlockHeader* next = block->nextFree;
    next->prevFree = prev;
    prev->nextFree = next;
    if (control->blocks[fl][sl] == block)
    {
        control->blocks[fl][sl] = next;
        if (next == &control->blockNull)
        {
            control->slBitmap[fl] &= ~(1u << sl);
            if (!control->slBitmap[fl])
                control->flBitmap &= ~(1u << fl);
        }
    }
}

void InsertFreeBlock(Control* control, BlockHeader* block, int fl, int sl)
{
    BlockHeader* current = control->blocks[fl][sl];
    block->nextFree = current;
    block->prevFree = &control->blockNull;
    current->prevFree = block;
    control->blocks[fl][sl] = block;
    control->flBitmap |= (1u << fl);
    control->slBitmap[fl] |= (1u << sl);
}

void BlockRemove(Control* control, BlockHeader* block)
{
    int fl, sl;
    MappingInsert(BlockSize(block), &fl, &sl);
    RemoveFreeBlock(control, block, fl, sl);
}

void BlockInsert(Control* control, BlockHeader* block)
{
    int fl, sl;
    MappingInsert(BlockSize(block), &fl, &sl);
    InsertFreeBlock(control, block, fl, sl);
}

inline bool BlockCanSplit(const BlockHeader* block, size_t size)
{
    return BlockSize(block) >= sizeof(BlockHeader) + size;
}

BlockHeader* BlockSplit(BlockHeader* block, size_t size)
{
    BlockHeader* remaining = OffsetToBlock(BlockToPtr(block), static_cast<ptrdiff_t>(size - kBlockHeaderOverhead));
    const size_t remainSize = BlockSize(block) - (size + kBlockHeaderOverhead);
    BlockSetSize(remaining, remainSize);
    BlockSetSize(block, size);
    BlockMarkAsFree(remaining);
    return remaining;
}

BlockHeader* BlockAbsorb(BlockHeader* prev, BlockHeader* block)
{
    prev->size += BlockSize(block) + kBlockHeaderOverhead;
    BlockLinkNext(prev);
    return prev;
}

BlockHeader* BlockMergePrev(Control* control, BlockHeader* block)
{
    if (BlockIsPrevFree(block))
    {
        BlockHeader* prev = BlockPrev(block);
        BlockRemove(control, prev);
        block = BlockAbsorb(prev, block);
    }
    return block;
}

BlockHeader* BlockMergeNext(Control* control, BlockHeader* block)
{
    BlockHeader* next = BlockNext(block);
    if (BlockIsFree(next))
    {
        BlockRemove(control, next);
        block = BlockAbsorb(block, next);
    }
    return block;
}

void BlockTrimFree(Control* control, BlockHeader* block, size_t size)
{
    if (BlockCanSplit(block, size))
    {
        BlockHeader* remaining = BlockSplit(block, size);
        BlockLinkNext(block);
        BlockSetPrevFree(remaining);
        BlockInsert(control, remaining);
    }
}

void BlockTrimUsed(Control* control, BlockHeader* block, size_t size)
{
    if (BlockCanSplit(block, size))
    {
        BlockHeader* remaining = BlockSplit(block, size);
        BlockSetPrevUsed(remaining);
        remaining = BlockMergeNext(control, remaining);
        BlockInsert(control, remaining);
    }
}

BlockHeader* BlockTrimFreeLeading(Control* control, BlockHeader* block, size_t size)
{
    BlockHeader* remaining = block;
    if (BlockCanSplit(block, size))
    {
        remaining = BlockSplit(block, size - kBlockHeaderOverhead);
        BlockSetPrevFree(remaining);
        BlockLinkNext(block);
        BlockInsert(control, block);
    }
    return remaining;
}

BlockHeader* BlockLocateFree(Control* control, size_t size)
{
    int fl = 0, sl = 0;
    BlockHeader* block = nullptr;
    if (size)
    {
        MappingSearch(size, &fl, &sl);
        if (fl < static_cast<int>(kFlIndexCount))
            block = SearchSuitableBlock(control, &fl, &sl);
    }
    if (block != nullptr && block != &control->blockNull)
    {
        RemoveFreeBlock(control, block, fl, sl);
        return block;
    }
    return nullptr;
}

void* BlockPrepareUsed(Control* control, BlockHeader* block, size_t size)
{
    if (block == nullptr)
        return nullptr;
    BlockTrimFree(control, block, size);
    BlockMarkAsUsed(block);
    return BlockToPtr(block);
}

void ControlConstruct(Control* control)
{
    control->blockNull.nextFree = &control->blockNull;
    control->blockNull.prevFree = &control->blockNull;
    control->blockNull.prevPhysBlock = nullptr;
    control->blockNull.size = 0;
    control->flBitmap = 0;
    for (size_t i = 0; i < kFlIndexCount; ++i)
    {
        control->slBitmap[i] = 0;
        for (size_t j = 0; j < kSlIndexCount; ++j)
            control->blocks[i][j] = &control->blockNull;
    }
}

BlockHeader* FirstBlock(Control* control)
{
    // The pool starts right after the control block; the first block's prev-physical word
    // lies before the pool (in the control block's tail) and is never read.
    return OffsetToBlock(reinterpret_cast<char*>(control) + sizeof(Control), -static_cast<ptrdiff_t>(kBlockHeaderOverhead));
}
} // namespace

tlsf_t tlsf_create(void* mem, size_t bytes)
{
    const size_t rounded = AlignDown(bytes, kAlignSize);
    const size_t overhead = sizeof(Control) + kTlsfPoolOverhead;
    if (rounded < overhead + kBlockSizeMin || rounded - overhead > kBlockSizeMax)
    {
        std::printf("tlsf_create: Pool size must be at least %d bytes.\n",
                    static_cast<int>(kTlsfMinimumCreateSize));
        return nullptr;
    }
    const size_t poolBytes = rounded - overhead;
    Control* control = static_cast<Control*>(mem);
    ControlConstruct(control);

    BlockHeader* block = FirstBlock(control);
    block->size = 0;
    BlockSetSize(block, poolBytes);
    BlockSetFree(block);
    BlockSetPrevUsed(block);
    BlockInsert(control, block);

    BlockHeader* next = BlockLinkNext(block);
    next->size = 0;
    BlockSetSize(next, 0);
    BlockSetUsed(next);
    BlockSetPrevFree(next);
    return control;
}

void* tlsf_malloc(tlsf_t tlsf, size_t size)
{
    Control* control = static_cast<Control*>(tlsf);
    const size_t adjust = AdjustRequestSize(size, kAlignSize);
    if (adjust == 0)
        return nullptr;
    BlockHeader* block = BlockLocateFree(control, adjust);
    return BlockPrepareUsed(control, block, adjust);
}

void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t size)
{
    Control* control = static_cast<Control*>(tlsf);
    const size_t adjust = AdjustRequestSize(size, kAlignSize);
    if (adjust == 0)
        return nullptr;
    if (align <= kAlignSize)
        return BlockPrepareUsed(control, BlockLocateFree(control, adjust), adjust);

    // Room for the request, the alignment and a leading gap big enough to be a free block.
    const size_t gapMinimum = sizeof(BlockHeader);
    const size_t sizeWithGap = AdjustRequestSize(adjust + align + gapMinimum, align);
    if (sizeWithGap == 0)
        return nullptr;
    BlockHeader* block = BlockLocateFree(control, sizeWithGap);
    if (block == nullptr)
        return nullptr;

    void* ptr = BlockToPtr(block);
    void* aligned = AlignPtr(ptr, align);
    size_t gap = static_cast<size_t>(static_cast<char*>(aligned) - static_cast<char*>(ptr));
    if (gap && gap < gapMinimum)
    {
        const size_t gapRemain = gapMinimum - gap;
        const size_t offset = gapRemain > align ? gapRemain : align;
        aligned = AlignPtr(static_cast<char*>(aligned) + offset, align);
        gap = static_cast<size_t>(static_cast<char*>(aligned) - static_cast<char*>(ptr));
    }
    if (gap)
        block = BlockTrimFreeLeading(control, block, gap);
    return BlockPrepareUsed(control, block, adjust);
}

void tlsf_free(tlsf_t tlsf, void* ptr)
{
    if (ptr == nullptr)
        return;
    Control* control = static_cast<Control*>(tlsf);
    BlockHeader* block = BlockFromPtr(ptr);
    BlockMarkAsFree(block);
    block = BlockMergePrev(control, block);
    block = BlockMergeNext(control, block);
    BlockInsert(control, block);
}

void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t align, size_t size)
{
    Control* control = static_cast<Control*>(tlsf);
    if (ptr != nullptr && size == 0)
    {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    if (ptr == nullptr)
        return tlsf_memalign(tlsf, align, size);

    const size_t adjust = AdjustRequestSize(size, kAlignSize);
    if (adjust == 0)
        return nullptr; // too large for any pool; the block stays as it was
    BlockHeader* block = BlockFromPtr(ptr);
    BlockHeader* next = BlockNext(block);
    const size_t cursize = BlockSize(block);
    const size_t combined = cursize + BlockSize(next) + kBlockHeaderOverhead;
    const bool aligned = (reinterpret_cast<uintptr_t>(ptr) & (align - 1)) == 0;

    if (!aligned || (adjust > cursize && (!BlockIsFree(next) || adjust > combined)))
    {
        void* p = tlsf_memalign(tlsf, align, size);
        if (p != nullptr)
        {
            memcpy(p, ptr, cursize < size ? cursize : size);
            tlsf_free(tlsf, ptr);
        }
        return p;
    }
    if (adjust > cursize)
    {
        BlockMergeNext(control, block);
        BlockMarkAsUsed(block);
    }
    BlockTrimUsed(control, block, adjust);
    return ptr;
}

size_t tlsf_block_size(const void* ptr)
{
    if (ptr == nullptr)
        return 0;
    return BlockSize(BlockFromPtr(ptr));
}

int tlsf_check(tlsf_t tlsf)
{
    Control* control = static_cast<Control*>(tlsf);
    int status = 0;
    for (int i = 0; i < static_cast<int>(kFlIndexCount); ++i)
    {
        for (int j = 0; j < static_cast<int>(kSlIndexCount); ++j)
        {
            const bool flListed = (control->flBitmap & (1u << i)) != 0;
            const uint32_t slList = control->slBitmap[i];
            const bool slListed = (slList & (1u << j)) != 0;
            const BlockHeader* block = control->blocks[i][j];
            if (!flListed && slList)
                --status; // second-level map set without its first-level bit
            if (!slListed)
            {
                if (block != &control->blockNull)
                    --status; // a list head where the bitmap says empty
                continue;
            }
            if (!slList)
                --status;
            if (block == &control->blockNull)
                --status; // bitmap says listed, list empty
            while (block != &control->blockNull)
            {
                if (!BlockIsFree(block))
                    --status;
                if (BlockIsPrevFree(block))
                    --status; // two free neighbours should have merged
                if (BlockIsFree(BlockNext(block)))
                    --status;
                if (!BlockIsPrevFree(BlockNext(block)))
                    --status;
                if (BlockSize(block) < kBlockSizeMin)
                    --status;
                int fli, sli;
                MappingInsert(BlockSize(block), &fli, &sli);
                if (fli != i || sli != j)
                    --status;
                block = block->nextFree;
            }
        }
    }
    return status;
}

void tlsf_walk_pool(tlsf_t tlsf, tlsf_walker walker, void* user)
{
    BlockHeader* block = FirstBlock(static_cast<Control*>(tlsf));
    while (block != nullptr && !BlockIsLast(block))
    {
        void* ptr = BlockToPtr(block);
        const size_t size = BlockSize(block);
        const int used = BlockIsFree(block) ? 0 : 1;
        if (walker != nullptr)
            walker(ptr, size, used, user);
        else
            std::printf("\t%p %s size: %x (%p)\n", ptr, used ? "used" : "free", static_cast<unsigned>(size),
                        static_cast<void*>(block));
        block = BlockNext(block);
    }
}
