#include "game/GridPathFinder.h"
#include <cmath>
#include <cstring>
#include <lzma/LzmaDec.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/Base64.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraGame
{
// A search record in two parts, so that a search over a large grid stays in cache: the
// 2-byte word every neighbour test reads, and the links read and written when a cell is
// queued or improved. The word holds the search stamp (bits 7..15), the cell's cost class
// (bits 5..6: 0 impassable or occupied, 1 kind 5, 2 any other kind), the closed flag (bit 4)
// and the direction of arrival plus one (bits 0..3, 0: none); a record whose stamp is not
// the current search's reads as reset. Costs are kept in units of 5000 (10000 is 2 units,
// 15000 is 3): a route of at most a million cells stays far below 2^32 units, and the
// comparisons are those of the scaled values. The estimate to the target is not kept: it
// orders nothing and nothing reads it. A cell's x, y and index follow from its position.
struct GridPathFinder::Record
{
    uint16_t meta;
};
struct GridPathFinder::Link
{
    uint32_t g;
    int32_t parent;
};
} // namespace VelmoraGame

namespace gridpath_detail
{
const MemLabelId kLabel = kMemManaged;
const int32_t kDx[8] = {1, 0, -1, 0, -1, 1, 1, -1};
const int32_t kDy[8] = {0, 1, 0, -1, 1, 1, -1, -1};
const uint32_t kDirectionMask = 15;
const uint32_t kClosedBit = 1u << 4;
// Cost classes 1 and 2 step at 10000 and 15000: class + 1 units of 5000.
const uint32_t kCostShift = 5;
const uint32_t kCostField = 3u << kCostShift;
const uint32_t kStampShift = 7;
const uint32_t kStampLimit = 1u << (16 - kStampShift);
const uint32_t kStampField = (kStampLimit - 1) << kStampShift;

inline uint16_t CostBits(uint8_t kind)
{
    return uint16_t((kind == 0 ? 0u : kind == 5 ? 1u : 2u) << kCostShift);
}
const int64_t kMaxCells = 0x7FFFFFFF;

void* Allocate(size_t bytes)
{
    return AllocateMemory(bytes == 0 ? 1 : bytes, 16, kLabel, kAllocateOptionReturnNullIfOutOfMemory, __FILE__,
                          __LINE__);
}

void Free(void* p)
{
    if (p != nullptr)
        FreeMemory(p, kLabel);
}

[[noreturn]] void RaiseOutOfMemory()
{
    managed::RaiseException("System", "OutOfMemoryException", "Not enough memory for the grid.");
}

// Memory owned until released to a member, so that a raise in between frees it.
struct Block
{
    void* p = nullptr;
    Block() = default;
    explicit Block(size_t bytes) : p(Allocate(bytes))
    {
        if (p == nullptr)
            RaiseOutOfMemory();
    }
    ~Block() { Free(p); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    void* Release()
    {
        void* r = p;
        p = nullptr;
        return r;
    }
};

// Width and height as a cell count; raises for a negative size (or a zero one when
// `positive`) and for more than 2^31 - 1 cells.
int64_t CheckedCells(int32_t width, int32_t height, bool positive)
{
    const bool bad = positive ? (width <= 0 || height <= 0) : (width < 0 || height < 0);
    if (bad || int64_t(width) * int64_t(height) > kMaxCells)
        managed::RaiseException("System", "ArgumentOutOfRangeException", VelmoraGame::GridPathFinder::kSizeMessage);
    return int64_t(width) * int64_t(height);
}

// The LZMA SDK's tables through the memory manager; a failed allocation answers null.
void* SdkAlloc(void*, size_t size)
{
    return Allocate(size);
}
void SdkFree(void*, void* address)
{
    Free(address);
}
ISzAlloc g_SdkAllocator = {SdkAlloc, SdkFree};

struct DecoderScope
{
    CLzmaDec decoder;
    bool probs = false;
    DecoderScope() { LzmaDec_Construct(&decoder); }
    ~DecoderScope()
    {
        if (probs)
            LzmaDec_FreeProbs(&decoder, &g_SdkAllocator);
    }
};

// Decodes a properties header and a stream ending with its end marker into a new block of
// at most `limit` bytes. The decoder writes straight into the growing output, which serves
// as its dictionary: the header's dictionary size is never allocated, so a hostile header
// cannot ask for gigabytes.
void DecodeMap(const uint8_t* data, size_t size, size_t limit, Block& out, size_t& outLength)
{
    using VelmoraGame::GridPathFinder;
    if (size < LZMA_PROPS_SIZE)
        managed::RaiseException("System", "FormatException", GridPathFinder::kHeaderMessage);
    DecoderScope scope;
    const SRes propsResult = LzmaDec_AllocateProbs(&scope.decoder, data, LZMA_PROPS_SIZE, &g_SdkAllocator);
    if (propsResult == SZ_ERROR_MEM)
        RaiseOutOfMemory();
    if (propsResult != SZ_OK)
        managed::RaiseException("System", "FormatException", GridPathFinder::kCorruptMessage);
    scope.probs = true;

    // One byte past the limit tells a stream that goes on from one that ends there.
    const size_t capacityLimit = limit + 1;
    size_t capacity = size * 8 < 65536 ? 65536 : size * 8;
    if (capacity > capacityLimit)
        capacity = capacityLimit;
    Block buffer(capacity);
    scope.decoder.dic = static_cast<Byte*>(buffer.p);
    scope.decoder.dicBufSize = capacity;
    LzmaDec_Init(&scope.decoder);

    const uint8_t* input = data + LZMA_PROPS_SIZE;
    size_t inputLeft = size - LZMA_PROPS_SIZE;
    for (;;)
    {
        SizeT inLen = inputLeft;
        ELzmaStatus status;
        const SRes res = LzmaDec_DecodeToDic(&scope.decoder, capacity, input, &inLen, LZMA_FINISH_ANY, &status);
        input += inLen;
        inputLeft -= inLen;
        if (res != SZ_OK)
            managed::RaiseException("System", "FormatException", GridPathFinder::kCorruptMessage);
        if (scope.decoder.dicPos > limit)
            managed::RaiseException("System", "FormatException", GridPathFinder::kTooLongMessage);
        if (status == LZMA_STATUS_FINISHED_WITH_MARK)
            break;
        if (scope.decoder.dicPos < capacity)
        {
            // Output room is left, so the decoder stopped for want of input: the stream
            // ends without its end marker.
            managed::RaiseException("System", "FormatException", GridPathFinder::kTruncatedMessage);
        }
        const size_t grown = capacity > capacityLimit / 2 ? capacityLimit : capacity * 2;
        void* bigger = ReallocateMemory(buffer.p, grown, 16, gridpath_detail::kLabel,
                                        kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
        if (bigger == nullptr)
            RaiseOutOfMemory();
        buffer.p = bigger;
        capacity = grown;
        scope.decoder.dic = static_cast<Byte*>(bigger);
        scope.decoder.dicBufSize = capacity;
    }
    outLength = scope.decoder.dicPos;
    out.p = buffer.Release();
}

// Grows an array to `count` elements keeping its content; new elements are zero.
template <typename T> void Grow(T*& array, size_t& capacity, size_t count)
{
    if (count <= capacity)
        return;
    Block fresh(count * sizeof(T));
    if (capacity > 0)
        std::memcpy(fresh.p, array, capacity * sizeof(T));
    std::memset(static_cast<char*>(fresh.p) + capacity * sizeof(T), 0, (count - capacity) * sizeof(T));
    Free(array);
    array = static_cast<T*>(fresh.Release());
    capacity = count;
}

// A straight line sampled at whole distances from its origin, in single precision; samples
// round to the nearest cell with halves to even.
struct Line
{
    float ox, oy, ux, uy;
    double length;

    Line(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY)
    {
        const float dx = float(int64_t(toX) - fromX);
        const float dy = float(int64_t(toY) - fromY);
        const float dist = std::sqrt(dx * dx + dy * dy);
        ox = float(fromX);
        oy = float(fromY);
        ux = dist > 0.0f ? dx / dist : 0.0f;
        uy = dist > 0.0f ? dy / dist : 0.0f;
        length = dist;
    }
    void Sample(int64_t i, int64_t& x, int64_t& y) const
    {
        const float fi = float(i);
        x = int64_t(std::nearbyint(ox + ux * fi));
        y = int64_t(std::nearbyint(oy + uy * fi));
    }
    // The sample numbers that may land in a width x height grid (a superset: the margin
    // covers single-precision error at any coordinate), clipped to [first, length).
    void Window(int32_t width, int32_t height, int64_t first, int64_t& lo, int64_t& hi) const
    {
        double a = double(first), b = length;
        const double margin = 4.0 + 4e-6 * (std::fabs(double(ox)) + std::fabs(double(oy)) + length);
        Clip(ox, ux, width, margin, a, b);
        Clip(oy, uy, height, margin, a, b);
        lo = a <= double(first) ? first : int64_t(std::floor(a));
        hi = b < a ? lo - 1 : int64_t(std::ceil(b));
    }
    static void Clip(float o, float u, int32_t extent, double margin, double& a, double& b)
    {
        const double low = -margin, high = double(extent) - 1.0 + margin;
        if (std::fabs(u) < 1e-30f)
        {
            if (o < low || o > high)
                b = a - 1.0;
            return;
        }
        double t1 = (low - o) / u, t2 = (high - o) / u;
        if (t1 > t2)
            std::swap(t1, t2);
        if (t1 > a)
            a = t1;
        if (t2 < b)
            b = t2;
    }
};

inline bool Below(int64_t i, double length)
{
    return double(i) < length;
}
} // namespace gridpath_detail

namespace VelmoraGame
{
const char* const GridPathFinder::kSizeMessage =
    "Grid width and height must be positive and give at most 2147483647 cells.";
const char* const GridPathFinder::kBase64Message = "Grid map text is not valid base64.";
const char* const GridPathFinder::kHeaderMessage = "Grid map data is shorter than the 5-byte LZMA properties header.";
const char* const GridPathFinder::kCorruptMessage = "Grid map data is not a valid LZMA stream.";
const char* const GridPathFinder::kTruncatedMessage = "Grid map data ends before the LZMA end marker.";
const char* const GridPathFinder::kTooLongMessage = "Grid map data decodes to more than the grid's cells plus 64 KiB.";
const char* const GridPathFinder::kTooShortMessage = "Grid map data decodes to fewer bytes than the grid has cells.";

GridPathFinder::GridPathFinder(int32_t width, int32_t height)
{
    using namespace gridpath_detail;
    const size_t cells = size_t(CheckedCells(width, height, false));
    Block kinds(cells), occupied(cells), records(cells * sizeof(Record)), links(cells * sizeof(Link));
    Block path(size_t(kMaxFollowedCells) * sizeof(int64_t));
    std::memset(kinds.p, 0, cells);
    std::memset(occupied.p, 0, cells);
    std::memset(records.p, 0, cells * sizeof(Record));
    std::memset(links.p, 0, cells * sizeof(Link));
    m_Width = width;
    m_Height = height;
    m_Kinds = static_cast<uint8_t*>(kinds.Release());
    m_KindLength = cells;
    m_Occupied = static_cast<uint8_t*>(occupied.Release());
    m_OccupiedCapacity = cells;
    m_Records = static_cast<Record*>(records.Release());
    m_Links = static_cast<Link*>(links.Release());
    m_RecordCapacity = cells;
    m_Path = static_cast<int64_t*>(path.Release());
}

GridPathFinder::~GridPathFinder()
{
    gridpath_detail::Free(m_Kinds);
    gridpath_detail::Free(m_Occupied);
    gridpath_detail::Free(m_Records);
    gridpath_detail::Free(m_Links);
    gridpath_detail::Free(m_Queue);
    gridpath_detail::Free(m_Path);
}

void GridPathFinder::Load(int32_t width, int32_t height, const managed::String* text)
{
    if (text == nullptr)
        managed::Raise(managed::NewArgumentNullException("text"));
    gridpath_detail::CheckedCells(width, height, true);
    const size_t length = size_t(text->GetLength());
    gridpath_detail::Block bytes(Base64MaxDecodedLength(length));
    size_t size = 0;
    if (!Base64Decode(text->GetChars(), length, static_cast<uint8_t*>(bytes.p), &size))
        managed::RaiseException("System", "FormatException", kBase64Message);
    InstallCompressed(width, height, static_cast<const uint8_t*>(bytes.p), size);
}

void GridPathFinder::Load(int32_t width, int32_t height, const char* text, size_t length)
{
    gridpath_detail::CheckedCells(width, height, true);
    gridpath_detail::Block bytes(Base64MaxDecodedLength(length));
    size_t size = 0;
    if (!Base64Decode(text, length, static_cast<uint8_t*>(bytes.p), &size))
        managed::RaiseException("System", "FormatException", kBase64Message);
    InstallCompressed(width, height, static_cast<const uint8_t*>(bytes.p), size);
}

void GridPathFinder::InstallCompressed(int32_t width, int32_t height, const uint8_t* data, size_t size)
{
    // Everything that can fail happens before the map is replaced, so a failed load leaves
    // the previous one whole.
    const size_t cells = size_t(gridpath_detail::CheckedCells(width, height, true));
    gridpath_detail::Block kinds;
    size_t decoded = 0;
    gridpath_detail::DecodeMap(data, size, cells + kMaxExtraDecodedBytes, kinds, decoded);
    if (decoded < cells)
        managed::RaiseException("System", "FormatException", kTooShortMessage);
    // The overlay keeps its content when it grows; new cells start free.
    gridpath_detail::Grow(m_Occupied, m_OccupiedCapacity, cells);
    size_t linkCapacity = m_RecordCapacity;
    gridpath_detail::Grow(m_Links, linkCapacity, cells);
    gridpath_detail::Grow(m_Records, m_RecordCapacity, cells);

    gridpath_detail::Free(m_Kinds);
    m_Kinds = static_cast<uint8_t*>(kinds.Release());
    m_KindLength = decoded;
    m_Width = width;
    m_Height = height;
    for (size_t i = 0; i < cells; ++i)
        m_Records[i].meta = gridpath_detail::CostBits(m_Occupied[i] != 0 ? 0 : m_Kinds[i]);
    // Parent links of an earlier search name cells of the earlier layout.
    Invalidate();
}

void GridPathFinder::Invalidate()
{
    if (++m_Stamp == gridpath_detail::kStampLimit)
    {
        // Every 511 searches: clear the stamps so that no old record reads as current.
        for (size_t i = 0; i < m_RecordCapacity; ++i)
            m_Records[i].meta = uint16_t(m_Records[i].meta & gridpath_detail::kCostField);
        m_Stamp = 1;
    }
}

bool GridPathFinder::IsBlockedAt(int64_t x, int64_t y) const
{
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height)
        return true;
    const size_t i = size_t(x + y * m_Width);
    const uint8_t kind = m_Kinds[i];
    return m_Occupied[i] != 0 || kind == 0 || kind == 3;
}

bool GridPathFinder::IsBlocked(int32_t x, int32_t y) const
{
    return IsBlockedAt(x, y);
}

bool GridPathFinder::IsSolid(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height)
        return true;
    const size_t i = size_t(int64_t(x) + int64_t(y) * m_Width);
    return m_Occupied[i] != 0 || m_Kinds[i] == 0;
}

bool GridPathFinder::IsKind2(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height)
        return true;
    return m_Kinds[size_t(int64_t(x) + int64_t(y) * m_Width)] == 2;
}

