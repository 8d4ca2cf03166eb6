#pragma once
// The graphics format table: one constant description per device pixel format (142 ids),
// and the small queries every texture, render-target and device path asks of it.
//
// Ids come from asset data as well as from the engine, so every query answers an id of
// kGfxFormatCount or more as None (0), and a texture format of 64 or more as no format:
// the caller's unsupported-format path runs instead of a read past the table.
#include <cstdint>
#include "engine/core/containers/String.h"

typedef uint32_t GfxFormat;

enum GfxFormatId : uint32_t
{
    kGfxFormatNone = 0,
    kGfxFormatR8_SRGB = 1, kGfxFormatR8G8_SRGB, kGfxFormatR8G8B8_SRGB, kGfxFormatR8G8B8A8_SRGB,
    kGfxFormatR8_UNorm = 5, kGfxFormatR8G8_UNorm, kGfxFormatR8G8B8_UNorm, kGfxFormatR8G8B8A8_UNorm,
    kGfxFormatR8_SNorm = 9, kGfxFormatR8G8_SNorm, kGfxFormatR8G8B8_SNorm, kGfxFormatR8G8B8A8_SNorm,
    kGfxFormatR8_UInt = 13, kGfxFormatR8G8_UInt, kGfxFormatR8G8B8_UInt, kGfxFormatR8G8B8A8_UInt,
    kGfxFormatR8_SInt = 17, kGfxFormatR8G8_SInt, kGfxFormatR8G8B8_SInt, kGfxFormatR8G8B8A8_SInt,
    kGfxFormatR16_UNorm = 21, kGfxFormatR16G16_UNorm, kGfxFormatR16G16B16_UNorm, kGfxFormatR16G16B16A16_UNorm,
    kGfxFormatR16_SNorm = 25, kGfxFormatR16G16_SNorm, kGfxFormatR16G16B16_SNorm, kGfxFormatR16G16B16A16_SNorm,
    kGfxFormatR16_UInt = 29, kGfxFormatR16G16_UInt, kGfxFormatR16G16B16_UInt, kGfxFormatR16G16B16A16_UInt,
    kGfxFormatR16_SInt = 33, kGfxFormatR16G16_SInt, kGfxFormatR16G16B16_SInt, kGfxFormatR16G16B16A16_SInt,
    kGfxFormatR32_UInt = 37, kGfxFormatR32G32_UInt, kGfxFormatR32G32B32_UInt, kGfxFormatR32G32B32A32_UInt,
    kGfxFormatR32_SInt = 41, kGfxFormatR32G32_SInt, kGfxFormatR32G32B32_SInt, kGfxFormatR32G32B32A32_SInt,
    kGfxFormatR16_SFloat = 45, kGfxFormatR16G16_SFloat, kGfxFormatR16G16B16_SFloat, kGfxFormatR16G16B16A16_SFloat,
    kGfxFormatR32_SFloat = 49, kGfxFormatR32G32_SFloat, kGfxFormatR32G32B32_SFloat, kGfxFormatR32G32B32A32_SFloat,
    kGfxFormatR5G6B5_UNorm = 53,
    kGfxFormatRGB5A1_UNorm = 54,
    kGfxFormatRGBA4_UNorm = 55,
    kGfxFormatRGB10A2_UNorm = 56,
    kGfxFormatRGB10A2_UInt = 57,
    kGfxFormatRGB10A2_SInt = 58,
    kGfxFormatRGB9E5_UFloat = 59,
    kGfxFormatRG11B10_UFloat = 60,
    kGfxFormatAlpha8_UNorm = 61,
    kGfxFormatAlpha16_UNorm = 62,
    kGfxFormatB8G8R8_SRGB = 63,
    kGfxFormatB8G8R8A8_SRGB = 64,
    kGfxFormatB8G8R8_UNorm = 65,
    kGfxFormatB8G8R8A8_UNorm = 66,
    kGfxFormatB8G8R8_SNorm = 67,
    kGfxFormatB8G8R8A8_SNorm = 68,
    kGfxFormatB8G8R8_UInt = 69,
    kGfxFormatB8G8R8A8_UInt = 70,
    kGfxFormatB8G8R8_SInt = 71,
    kGfxFormatB8G8R8A8_SInt = 72,
    kGfxFormatB5G6R5_UNorm = 73,
    kGfxFormatBGR5A1_UNorm = 74,
    kGfxFormatBGRA4_UNorm = 75,
    kGfxFormatBGR10A2_UNorm = 76,
    kGfxFormatBGR10A2_UInt = 77,
    kGfxFormatBGR10A2XR_SRGB = 78,
    kGfxFormatBGR10A2XR_UNorm = 79,
    kGfxFormatA8R8G8B8_SRGB = 80,
    kGfxFormatA8R8G8B8_UNorm = 81,
    kGfxFormatA32R32G32B32_SFloat = 82,
    kGfxFormatD16_UInt = 83,
    kGfxFormatD24_UInt = 84,
    kGfxFormatD24_UInt_S8_UInt = 85,
    kGfxFormatD32_SFloat = 86,
    kGfxFormatD32_SFloat_S8_UInt = 87,
    kGfxFormatS8_UInt = 88,
    kGfxFormatRGB_DXT1_SRGB = 89,
    kGfxFormatRGB_DXT1_UNorm = 90,
    kGfxFormatRGBA_DXT3_SRGB = 91,
    kGfxFormatRGBA_DXT3_UNorm = 92,
    kGfxFormatRGBA_DXT5_SRGB = 93,
    kGfxFormatRGBA_DXT5_UNorm = 94,
    kGfxFormatR_BC4_UNorm = 95,
    kGfxFormatR_BC4_SNorm = 96,
    kGfxFormatRG_BC5_UNorm = 97,
    kGfxFormatRG_BC5_SNorm = 98,
    kGfxFormatRGB_BC6H_UFloat = 99,
    kGfxFormatRGB_BC6H_SFloat = 100,
    kGfxFormatRGBA_BC7_SRGB = 101,
    kGfxFormatRGBA_BC7_UNorm = 102,
    kGfxFormatRGB_PVRTC_2Bpp_SRGB = 103,
    kGfxFormatRGB_PVRTC_2Bpp_UNorm = 104,
    kGfxFormatRGB_PVRTC_4Bpp_SRGB = 105,
    kGfxFormatRGB_PVRTC_4Bpp_UNorm = 106,
    kGfxFormatRGBA_PVRTC_2Bpp_SRGB = 107,
    kGfxFormatRGBA_PVRTC_2Bpp_UNorm = 108,
    kGfxFormatRGBA_PVRTC_4Bpp_SRGB = 109,
    kGfxFormatRGBA_PVRTC_4Bpp_UNorm = 110,
    kGfxFormatRGB_ATC_UNorm = 111,
    kGfxFormatRGBA_ATC_UNorm = 112,
    kGfxFormatRGB_ETC_UNorm = 113,
    kGfxFormatRGB_ETC2_SRGB = 114,
    kGfxFormatRGB_ETC2_UNorm = 115,
    kGfxFormatRGB_A1_ETC2_SRGB = 116,
    kGfxFormatRGB_A1_ETC2_UNorm = 117,
    kGfxFormatRGBA_ETC2_SRGB = 118,
    kGfxFormatRGBA_ETC2_UNorm = 119,
    kGfxFormatR_EAC_UNorm = 120,
    kGfxFormatR_EAC_SNorm = 121,
    kGfxFormatRG_EAC_UNorm = 122,
    kGfxFormatRG_EAC_SNorm = 123,
    kGfxFormatRGBA_ASTC4X4_SRGB = 124,
    kGfxFormatRGBA_ASTC4X4_UNorm = 125,
    kGfxFormatRGBA_ASTC5X5_SRGB = 126,
    kGfxFormatRGBA_ASTC5X5_UNorm = 127,
    kGfxFormatRGBA_ASTC6X6_SRGB = 128,
    kGfxFormatRGBA_ASTC6X6_UNorm = 129,
    kGfxFormatRGBA_ASTC8X8_SRGB = 130,
    kGfxFormatRGBA_ASTC8X8_UNorm = 131,
    kGfxFormatRGBA_ASTC10X10_SRGB = 132,
    kGfxFormatRGBA_ASTC10X10_UNorm = 133,
    kGfxFormatRGBA_ASTC12X12_SRGB = 134,
    kGfxFormatRGBA_ASTC12X12_UNorm = 135,
    kGfxFormatYUV422 = 136,
    // The automatic formats: resolved by the device to a concrete format.
    kGfxFormatLDRAuto = 137,
    kGfxFormatHDRAuto = 138,
    kGfxFormatDepthAuto = 139,
    kGfxFormatShadowAuto = 140,
    kGfxFormatVideoAuto = 141,
    kGfxFormatCount = 142,
};

