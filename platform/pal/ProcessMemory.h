// The process's free heap handed back to the system at the moments that free a lot at once.
#pragma once

namespace pal
{
// Returns the pages of every malloc arena's free chunks to the system (they stay mapped and read
// as zero when used again). Costs a walk of the free lists, about a millisecond: for moments that
// free megabytes at once, such as a display surface rebuilt at a new size, never every frame.
void ReturnFreeHeapToSystem();
} // namespace pal