bool GridPathFinder::IsKind4(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height)
        return false;
    return m_Kinds[size_t(int64_t(x) + int64_t(y) * m_Width)] == 4;
}

void GridPathFinder::SetOccupied(int32_t x, int32_t y)
{
    const int64_t i = int64_t(x) + int64_t(y) * m_Width;
    if (i >= 0 && i < int64_t(m_Width) * m_Height)
    {
        m_Occupied[i] = 1;
        m_Records[i].meta = uint16_t(m_Records[i].meta & ~gridpath_detail::kCostField);
    }
}

void GridPathFinder::ClearOccupied(int32_t x, int32_t y)
{
    const int64_t i = int64_t(x) + int64_t(y) * m_Width;
    if (i >= 0 && i < int64_t(m_Width) * m_Height)
    {
        m_Occupied[i] = 0;
        m_Records[i].meta =
            uint16_t((m_Records[i].meta & ~gridpath_detail::kCostField) | gridpath_detail::CostBits(m_Kinds[i]));
    }
}

int32_t GridPathFinder::GetParent(size_t index) const
{
    const uint32_t current = m_Stamp << gridpath_detail::kStampShift;
    return (m_Records[index].meta & gridpath_detail::kStampField) == current ? m_Links[index].parent : -1;
}

int32_t GridPathFinder::GetDirection(size_t index) const
{
    const Record& r = m_Records[index];
    if ((r.meta & gridpath_detail::kStampField) != m_Stamp << gridpath_detail::kStampShift)
        return -1;
    return int32_t(r.meta & gridpath_detail::kDirectionMask) - 1;
}

