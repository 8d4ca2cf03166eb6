#pragma once
// Conversion of tile blobs between byte orders, in place. The header converts in both
// directions; the arrays convert from a header in this machine's order. Every size is checked
// first: a blob of the wrong size is left untouched.
#include <cstddef>

// True after reversing the 18 header words; false (unchanged) when the header is neither
// order's magic and version 16, or dataSize is below the header.
bool NavMeshHeaderSwapEndian(unsigned char* data, size_t dataSize);
// Converts the six arrays, counts read from a header in this machine's order. False without
// any change when that header is not in this order or the size is not the counts' exact size.
bool NavMeshDataSwapEndian(unsigned char* data, size_t dataSize);

// Reading a blob written in the other order: the header first (so the counts can be read),
// then the arrays. False leaves the blob as it was.
bool NavMeshTileDataFromOtherByteOrder(unsigned char* data, size_t dataSize);
// Writing a blob for the other order: the arrays first (counts still readable), then the header.
bool NavMeshTileDataToOtherByteOrder(unsigned char* data, size_t dataSize);
