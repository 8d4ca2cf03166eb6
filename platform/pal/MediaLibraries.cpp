// FFmpeg's libraries, opened on the first call pal makes into them instead of at every start of
// every program that links pal: they and what they pull in are some ninety shared libraries, which
// the loader mapped and relocated before main (17 ms of a test program's 29 ms start). Each FFmpeg
// function pal calls is defined here, hidden in libpal.so (this file builds with
// -fvisibility=hidden: nothing outside pal, nor FFmpeg's own calls between its libraries, binds
// to these), and calls the library's own through the address found once. A library that cannot be
// opened fails the call as FFmpeg fails it (a null object, a negative error code), which every
// caller already reports ("Cannot Open"), and is named once on the standard error stream.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <type_traits>

namespace pal
{
namespace medialibraries_detail
{
#define PAL_MEDIA_TEXT(x) #x
#define PAL_MEDIA_SONAME(name, major) "lib" name ".so." PAL_MEDIA_TEXT(major)

enum Library
{
    kAvutil,
    kSwresample,
    kSwscale,
    kAvcodec,
    kAvformat,
    kLibraries
};

// The libraries of the headers built against (their major version is the shared object's).
const char* const kNames[kLibraries] = {
    PAL_MEDIA_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), PAL_MEDIA_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    PAL_MEDIA_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR), PAL_MEDIA_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    PAL_MEDIA_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)};

// Opened in dependency order, each once; the handles stay for the process (as linked libraries do).
void* Handle(Library library)
{
    static void* handles[kLibraries] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < kLibraries; ++i)
        {
            handles[i] = dlopen(kNames[i], RTLD_NOW | RTLD_LOCAL);
            if (handles[i] == nullptr)
            {
                const char* why = dlerror();
                std::fprintf(stderr, "Media: cannot open %s (%s): no media is read\n", kNames[i], why != nullptr ? why : "?");
                for (int j = 0; j < i; ++j)
                    handles[j] = nullptr;
                return;
            }
        }
    });
    return handles[library];
}

// The library's own function `name`, or null when it could not be opened.
template <typename F> F Resolve(Library library, const char* name)
{
    void* handle = Handle(library);
    if (handle == nullptr)
        return nullptr;
    void* found = dlsym(handle, name);
    if (found == nullptr)
        std::fprintf(stderr, "Media: %s holds no %s: it is not called\n", kNames[library], name);
    return reinterpret_cast<F>(found);
}

// What a call answers when its library is missing: what FFmpeg answers when it cannot do it.
template <typename R> R Failed()
{
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else if constexpr (std::is_floating_point_v<R>)
        return R(0);
    else
        return R(AVERROR(ENOSYS));
}
} // namespace medialibraries_detail
} // namespace pal