void GridPathFinder::ReserveQueue()
{
    // Each cell is expanded once at most and fewer than the taken-cell limit are expanded;
    // an expansion queues at most 8 cells. Reserved once per grid size, so searches
    // allocate nothing afterwards.
    const size_t cells = size_t(int64_t(m_Width) * m_Height);
    const size_t expansions = cells < size_t(kMaxTakenCells) ? cells : size_t(kMaxTakenCells);
    const size_t needed = 8 * expansions + 8;
    if (needed <= m_QueueCapacity)
        return;
    gridpath_detail::Block fresh(needed * sizeof(int32_t));
    gridpath_detail::Free(m_Queue);
    m_Queue = static_cast<int32_t*>(fresh.Release());
    m_QueueCapacity = needed;
}

bool GridPathFinder::FindPath(int32_t sx, int32_t sy, int32_t ex, int32_t ey)
{
    const int32_t w = m_Width, h = m_Height;
    if (sx < 0 || sy < 0 || ex < 0 || ey < 0 || sx >= w || sy >= h || ex >= w || ey >= h)
        return false;
    if (sx == ex && sy == ey)
        return false;
    if (IsBlocked(sx, sy) || IsBlocked(ex, ey))
        return false;
    ReserveQueue();
    m_TargetX = ex;
    m_TargetY = ey;
    Invalidate();

    using gridpath_detail::kClosedBit;
    using gridpath_detail::kCostField;
    using gridpath_detail::kCostShift;
    using gridpath_detail::kStampField;
    const uint32_t stampBits = m_Stamp << gridpath_detail::kStampShift;
    const int64_t target = int64_t(ex) + int64_t(ey) * w;
    int64_t offsets[8];
    for (int d = 0; d < 8; ++d)
        offsets[d] = gridpath_detail::kDx[d] + int64_t(gridpath_detail::kDy[d]) * w;
    Record* const records = m_Records;
    Link* const links = m_Links;
    int32_t* const queue = m_Queue;
    size_t head = 0, tail = 0;
    int64_t taken = 0;
    int32_t closedInARow = 0;
    int64_t current = int64_t(sx) + int64_t(sy) * w;
    int32_t cx = sx, cy = sy;
    for (;;)
    {
        Record& c = records[current];
        if ((c.meta & kStampField) != stampBits)
        {
            c.meta = uint16_t((c.meta & kCostField) | stampBits);
            links[current] = Link{0, -1};
        }
        c.meta = uint16_t(c.meta | kClosedBit);
        const uint32_t currentG = links[current].g;
        for (int d = 0; d < 8; ++d)
        {
            const int32_t nx = cx + gridpath_detail::kDx[d];
            const int32_t ny = cy + gridpath_detail::kDy[d];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                continue;
            const int64_t ni = current + offsets[d];
            Record& r = records[ni];
            const uint32_t meta = r.meta;
            const uint32_t costClass = (meta & kCostField) >> kCostShift;
            if (costClass == 0)
                continue;
            const bool fresh = (meta & kStampField) != stampBits;
            if (!fresh && (meta & kClosedBit))
                continue;
            Link& link = links[ni];
            if (ni == target)
            {
                if (fresh)
                    link.g = 0;
                r.meta = uint16_t((meta & kCostField) | stampBits | uint32_t(d + 1));
                link.parent = int32_t(current);
                return true;
            }
            const uint32_t g = currentG + costClass + 1;
            if (!fresh && link.g != 0 && link.g <= g)
                continue;
            link.g = g;
            link.parent = int32_t(current);
            r.meta = uint16_t((meta & kCostField) | stampBits | uint32_t(d + 1));
            queue[tail++] = int32_t(ni);
        }
        for (;;)
        {
            if (head == tail)
                return false;
            const int32_t next = queue[head++];
            if (++taken >= kMaxTakenCells)
                return false;
            if (records[next].meta & kClosedBit)
            {
                if (++closedInARow >= kMaxClosedInARow)
                    return false;
                continue;
            }
            closedInARow = 0;
            current = next;
            cx = next % w;
            cy = next / w;
            break;
        }
    }
}

