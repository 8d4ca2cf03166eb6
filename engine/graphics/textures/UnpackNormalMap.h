#pragma once
// Two-channel normal maps (usage mode 3: x in alpha, y in green) unpacked in place into ordinary
// three-component normal maps: red = x, green = y, blue = z rebuilt from x and y, alpha opaque.
#include <cstdint>

class ImageReference;

// Converts count RGBA32 pixels in place; a count below 1 changes nothing.
void UnpackNormalMapPixels(uint8_t* pixels, int32_t count);
void UnpackNormalMapPixels(uint8_t* pixels, int64_t count);
// Unpacks an RGBA32 view row by row by its row bytes (padded, clipped and bottom-up views
// included); a view of any other format, or an empty one, is left unchanged.
void UnpackNormalMap(const ImageReference& image);
