#pragma once
// The animation core's built-in value names: 103 fixed names of node ports and runtime values,
// each identified by the CRC-32 of its name like the names that come from data.
#include <cstdint>

namespace kinemo
{

const uint32_t kValueNameCount = 103;
const uint32_t kGravityWeightValueName = 43;

struct ValueName
{
    uint32_t id;
    const char* name;
};

// Built once, on the first call from any thread; read-only afterwards.
const ValueName* GetValueNameTable();
// Identifier of entry `index` (0 for an index past the table).
uint32_t GetValueNameId(uint32_t index);

} // namespace kinemo