void GridPathFinder::BuildPath(int32_t radius)
{
    m_PathCount = 0;
    const int64_t tx = m_TargetX, ty = m_TargetY;
    if (tx < 0 || ty < 0 || tx >= m_Width || ty >= m_Height)
        return;
    const int64_t w = m_Width;
    int64_t end = tx + ty * w;
    if (radius > 0)
    {
        const int64_t r2 = int64_t(radius) * radius;
        int64_t cell = end;
        for (int32_t walked = 0; cell >= 0 && walked < kMaxRadiusWalk; ++walked)
        {
            const int64_t dx = cell % w - tx, dy = cell / w - ty;
            if (dx * dx + dy * dy > r2)
                break;
            end = cell;
            cell = GetParent(size_t(cell));
        }
    }

    int64_t cell = end;
    int32_t previous = -2;
    for (int32_t followed = 0; cell >= 0 && followed < kMaxFollowedCells; ++followed)
    {
        const int32_t direction = GetDirection(size_t(cell));
        if (followed == 0 || direction != previous)
            m_Path[m_PathCount++] = int64_t(uint64_t(uint32_t(cell % w)) | uint64_t(uint32_t(cell / w)) << 32);
        previous = direction;
        cell = GetParent(size_t(cell));
    }

    // Smoothing: a point whose neighbours see each other goes. The decisions look at the
    // original points k and k + 2 only, and the kept points are written behind the reads.
    const size_t count = m_PathCount;
    size_t kept = 0, k = 0;
    while (k + 2 < count)
    {
        const int64_t a = m_Path[k], b = m_Path[k + 2];
        m_Path[kept++] = a;
        if (LineOfSight(int32_t(uint32_t(a)), int32_t(a >> 32), int32_t(uint32_t(b)), int32_t(b >> 32)))
            k += 2;
        else
            k += 1;
    }
    while (k < count)
        m_Path[kept++] = m_Path[k++];
    m_PathCount = kept;
}

