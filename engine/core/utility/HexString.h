#pragma once
// Hexadecimal text of byte strings.
#include <cstddef>

// Two lowercase digits per byte, high nibble first; writes exactly 2 * count characters and
// no terminator.
void BytesToHexString(const void* bytes, size_t count, char* outText);

// Reads 2 * count characters. Digits are not validated: a non-hexadecimal character gives a
// meaningless nibble (callers pass text they produced themselves).
void HexStringToBytes(const char* text, size_t count, void* outBytes);
