#pragma once
// What every picture decoder of the platform player and asset reader shares: the media picture
// bound applied to a stream before its codec opens (and so before the decoder allocates a frame),
// and the one converter to BGRA a picture's format needs.
#include <string>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct SwsContext;

namespace pal
{
// False with the reason logged and in `reason` when a picture stream states a size past the
// bound; otherwise the codec context's own pixel limit is set to the bound, so a frame whose
// bitstream states more than its container is refused by the decoder before it allocates.
// Streams other than pictures pass.
bool BoundMediaPictureCodec(const AVCodecParameters& parameters, AVCodecContext& codec, std::string* reason);
// False with the reason logged when a decoded frame's sides are past the bound (a stream whose
// size changed mid-way): checked before its picture is allocated.
bool IsMediaFrameSizeTaken(const AVFrame& frame);
// The cached converter of `frame` to BGRA of its own size: the full-range ("J") YUV formats the
// scaler calls deprecated are read as their plain formats with full range stated, so the
// converter is built once and not re-made (and warned about) every frame.
SwsContext* MediaBgraConverter(SwsContext* cached, const AVFrame& frame);
} // namespace pal