// The call of `name` in `library` with the arguments given, its address found on the first call.
#define PAL_MEDIA_CALL(library, name, ...)                                                                             \
    static const auto real =                                                                                           \
        pal::medialibraries_detail::Resolve<decltype(&name)>(pal::medialibraries_detail::library, #name);              \
    if (real == nullptr)                                                                                               \
        return pal::medialibraries_detail::Failed<decltype(name(__VA_ARGS__))>();                                      \
    return real(__VA_ARGS__)

extern "C" {
// libavutil
AVDictionaryEntry* av_dict_get(const AVDictionary* m, const char* key, const AVDictionaryEntry* prev, int flags)
{
    PAL_MEDIA_CALL(kAvutil, av_dict_get, m, key, prev, flags);
}
double av_display_rotation_get(const int32_t matrix[9]) { PAL_MEDIA_CALL(kAvutil, av_display_rotation_get, matrix); }
AVFrame* av_frame_alloc(void) { PAL_MEDIA_CALL(kAvutil, av_frame_alloc); }
void av_frame_free(AVFrame** frame) { PAL_MEDIA_CALL(kAvutil, av_frame_free, frame); }
void av_frame_unref(AVFrame* frame) { PAL_MEDIA_CALL(kAvutil, av_frame_unref, frame); }
void av_free(void* ptr) { PAL_MEDIA_CALL(kAvutil, av_free, ptr); }
void av_freep(void* ptr) { PAL_MEDIA_CALL(kAvutil, av_freep, ptr); }
void* av_malloc(size_t size) { PAL_MEDIA_CALL(kAvutil, av_malloc, size); }
const AVPixFmtDescriptor* av_pix_fmt_desc_get(enum AVPixelFormat pix_fmt) { PAL_MEDIA_CALL(kAvutil, av_pix_fmt_desc_get, pix_fmt); }
int64_t av_rescale_q(int64_t a, AVRational bq, AVRational cq) { PAL_MEDIA_CALL(kAvutil, av_rescale_q, a, bq, cq); }
char* av_strdup(const char* s) { PAL_MEDIA_CALL(kAvutil, av_strdup, s); }
int av_strerror(int errnum, char* errbuf, size_t errbuf_size) { PAL_MEDIA_CALL(kAvutil, av_strerror, errnum, errbuf, errbuf_size); }

// libavcodec
AVPacket* av_packet_alloc(void) { PAL_MEDIA_CALL(kAvcodec, av_packet_alloc); }
void av_packet_free(AVPacket** pkt) { PAL_MEDIA_CALL(kAvcodec, av_packet_free, pkt); }
void av_packet_unref(AVPacket* pkt) { PAL_MEDIA_CALL(kAvcodec, av_packet_unref, pkt); }
AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) { PAL_MEDIA_CALL(kAvcodec, avcodec_alloc_context3, codec); }
const AVCodec* avcodec_find_decoder(enum AVCodecID id) { PAL_MEDIA_CALL(kAvcodec, avcodec_find_decoder, id); }
void avcodec_flush_buffers(AVCodecContext* avctx) { PAL_MEDIA_CALL(kAvcodec, avcodec_flush_buffers, avctx); }
void avcodec_free_context(AVCodecContext** avctx) { PAL_MEDIA_CALL(kAvcodec, avcodec_free_context, avctx); }
int avcodec_open2(AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options)
{
    PAL_MEDIA_CALL(kAvcodec, avcodec_open2, avctx, codec, options);
}
int avcodec_parameters_to_context(AVCodecContext* codec, const AVCodecParameters* par)
{
    PAL_MEDIA_CALL(kAvcodec, avcodec_parameters_to_context, codec, par);
}
int avcodec_receive_frame(AVCodecContext* avctx, AVFrame* frame) { PAL_MEDIA_CALL(kAvcodec, avcodec_receive_frame, avctx, frame); }
int avcodec_send_packet(AVCodecContext* avctx, const AVPacket* avpkt) { PAL_MEDIA_CALL(kAvcodec, avcodec_send_packet, avctx, avpkt); }

// libavformat
int av_find_best_stream(AVFormatContext* ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
                        const AVCodec** decoder_ret, int flags)
{
    PAL_MEDIA_CALL(kAvformat, av_find_best_stream, ic, type, wanted_stream_nb, related_stream, decoder_ret, flags);
}
int av_read_frame(AVFormatContext* s, AVPacket* pkt) { PAL_MEDIA_CALL(kAvformat, av_read_frame, s, pkt); }
int av_seek_frame(AVFormatContext* s, int stream_index, int64_t timestamp, int flags)
{
    PAL_MEDIA_CALL(kAvformat, av_seek_frame, s, stream_index, timestamp, flags);
}
uint8_t* av_stream_get_side_data(const AVStream* stream, enum AVPacketSideDataType type, size_t* size)
{
    PAL_MEDIA_CALL(kAvformat, av_stream_get_side_data, stream, type, size);
}
AVFormatContext* avformat_alloc_context(void) { PAL_MEDIA_CALL(kAvformat, avformat_alloc_context); }
void avformat_close_input(AVFormatContext** s) { PAL_MEDIA_CALL(kAvformat, avformat_close_input, s); }
int avformat_find_stream_info(AVFormatContext* ic, AVDictionary** options)
{
    PAL_MEDIA_CALL(kAvformat, avformat_find_stream_info, ic, options);
}
int avformat_open_input(AVFormatContext** ps, const char* url, const AVInputFormat* fmt, AVDictionary** options)
{
    PAL_MEDIA_CALL(kAvformat, avformat_open_input, ps, url, fmt, options);
}
AVIOContext* avio_alloc_context(unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                                int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                                int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                                int64_t (*seek)(void* opaque, int64_t offset, int whence))
{
    PAL_MEDIA_CALL(kAvformat, avio_alloc_context, buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek);
}
void avio_context_free(AVIOContext** s) { PAL_MEDIA_CALL(kAvformat, avio_context_free, s); }

// libswresample
int swr_alloc_set_opts2(struct SwrContext** ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
                        int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
                        int in_sample_rate, int log_offset, void* log_ctx)
{
    PAL_MEDIA_CALL(kSwresample, swr_alloc_set_opts2, ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout,
                   in_sample_fmt, in_sample_rate, log_offset, log_ctx);
}
void swr_close(struct SwrContext* s) { PAL_MEDIA_CALL(kSwresample, swr_close, s); }
int swr_convert(struct SwrContext* s, uint8_t** out, int out_count, const uint8_t** in, int in_count)
{
    PAL_MEDIA_CALL(kSwresample, swr_convert, s, out, out_count, in, in_count);
}
void swr_free(struct SwrContext** s) { PAL_MEDIA_CALL(kSwresample, swr_free, s); }
int swr_get_out_samples(struct SwrContext* s, int in_samples) { PAL_MEDIA_CALL(kSwresample, swr_get_out_samples, s, in_samples); }
int swr_init(struct SwrContext* s) { PAL_MEDIA_CALL(kSwresample, swr_init, s); }

// libswscale
void sws_freeContext(struct SwsContext* swsContext) { PAL_MEDIA_CALL(kSwscale, sws_freeContext, swsContext); }
struct SwsContext* sws_getCachedContext(struct SwsContext* context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW,
                                        int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter,
                                        SwsFilter* dstFilter, const double* param)
{
    PAL_MEDIA_CALL(kSwscale, sws_getCachedContext, context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter,
                   dstFilter, param);
}
int sws_getColorspaceDetails(struct SwsContext* c, int** inv_table, int* srcRange, int** table, int* dstRange, int* brightness,
                             int* contrast, int* saturation)
{
    PAL_MEDIA_CALL(kSwscale, sws_getColorspaceDetails, c, inv_table, srcRange, table, dstRange, brightness, contrast, saturation);
}
int sws_scale(struct SwsContext* c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY, int srcSliceH,
              uint8_t* const dst[], const int dstStride[])
{
    PAL_MEDIA_CALL(kSwscale, sws_scale, c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride);
}
int sws_setColorspaceDetails(struct SwsContext* c, const int inv_table[4], int srcRange, const int table[4], int dstRange,
                             int brightness, int contrast, int saturation)
{
    PAL_MEDIA_CALL(kSwscale, sws_setColorspaceDetails, c, inv_table, srcRange, table, dstRange, brightness, contrast, saturation);
}
}
