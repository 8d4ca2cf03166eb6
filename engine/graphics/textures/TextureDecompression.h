#pragma once
// Software decoding of compressed texture data into 8-bit RGBA (bytes r, g, b, a), the
// conversion of whole images between graphics formats, and the decompression warnings.
//
// Block data and its sizes come from asset files. Every decoder takes the byte count it may
// read (the level's size as stored): blocks that lie wholly or partly beyond it are not read
// and their texels stay unwritten. Stored level sizes of ETC-family formats are counted per
// texel (a 5 x 5 level holds 13 bytes) while the blocks cover whole 4 x 4 squares, so the last
// blocks of such levels are left out rather than read past the data. Writes never go beyond
// destination width x destination height texels.
#include <cstddef>
#include <cstdint>

typedef uint32_t GfxFormat;

// Graphics-format conversion: one slice per step, compressed sources through the decoder
// (first slice only, into RGBA8 rows of width texels). `sourceBytes` bounds the compressed
// source; uncompressed sources are read slice by slice at their computed sizes.
void ConvertGfxFormatImage(GfxFormat srcFormat, const void* src, GfxFormat dstFormat, void* dst, int32_t width,
                           int32_t height, int32_t depth, size_t sourceBytes = SIZE_MAX);
void ConvertGfxFormatImageWithPitch(GfxFormat srcFormat, const void* src, GfxFormat dstFormat, void* dst,
                                    int32_t dstRowBytes, int32_t width, int32_t height, int32_t depth,
                                    size_t sourceBytes = SIZE_MAX);
// "WARNING: <description> format is not supported, decompressing texture\n", every call.
void WarnDecompressingGfxFormat(GfxFormat format);

// ETC family image decoders: (destination, blocks, width, height, destination width,
// destination height, bytes of block data that may be read).
void DecodeETC2RGBImage(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstWidth,
                        int32_t dstHeight, size_t srcBytes);
void DecodeETC2PunchthroughImage(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstWidth,
                                 int32_t dstHeight, size_t srcBytes);
void DecodeETC2RGBA8Image(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstWidth,
                          int32_t dstHeight, size_t srcBytes);
// Forms of the three under the names the texture code uses.
inline void DecompressETC(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstWidth,
                          int32_t dstHeight, size_t srcBytes)
{
    DecodeETC2RGBImage(dst, src, width, height, dstWidth, dstHeight, srcBytes);
}
inline void DecompressETC2Punchthrough(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height,
                                       int32_t dstWidth, int32_t dstHeight, size_t srcBytes)
{
    DecodeETC2PunchthroughImage(dst, src, width, height, dstWidth, dstHeight, srcBytes);
}
inline void DecompressETC2RGBA8(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstWidth,
                                int32_t dstHeight, size_t srcBytes)
{
    DecodeETC2RGBA8Image(dst, src, width, height, dstWidth, dstHeight, srcBytes);
}

// Block decoders: (block as a big-endian 64-bit word, top-left texel, row bytes, columns,
// rows); columns and rows are 0..4.
void DecodeETC2RGBBlock(uint64_t block, uint8_t* dst, int32_t rowBytes, int32_t columns, int32_t rows);
void DecodeETC2PunchthroughBlock(uint64_t block, uint8_t* dst, int32_t rowBytes, int32_t columns, int32_t rows);
// Red, green and blue only.
void DecodeETC2ColorBlockRGB(uint64_t block, uint8_t* dst, int32_t rowBytes, int32_t columns, int32_t rows);
// The alpha byte only: `dst` points at the fourth byte of the top-left texel.
void DecodeEACAlphaBlock(uint64_t block, uint8_t* dst, int32_t rowBytes, int32_t columns, int32_t rows);

// PVRTC 2 and 4 bits per texel (texture formats 30-33).
void DecodePVRTCImage(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstWidth,
                      int32_t dstHeight, bool twoBitsPerTexel, size_t srcBytes);
// ASTC (texture formats 48-59) through the codec, low-dynamic-range mode.
bool DecodeASTCImage(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstWidth,
                     int32_t dstHeight, int32_t blockEdge, size_t srcBytes);

// True when the texture format is compressed and the device capabilities mark it unsupported.
bool NeedsSoftwareDecompression(int32_t format);
inline bool IsCompressedFormatUnsupported(int32_t format)
{
    return NeedsSoftwareDecompression(format);
}
// The family's warning on the console (channel 5).
void WarnSoftwareDecompression(int32_t format);

// Decodes one level of width x height texels into RGBA32 rows of destination width texels.
// False with nothing written for formats it does not decode (DXT, BC4-BC7, Crunch, ATC, EAC and
// every other value). The destination format is not consulted.
bool DecompressNativeTextureFormat(int32_t format, int32_t dstFormat, int32_t width, int32_t height,
                                   const uint8_t* src, int32_t dstWidth, int32_t dstHeight, uint8_t* dst,
                                   size_t srcBytes);
// The form with one more argument, which it drops.
inline bool DecompressNativeTextureFormatWithMip(int32_t format, int32_t dstFormat, int32_t width, int32_t height,
                                                 const uint8_t* src, int32_t dstWidth, int32_t dstHeight,
                                                 uint8_t* dst, int32_t /*unused*/, size_t srcBytes)
{
    return DecompressNativeTextureFormat(format, dstFormat, width, height, src, dstWidth, dstHeight, dst, srcBytes);
}
inline bool DecompressImage(int32_t srcFormat, int32_t dstFormat, int32_t width, int32_t height, const uint8_t* src,
                            int32_t dstWidth, int32_t dstHeight, uint8_t* dst, size_t srcBytes)
{
    return DecompressNativeTextureFormat(srcFormat, dstFormat, width, height, src, dstWidth, dstHeight, dst, srcBytes);
}

// Block edge in texels of a block-compressed texture format (4, or the ASTC edge); 0 when the
// format is not block-compressed. PVRTC answers its block width (8 or 4).
int32_t GetCompressedBlockEdge(int32_t format);
// Bytes per block of the same formats (8 or 16); 0 otherwise.
int32_t GetCompressedBlockBytes(int32_t format);
