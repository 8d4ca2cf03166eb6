#pragma once
// Base64 of RFC 4648 (standard alphabet, section 4), strict: the text is a whole number of
// 4-character groups, '=' pads only the last group (one or two), no whitespace or other
// characters, and the bits a padded group leaves over must be zero. Data from bundles and
// servers is decoded with it, so anything else is refused rather than guessed at.
#include <cstddef>
#include <cstdint>

// Characters Base64Encode writes for `byteCount` bytes.
size_t Base64EncodedLength(size_t byteCount);
// Writes Base64EncodedLength(count) characters (no terminator).
void Base64Encode(const void* bytes, size_t count, char* out);

// Upper bound of the bytes a text of `textLength` characters decodes to.
size_t Base64MaxDecodedLength(size_t textLength);
// Decodes into `out` (room for Base64MaxDecodedLength(length) bytes); false for a text that
// is not strict base64, with nothing promised about `out`. *outLength gets the byte count.
bool Base64Decode(const char* text, size_t length, uint8_t* out, size_t* outLength);
// The same over UTF-16 code units (managed strings); any unit above 0x7F is invalid.
bool Base64Decode(const char16_t* text, size_t length, uint8_t* out, size_t* outLength);
