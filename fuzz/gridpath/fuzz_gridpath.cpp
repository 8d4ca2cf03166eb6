// Input: width and height (one signed byte each), eight signed bytes of query arguments, then
// the map text. Any input must load or raise a managed exception, never read out of bounds,
// and a failed load must leave the previous map in place.
#include <cstddef>
#include <cstdint>
#include "game/GridPathFinder.h"
#include "platform/managed/Runtime.h"

namespace fuzzgridpath
{
const size_t kHeaderBytes = 10;

void Queries(VelmoraGame::GridPathFinder& f, const int8_t* q)
{
    const int32_t w = f.get_Width(), h = f.get_Height();
    // Every cell and a ring around the grid.
    for (int32_t y = -1; y <= h; ++y)
        for (int32_t x = -1; x <= w; ++x)
            (void)(f.IsBlocked(x, y) + f.IsSolid(x, y) + f.IsKind2(x, y) + f.IsKind4(x, y));
    f.SetOccupied(q[5], q[6]);
    if (f.FindPath(q[0], q[1], q[2], q[3]) || (q[4] & 1))
    {
        f.BuildPath(q[4]);
        for (int32_t i = 0; i < f.PathCount(); ++i)
        {
            int32_t x, y;
            f.GetPathPoint(i, x, y);
        }
    }
    int32_t x, y;
    (void)f.LineOfSight(q[0], q[1], q[2], q[3]);
    (void)f.StepToward(q[2], q[3], q[0], q[1], q[7], x, y);
    f.FirstObstacleBefore(q[0], q[1], q[2], q[3], x, y);
    f.FirstFreeFrom(q[0], q[1], q[2], q[3], x, y);
    f.ClearOccupied(q[5], q[6]);
}
} // namespace fuzzgridpath

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started)
    {
        managed::Initialize("FuzzDomain");
        started = true;
    }
    if (size < fuzzgridpath::kHeaderBytes)
        return 0;
    const int8_t* q = reinterpret_cast<const int8_t*>(data + 2);
    managed::Ref<VelmoraGame::GridPathFinder> f = managed::New<VelmoraGame::GridPathFinder>(3, 2);
    bool loaded = false;
    try
    {
        f->Load(int8_t(data[0]), int8_t(data[1]), reinterpret_cast<const char*>(data) + fuzzgridpath::kHeaderBytes,
                size - fuzzgridpath::kHeaderBytes);
        loaded = true;
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
    if (!loaded && (f->get_Width() != 3 || f->get_Height() != 2 || !f->IsBlocked(0, 0)))
        __builtin_trap(); // a failed load changed the map
    if (loaded && (f->get_Width() != int8_t(data[0]) || f->get_Height() != int8_t(data[1])))
        __builtin_trap();
    fuzzgridpath::Queries(*f, q);
    return 0;
}
