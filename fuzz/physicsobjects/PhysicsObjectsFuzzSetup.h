#pragma once
// Shared by the physics-objects fuzz target and its seed maker: the process start-up and the
// class a selector byte names (bits 0-2: the class; bit 3: read through the type tree).
#include <cstdint>

class Type;

namespace physicsobjectsfuzz
{
void InitializeOnce();
const Type* ClassOfSelector(uint8_t selector);
constexpr int kClassCount = 8;
} // namespace physicsobjectsfuzz
