#include "platform/pal/MediaPictureCodec.h"

#include "platform/pal/MediaPictureBounds.h"
#include "platform/pal/PalLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace pal
{
bool BoundMediaPictureCodec(const AVCodecParameters& parameters, AVCodecContext& codec, std::string* reason)
{
    if (parameters.codec_type != AVMEDIA_TYPE_VIDEO)
        return true;
    if (!IsMediaPictureSizeTaken(parameters.width, parameters.height))
    {
        const std::string why = "picture of " + std::to_string(parameters.width) + " x " +
                                std::to_string(parameters.height) + " past the bound of " +
                                std::to_string(kMediaMaxPictureSide) + " a side and " +
                                std::to_string(kMediaMaxPicturePixels) + " pixels";
        Log(LogLevel::kError, "media: %s: not decoded", why.c_str());
        if (reason != nullptr)
            *reason = why;
        return false;
    }
    codec.max_pixels = int64_t(kMediaMaxPicturePixels);
    return true;
}

bool IsMediaFrameSizeTaken(const AVFrame& frame)
{
    if (IsMediaPictureSizeTaken(frame.width, frame.height))
        return true;
    Log(LogLevel::kError, "media: decoded picture of %d x %d past the bound of %u a side and %llu pixels: dropped",
        frame.width, frame.height, kMediaMaxPictureSide, static_cast<unsigned long long>(kMediaMaxPicturePixels));
    return false;
}

SwsContext* MediaBgraConverter(SwsContext* cached, const AVFrame& frame)
{
    AVPixelFormat format = AVPixelFormat(frame.format);
    bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
    switch (format)
    {
    case AV_PIX_FMT_YUVJ420P: format = AV_PIX_FMT_YUV420P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ422P: format = AV_PIX_FMT_YUV422P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ444P: format = AV_PIX_FMT_YUV444P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ440P: format = AV_PIX_FMT_YUV440P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ411P: format = AV_PIX_FMT_YUV411P; fullRange = true; break;
    default: break;
    }
    SwsContext* sws = sws_getCachedContext(cached, frame.width, frame.height, format, frame.width, frame.height,
                                           AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws == nullptr)
        return nullptr;
    // The source's range (the matrix stays the scaler's default, as ffmpeg converts); the cached
    // context keeps it while the sizes and formats match, so it is set once.
    int* inverse = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(sws, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation) >=
            0 &&
        srcRange != (fullRange ? 1 : 0))
        sws_setColorspaceDetails(sws, inverse, fullRange ? 1 : 0, table, dstRange, brightness, contrast, saturation);
    return sws;
}
} // namespace pal