void GridPathFinder::GetPathPoint(int32_t i, int32_t& x, int32_t& y) const
{
    if (i < 0 || size_t(i) >= m_PathCount)
        managed::RaiseException(
            "System", "ArgumentOutOfRangeException",
            "Index was out of range. Must be non-negative and less than the size of the collection.");
    const int64_t p = m_Path[m_PathCount - 1 - size_t(i)];
    x = int32_t(uint32_t(uint64_t(p)));
    y = int32_t(uint32_t(uint64_t(p) >> 32));
}

bool GridPathFinder::LineOfSight(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    if (IsBlocked(x2, y2))
        return false;
    if (x1 == x2 && y1 == y2)
        return true;
    const gridpath_detail::Line line(x1, y1, x2, y2);
    for (int64_t i = 1; gridpath_detail::Below(i, line.length); ++i)
    {
        int64_t x, y;
        line.Sample(i, x, y);
        if (IsBlockedAt(x, y))
            return false;
    }
    return true;
}

int32_t GridPathFinder::StepToward(int32_t tx, int32_t ty, int32_t fx, int32_t fy, int32_t n, int32_t& x,
                                   int32_t& y) const
{
    const int64_t dx = int64_t(tx) - fx, dy = int64_t(ty) - fy;
    if (int64_t(n) * n >= dx * dx + dy * dy)
    {
        x = tx;
        y = ty;
        return 0;
    }
    x = fx;
    y = fy;
    const gridpath_detail::Line line(fx, fy, tx, ty);
    int32_t steps = 0;
    for (int64_t i = 1; i < n; ++i)
    {
        int64_t sx, sy;
        line.Sample(i, sx, sy);
        if (IsBlockedAt(sx, sy))
            break;
        x = int32_t(sx);
        y = int32_t(sy);
        ++steps;
    }
    return n - steps;
}

