#pragma once
// A position as one four-lane vector (the fourth lane zero), for box scans that keep their
// minimum and maximum in vector registers. Positions are read by copy: stored layouts may place
// them at any byte offset.
#include <cstdint>
#include <cstring>

namespace mesh_detail
{
typedef float BoundsLanes __attribute__((vector_size(16)));

inline BoundsLanes LoadPositionLanes(const uint8_t* p)
{
    float x, y, z;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + 4, 4);
    std::memcpy(&z, p + 8, 4);
    return BoundsLanes{x, y, z, 0.0f};
}
} // namespace mesh_detail
