#pragma once
// Whether an object is the one the instance-id map holds under its id, read from the object's
// own flags word (bit 11, unused by Object's fields) instead of a look-up in the map: a caller
// that already holds the object (a script's reference) learns that its id would find it.
// The bit is set from construction until a registration under the object's id succeeds, and
// set again when its destruction begins, before it leaves the map (its scripting wrapper keeps
// the native pointer until the end of that destruction). Objects registered in batches by a
// load stay unlisted: they are found by id, as before. (The map's teardown at the end of a run
// leaves the bits of objects still alive as they were: nothing runs scripts after it.)
#include <cstdint>
#include "engine/object/Object.h"

inline constexpr uint32_t kObjectUnlistedBit = 1u << 11;

inline bool IsListedInInstanceIDMap(const Object& object)
{
    return (object.GetFlagsWord() & kObjectUnlistedBit) == 0;
}