enum GfxFormatFlags : uint32_t
{
    kGfxFormatFlagCompressed = 0x1,
    kGfxFormatFlagPacked = 0x2,
    kGfxFormatFlagSRGB = 0x4,
    kGfxFormatFlagNormalized = 0x8,
    kGfxFormatFlagUnsigned = 0x10,
    kGfxFormatFlagSigned = 0x20,
    kGfxFormatFlagInteger = 0x40,
    kGfxFormatFlagFloat = 0x80,
    kGfxFormatFlagDepth = 0x100,
    kGfxFormatFlagStencil = 0x200,
    kGfxFormatFlagMinimumSize = 0x400,
};

// Swizzle sources: the stored R, G, B, A, or a constant.
enum GfxFormatSwizzle : uint32_t
{
    kGfxFormatSwizzleR = 0,
    kGfxFormatSwizzleG = 1,
    kGfxFormatSwizzleB = 2,
    kGfxFormatSwizzleA = 3,
    kGfxFormatSwizzle0 = 4,
    kGfxFormatSwizzle1 = 5,
};

enum
{
    kTextureFormatMappingCount = 64,  // texture format values 0..63
    kRenderTextureFormatNone = 26,    // "no render-texture format" (valid ones are 0..25)
};

struct GfxFormatDesc
{
    uint8_t blockSize;
    uint8_t blockWidth;
    uint8_t blockHeight;
    uint8_t blockDepth;
    uint32_t swizzle[4];
    uint32_t fallbackFormat;
    uint32_t alphaFormat;
    uint32_t textureFormat;
    uint32_t renderTextureFormat;
    uint8_t colorComponents;
    uint8_t alphaComponents;
    const char* name;
    uint32_t flags;
};

