#pragma once
// The GLSL program data the sample's shader files carry: one entry per stage (the combined text,
// the vertex inputs and the parameter tables, written as little-endian words and padded strings)
// and the data block that lists the entries.
#include <cstdint>
#include <string>
#include <vector>

namespace samplecontent
{
class SampleEntryWriter
{
public:
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void Str(const std::string& s)
    {
        U32(uint32_t(s.size()));
        m_Bytes.insert(m_Bytes.end(), s.begin(), s.end());
        while (m_Bytes.size() % 4 != 0)
            m_Bytes.push_back(0);
    }
    // One value of a constant block: its name, rows (matrices), columns, kind and offset.
    void Param(const char* name, uint32_t rows, uint32_t dim, bool matrix, uint32_t index)
    {
        Str(name);
        U32(0);
        U32(rows);
        U32(dim);
        U32(matrix ? 1 : 0);
        U32(1);
        U32(index);
    }
    // A texture of a stage's table: its name and unit, no sampler of its own, 2D.
    void Texture(const char* name, uint32_t unit)
    {
        Str(name);
        U32(0);
        U32(unit);
        U32(0xFFFFFF00u | 2u);
    }
    // Rewrites the last 32-bit value written.
    void PatchLastCount(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Bytes[m_Bytes.size() - 4 + size_t(i)] = uint8_t(v >> (8 * i));
    }
    // The vertex stage of a simple shader: one input per channel, bound to itself, and the
    // "$Globals" block of the object-to-world and view-projection matrices; no textures.
    void SimpleVertexStage(const std::vector<int32_t>& channels)
    {
        uint32_t mask = 0;
        for (int32_t c : channels)
            mask |= 1u << c;
        U32(mask);
        U32(uint32_t(channels.size()));
        for (int32_t c : channels)
        {
            U32(uint32_t(c));
            U32(uint32_t(c));
        }
        U32(1);
        Str("$Globals");
        U32(128);
        U32(2);
        Param("quarn_ObjectToWorld", 4, 4, true, 0);
        Param("quarn_MatrixVP", 4, 4, true, 64);
        U32(0);
    }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};

// The data block: the entry count, each entry's offset and size, then the entries.
inline std::vector<uint8_t> PackSampleProgramEntries(const std::vector<std::vector<uint8_t>>& entries)
{
    std::vector<uint8_t> data(4 + 8 * entries.size(), 0);
    auto put = [&data](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        put(4 + 8 * i, uint32_t(data.size()));
        put(8 + 8 * i, uint32_t(entries[i].size()));
        data.insert(data.end(), entries[i].begin(), entries[i].end());
    }
    return data;
}
} // namespace samplecontent
