#pragma once
// The object model with the light probes class registered, shared by the fuzz target and its
// seed maker. Input: one selector byte, then the asset's stored bytes. Selector bits 0-1 pick
// the form (binary, byte-swapped binary, type tree of the current version).
namespace lightprobesfuzz
{
void InitializeOnce();
} // namespace lightprobesfuzz
