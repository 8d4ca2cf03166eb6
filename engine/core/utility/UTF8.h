#pragma once
// UTF-8 <-> UTF-16 conversion (the Unicode reference converter's rules with the engine's own
// deviations: no surrogate pairs are produced from UTF-8, and the caller sizes the target).
#include <cstddef>
#include <cstdint>

typedef uint16_t UTF16Char;

enum UTFConversionResult
{
    kUTFConversionOK = 0,
    kUTFSourceExhausted = 1, // a sequence runs past the end of the source
    kUTFTargetExhausted = 2, // the next code point does not fit before the target end
    kUTFSourceIllegal = 3,
};

// The reference legality rules for one sequence of `length` bytes (1 to 4).
bool IsValidUTF8Sequence(const uint8_t* bytes, int length);

// Decodes until the source end or an error. The target must hold one unit per source byte.
// Code points above U+FFFF become the single unit U+FFFD. On an error the source stays at the
// start of the offending sequence.
UTFConversionResult DecodeUTF8ToUTF16(const uint8_t** source, const uint8_t* sourceEnd, UTF16Char** target,
                                      bool lenient);

// Encodes until the source end or an error. Lenient mode writes unpaired surrogates as
// three-byte sequences of their own value; strict mode stops on them with kUTFSourceIllegal.
UTFConversionResult EncodeUTF16ToUTF8(const UTF16Char** source, const UTF16Char* sourceEnd, uint8_t** target,
                                      uint8_t* targetEnd, bool lenient);

// Lenient conversion into `outUnits` (room for one unit per byte). False, with count 0, only for
// illegal input; a sequence cut off at the end ends the conversion successfully.
bool UTF8ToUTF16(const char* text, size_t byteLength, UTF16Char* outUnits, int& outUnitCount);

// Lenient conversion into `outBytes` (room for 4 bytes per unit; no terminator is written).
// False, with count 0, only for illegal input.
bool UTF16ToUTF8(const UTF16Char* units, int unitCount, char* outBytes, int& outByteCount);
