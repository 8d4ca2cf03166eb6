#pragma once
// PNG and JPEG bytes into Texture2D pixels (the file kind told by its first byte, the texture
// re-created at the picture's size, the built-in 8 x 8 error picture when nothing decodes),
// and images written out as PNG.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class Texture2D;
class ImageReference;

// True for a decoded picture and for the error picture; false only when the texture cannot be
// re-created, or when it was left in a compressed format (10-12) with no pixels decoded into it.
bool LoadImageIntoTexture(Texture2D& texture, const void* data, uint64_t size, int32_t compressRequest,
                          bool markNonReadable);
// LoadImageIntoTexture, then the mip rebuild (uncompressed formats) and the upload.
bool LoadImageAndApply(Texture2D& texture, const void* data, uint64_t size, int32_t compressRequest,
                       bool markNonReadable);
// A new registered texture (colour space 1) holding the picture, or null (the object deleted).
Texture2D* CreateTextureFromImageData(const void* data, uint64_t size, bool markNonReadable);

// The two decoders' steps, public for tests: false when the texture cannot take the picture or
// the data does not decode (the buffer then cleared).
bool LoadJpegIntoTexture(Texture2D& texture, const void* data, uint64_t size, bool decodeToBuffer,
                         int32_t format, dynamic_array<uint8_t>& buffer);
bool LoadPngIntoTexture(Texture2D& texture, const void* data, uint64_t size, bool decodeToBuffer, int32_t format,
                        dynamic_array<uint8_t>& buffer);
bool PrepareTextureForDecode(Texture2D& texture, int32_t format, int32_t width, int32_t height, bool decodeToBuffer,
                             ImageReference& view, dynamic_array<uint8_t>& buffer);
inline bool PrepareTextureForImage(Texture2D& texture, int32_t format, int32_t width, int32_t height,
                                   bool decodeToBuffer, ImageReference& view, dynamic_array<uint8_t>& buffer)
{
    return PrepareTextureForDecode(texture, format, width, height, decodeToBuffer, view, buffer);
}

// The 192 bytes of the error picture (RGB24, bottom row first).
const uint8_t* GetErrorImagePixels();

// RGBA32 when the image's format has alpha, else RGB24, encoded into `output` (its old
// contents kept in front); true when the output is not empty.
bool EncodeImageToPNG(const ImageReference& image, dynamic_array<uint8_t>& output);
// EncodeImageToPNG, then the bytes written to `path`; false when either fails.
bool WritePNGFile(const ImageReference& image, const char* path);
// The screenshot writer's store step: the PNG replaces the file of the name once written whole
// (ReplaceFileWithBytes: an earlier picture is kept when this one fails), logging
// "Failed to store screen shot (path)" when it fails.
bool StoreScreenShotPNG(const ImageReference& image, const char* path);
