#pragma once
// What a measure of a transform's place in world space reads, as words to compare: a measure
// reading the same words as an earlier one gives the same result. Main thread only.
#include <cstdint>
#include <vector>

namespace QuarnEngine
{
class Transform;
}

namespace UICore
{
struct PlacementInputs
{
    // Appends the transform's identity and local values and its parents' up to the root, and for a
    // rect transform its rect and pivot. False (and `out` as it was) where it has no native
    // transform in a hierarchy or its rect is to be worked out again (a measure works it out).
    static bool Append(QuarnEngine::Transform* transform, std::vector<uint32_t>& out);
};
} // namespace UICore
