#pragma once
// BoundsParser: a bounding box from text holding six numbers, centre then size, as in
// "Center: (1.0, 2.0, 3.0), Size: (4.0, 5.0, 6.0)" (the pattern is MatchTextNumbers' with six
// numbers); numbers read in the invariant culture.
#include <string_view>
#include "engine/core/geometry/AABB.h"

namespace managed
{
class String;
}

namespace VelmoraRuntime
{
class BoundsParser
{
public:
    // On any failure the box is centre (0, 0, 0), size (0, 0, 0) and the answer is false.
    static bool TryParse(std::u16string_view text, AABB& box);
    static bool TryParse(const managed::String* text, AABB& box);
    // System.FormatException ("Invalid bounds text: '<text>'.") when TryParse fails.
    static AABB Parse(std::u16string_view text);
    static AABB Parse(const managed::String* text);

private:
    BoundsParser() = delete;
};
} // namespace VelmoraRuntime
