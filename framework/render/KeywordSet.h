#pragma once
// KeywordSet: a 32-bit set of shader keyword indices (bit i is keyword i), with the class-wide
// table that names each index (filled by the game at start-up). An index outside 0..31 raises
// the engine's assertion (logged, execution goes on) and is then used modulo 32. Main thread
// only.
#include <cstdint>
#include <string>

namespace VelmoraRuntime
{
struct KeywordSet
{
    uint32_t Bits = 0;

    KeywordSet() = default;
    explicit KeywordSet(uint32_t bits) : Bits(bits) {}

    // The name table. An index outside 0..31 asserts and raises System.IndexOutOfRangeException.
    static void SetKeywordName(int32_t index, const std::string& name);
    static const std::string& GetKeywordName(int32_t index);

    void Set(int32_t bit);
    void Clear(int32_t bit);
    void Toggle(int32_t bit);
    void Add(uint32_t bits) { Bits |= bits; }
    bool Has(int32_t bit) const;
    bool IsEmpty() const { return Bits == 0; }
    bool operator==(const KeywordSet& other) const { return Bits == other.Bits; }
    bool operator!=(const KeywordSet& other) const { return Bits != other.Bits; }
    bool operator==(uint32_t bits) const { return Bits == bits; }
    int32_t GetHashCode() const { return int32_t(Bits); }

    // The set bits in ascending order: the position starts at -1, each step moves to the next
    // set bit above it and the walk ends after bit 31.
    struct Enumerator
    {
        uint32_t Bits;
        int32_t Position = -1;
        explicit Enumerator(uint32_t bits) : Bits(bits) {}
        bool MoveNext();
        int32_t Current() const { return Position; }
        void Reset() { Position = -1; }
    };
    Enumerator GetEnumerator() const { return Enumerator(Bits); }

    // The bit of an index, after the assertion for one outside 0..31.
    static uint32_t Mask(int32_t bit);
};
} // namespace VelmoraRuntime