struct GfxFormatUsageCapsBit
{
    uint32_t capsBit;
    uint32_t usageFlag;
};

// The record of an id; ids outside the table answer the None record.
const GfxFormatDesc& GetGfxFormatDesc(GfxFormat format);
bool IsValidGfxFormat(GfxFormat format);

uint32_t GetGfxFormatBlockSize(GfxFormat format);
uint32_t GetGfxFormatColorComponents(GfxFormat format);
uint32_t GetGfxFormatAlphaComponents(GfxFormat format);
bool IsCompressedGfxFormat(GfxFormat format);
bool IsSRGBGfxFormat(GfxFormat format);
bool IsFloatGfxFormat(GfxFormat format);
bool IsDepthGfxFormat(GfxFormat format);
bool IsStencilGfxFormat(GfxFormat format);
bool IsAlphaOnlyGfxFormat(GfxFormat format);
bool IsFloat32GfxFormat(GfxFormat format);
bool IsHalfFloatGfxFormat(GfxFormat format);
bool IsUnnormalizedGfxFormat(GfxFormat format);
uint32_t GetGfxFormatMinimumSize(GfxFormat format);

uint64_t ComputeGfxFormatImageSize(int32_t width, int32_t height, GfxFormat format);
uint64_t ComputeGfxFormatVolumeSize(int32_t width, int32_t height, int32_t depth, GfxFormat format);
uint32_t ComputeMipLevelCount(uint32_t width, uint32_t height, uint32_t depth);

uint32_t GfxFormatToTextureFormat(GfxFormat format);
// Texture formats of 64 or more answer None.
GfxFormat GetGfxFormatForTextureFormat(uint32_t textureFormat, bool sRGB);
core::string GetGfxFormatDescription(GfxFormat format);
// Usage indices above 3 answer {0, 0}: no capability bit, no usage.
GfxFormatUsageCapsBit GetGfxFormatUsageCapsBit(uint32_t usage);
