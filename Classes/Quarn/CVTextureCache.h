#pragma once
// Texture caches over pixel buffers, shared by the display surfaces and the video player. Linux
// has no CoreVideo: making a cache fails with its status printed, so every caller takes its
// plain-texture path. The getters keep their API assertions.
#include <cstdint>

// Null, after printing "Error at CVOpenGLESTextureCacheCreate: %d" with a non-zero status.
void* CreateCVTextureCache();
void FlushCVTextureCache(void* cache);
// Null: there are no pixel buffers.
void* CreatePixelBufferForCVTextureCache(int32_t width, int32_t height);
// Null for a missing cache or pixel buffer; otherwise prints the creation error.
void* CreateTextureFromCVTextureCache(void* cache, void* pixelBuffer, int32_t width, int32_t height);
// Makes the pixel buffer, stores it in *pixelBuffer and returns the texture made from it.
void* CreateReadableRTFromCVTextureCache(void* cache, int32_t width, int32_t height, void** pixelBuffer);
// GL name of a cache texture (0 here); asserts that the API is not Metal.
uint32_t GetGLTextureFromCVTextureCache(void* texture);
// Metal texture of a cache texture (null here); asserts that the API is Metal.
void* GetMetalTextureFromCVTextureCache(void* texture);
// Whichever of the two applies to the selected API.
uintptr_t GetTextureFromCVTextureCache(void* texture);
// The status CoreVideo reports for an unsupported request.
const int32_t kCVReturnUnsupportedStatus = -6663;
