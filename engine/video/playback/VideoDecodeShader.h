#pragma once
// The hidden decode shader "Hidden/VideoDecode": its passes found by name (case-insensitive),
// drawing YUV planes (or platform pixel buffers) into a render texture with one pass, and a
// finished video texture composited over a camera. Built lazily, released with the video
// manager's module.
#include <cstdint>

class Material;
class RenderTexture;
class Texture;
struct Vector2f;

struct VideoDecodeMaterial
{
    int32_t shaderID = 0;
    int32_t minimumPassCount = 1;
    Material* material = nullptr;
    int32_t materialID = 0;
};

struct VideoDecodePassEntry
{
    int32_t pass = -1;
    Material* material = nullptr;
};

enum VideoDecodePass : int32_t
{
    kVideoDecodeYCbCrToRGB1 = 0,
    kVideoDecodeYCbCrAToRGBAFull = 1,
    kVideoDecodeYCbCrAToRGBA = 2,
    kVideoDecodeFlipRGBAToRGBA = 3,
    kVideoDecodeFlipRGBASplitToRGBA = 4,
    kVideoDecodeFlipSemiPlanarYCbCrToRGB1 = 5,
    kVideoDecodeFlipSemiPlanarYCbCrAToRGBA = 6,
    kVideoDecodePassCount = 13,
};

extern const char kVideoDecodeShaderName[];

VideoDecodeMaterial* GetVideoDecodeMaterial();
VideoDecodePassEntry FindDecodePass(VideoDecodeMaterial* record, const char* passName);
const VideoDecodePassEntry& GetDecodePass(int32_t index);
const VideoDecodePassEntry& GetCompositePass();
bool IsDecodeShaderMissing();
// Passes 0 to 2 also take the V plane.
bool DrawDecodePass(int32_t index, Texture* y, Texture* u, Texture* v, RenderTexture* target);
bool BlitDecodePass(int32_t index, Texture* source, RenderTexture* target, const Vector2f& scale, const Vector2f& offset);
bool DrawComposite(Texture* texture, float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1,
                   float t1, float alpha);
void RegisterDecodePasses();
void ReleaseDecodePasses();
