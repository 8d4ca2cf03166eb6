#pragma once
// Shared by the 2D physics-objects fuzz target and its seed maker: the process start-up and the
// class a selector byte names (bits 0-3: the class; bit 4: read through the type tree; bit 5: the
// class is one of the joints; bit 6: a joint is connected to a second body; bit 7: an effector's
// collider is a trigger).
#include <cstdint>

class Type;

namespace physics2dobjectsfuzz
{
void InitializeOnce();
const Type* ClassOfSelector(uint8_t selector);
constexpr int kClassCount = 15;
constexpr int kJointClassCount = 9;
constexpr uint8_t kJointSelectorBit = 32;
constexpr uint8_t kConnectSelectorBit = 64;
} // namespace physics2dobjectsfuzz