void GridPathFinder::FirstObstacleBefore(int32_t fx, int32_t fy, int32_t tx, int32_t ty, int32_t& x, int32_t& y) const
{
    x = fx;
    y = fy;
    if (fx == tx && fy == ty)
        return;
    const gridpath_detail::Line line(fx, fy, tx, ty);
    for (int64_t i = 1; gridpath_detail::Below(i, line.length); ++i)
    {
        int64_t sx, sy;
        line.Sample(i, sx, sy);
        if (IsBlockedAt(sx, sy))
            return;
        x = int32_t(sx);
        y = int32_t(sy);
    }
}

void GridPathFinder::FirstFreeFrom(int32_t fx, int32_t fy, int32_t tx, int32_t ty, int32_t& x, int32_t& y) const
{
    x = fx;
    y = fy;
    if (fx == tx && fy == ty)
        return;
    const gridpath_detail::Line line(tx, ty, fx, fy);
    // Samples off the grid are blocked: only those that may land on it are looked at, so a
    // far-away pair of points does not walk billions of empty samples.
    int64_t lo, hi;
    line.Window(m_Width, m_Height, 0, lo, hi);
    for (int64_t i = lo; i <= hi && gridpath_detail::Below(i, line.length); ++i)
    {
        int64_t sx, sy;
        line.Sample(i, sx, sy);
        if (!IsBlockedAt(sx, sy))
        {
            x = int32_t(sx);
            y = int32_t(sy);
            return;
        }
    }
}

