#pragma once
// GridPathFinder: movement questions on a rectangular grid for the game scripts. The map is
// base64 text of an LZMA stream (5-byte properties header, end marker required) that decodes
// to one kind byte per cell; scripts may mark cells occupied on top of it. Main thread only.
//
// Kinds: 0 blocked; 3 blocked for routes and probes (IsBlocked) but not solid (IsSolid);
// 5 passable at step cost 10000; any other non-zero kind passable at 15000. Occupied cells
// count as blocked everywhere. Cell (x, y) has index x + y * width.
//
// Bad map data (invalid base64, short header, corrupt or truncated stream, output beyond the
// grid's cells plus 64 KiB, fewer bytes than cells, a size that is not positive or overflows
// 32 bits) raises a managed exception and leaves the previous map whole.
#include <cstddef>
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class String;
class Class;
} // namespace managed

namespace VelmoraGame
{
class GridPathFinder : public managed::Object
{
    MANAGED_OBJECT(GridPathFinder)
public:
    // Room for width * height cells, all kind 0 until a map is loaded. A negative size or
    // one of more than 2^31 - 1 cells raises ArgumentOutOfRangeException.
    GridPathFinder(int32_t width, int32_t height);
    ~GridPathFinder() override;

    // Decodes and installs a map (the text from a script, or bytes from C++ callers).
    void Load(int32_t width, int32_t height, const managed::String* text);
    void Load(int32_t width, int32_t height, const char* text, size_t length);

    int32_t get_Width() const { return m_Width; }
    int32_t get_Height() const { return m_Height; }

    // Outside the grid: IsBlocked, IsSolid and IsKind2 answer true, IsKind4 false.
    bool IsBlocked(int32_t x, int32_t y) const;
    bool IsSolid(int32_t x, int32_t y) const;
    bool IsKind2(int32_t x, int32_t y) const;
    bool IsKind4(int32_t x, int32_t y) const;
    // Overlay byte of index x + y * width, when that index is a cell of the grid.
    void SetOccupied(int32_t x, int32_t y);
    void ClearOccupied(int32_t x, int32_t y);

    // Breadth-first flood from the start to the target; true when the target was reached.
    bool FindPath(int32_t sx, int32_t sy, int32_t ex, int32_t ey);
    // The corner points of the last search's route, its end pulled within `radius` cells of
    // the target when radius > 0, smoothed by line of sight.
    void BuildPath(int32_t radius);
    int32_t PathCount() const { return int32_t(m_PathCount); }
    // The i-th point in walking order (start first); ArgumentOutOfRangeException otherwise.
    void GetPathPoint(int32_t i, int32_t& x, int32_t& y) const;

    bool LineOfSight(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    // Up to n steps from (fx, fy) toward (tx, ty), stopping before a blocked cell; answers
    // the steps left and the point reached.
    int32_t StepToward(int32_t tx, int32_t ty, int32_t fx, int32_t fy, int32_t n, int32_t& x, int32_t& y) const;
    // The last free sample walking from (fx, fy) toward (tx, ty) before the first blocked one.
    void FirstObstacleBefore(int32_t fx, int32_t fy, int32_t tx, int32_t ty, int32_t& x, int32_t& y) const;
    // The first free sample walking from (tx, ty) back toward (fx, fy); (fx, fy) when none.
    void FirstFreeFrom(int32_t fx, int32_t fy, int32_t tx, int32_t ty, int32_t& x, int32_t& y) const;

    // The search limits.
    static const int32_t kMaxClosedInARow = 10000;
    static const int32_t kMaxTakenCells = 1000000;
    static const int32_t kMaxRadiusWalk = 10000;
    static const int32_t kMaxFollowedCells = 9999;
    // Decoded map data may run this far beyond the grid's cells.
    static const size_t kMaxExtraDecodedBytes = 64 * 1024;

    // Messages of the map errors.
    static const char* const kSizeMessage;
    static const char* const kBase64Message;
    static const char* const kHeaderMessage;
    static const char* const kCorruptMessage;
    static const char* const kTruncatedMessage;
    static const char* const kTooLongMessage;
    static const char* const kTooShortMessage;

    struct Record;
    struct Link;

private:
    void InstallCompressed(int32_t width, int32_t height, const uint8_t* data, size_t size);
    void Invalidate();
    bool IsBlockedAt(int64_t x, int64_t y) const;
    void ReserveQueue();
    // A record reads in its reset state unless this search wrote it.
    int32_t GetParent(size_t index) const;
    int32_t GetDirection(size_t index) const;

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    // Decoded kinds (at least width * height bytes), overlay and records for the cells.
    uint8_t* m_Kinds = nullptr;
    size_t m_KindLength = 0;
    uint8_t* m_Occupied = nullptr;
    size_t m_OccupiedCapacity = 0;
    // Search records in two parts: the word every neighbour test reads (with the cell's step
    // cost, kept up to date with the map and the overlay), and the links.
    Record* m_Records = nullptr;
    Link* m_Links = nullptr;
    size_t m_RecordCapacity = 0;
    // Records whose stamp differs from the current one read as reset, so a search resets
    // them all without touching them.
    uint32_t m_Stamp = 1; // below 2^9
    int32_t* m_Queue = nullptr;
    size_t m_QueueCapacity = 0;
    int32_t m_TargetX = 0;
    int32_t m_TargetY = 0;
    // Points packed x | y << 32, from the route's end toward its start.
    int64_t* m_Path = nullptr;
    size_t m_PathCount = 0;
};

// The class record in "VelmoraGame.dll" (once).
managed::Class* RegisterGridPathFinderClass();
} // namespace VelmoraGame
