#pragma once
// Process-wide allocator of small non-zero mesh ids (24 bits), reused after release: the
// smallest free id is handed out first.
#include <cstdint>

namespace MeshIDGenerator
{
uint32_t Allocate();     // 0 when every id is taken
void Release(uint32_t id);
void Initialize();       // runtime initialisation: creates the pool
void Cleanup();          // runtime clean-up: frees it
}