managed::Class* RegisterGridPathFinderClass()
{
    static managed::Class* const klass = []
    {
        managed::Image* image = managed::GetOrCreateImage("VelmoraGame.dll");
        typedef void (GridPathFinder::*LoadText)(int32_t, int32_t, const managed::String*);
        return managed::ClassBuilder<GridPathFinder>(*image, "VelmoraGame", "GridPathFinder")
            .Constructor<int32_t, int32_t>()
            .Method("Load", static_cast<LoadText>(&GridPathFinder::Load))
            .Method("get_Width", &GridPathFinder::get_Width)
            .Method("get_Height", &GridPathFinder::get_Height)
            .Method("IsBlocked", &GridPathFinder::IsBlocked)
            .Method("IsSolid", &GridPathFinder::IsSolid)
            .Method("IsKind2", &GridPathFinder::IsKind2)
            .Method("IsKind4", &GridPathFinder::IsKind4)
            .Method("SetOccupied", &GridPathFinder::SetOccupied)
            .Method("ClearOccupied", &GridPathFinder::ClearOccupied)
            .Method("FindPath", &GridPathFinder::FindPath)
            .Method("BuildPath", &GridPathFinder::BuildPath)
            .Method("PathCount", &GridPathFinder::PathCount)
            .Method("GetPathPoint", &GridPathFinder::GetPathPoint)
            .Method("LineOfSight", &GridPathFinder::LineOfSight)
            .Method("StepToward", &GridPathFinder::StepToward)
            .Method("FirstObstacleBefore", &GridPathFinder::FirstObstacleBefore)
            .Method("FirstFreeFrom", &GridPathFinder::FirstFreeFrom)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraGame
