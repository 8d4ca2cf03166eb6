#pragma once
// The platform media loader: drives the platform player for one playback. Built so far: serving a
// file region to the platform player as the delegate of its asset's resource loader (URLs of the
// custom scheme "quarnvideo"), with the read-chunk rule and the process-wide read-buffer pool.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/core/threads/SimpleLock.h"
#include "platform/pal/MediaResourceLoading.h"

class VideoDataFileProvider;
struct PlayerPriv;

class AVFoundationMediaLoader : public pal::AVAssetResourceLoaderDelegate
{
public:
    static constexpr const char* kCustomScheme = "quarnvideo";

    AVFoundationMediaLoader(PlayerPriv* playerPriv, bool hasSplitAlpha);
    ~AVFoundationMediaLoader() override;
    AVFoundationMediaLoader(const AVFoundationMediaLoader&) = delete;
    AVFoundationMediaLoader& operator=(const AVFoundationMediaLoader&) = delete;

    // The bytes one read of the file region should cover for a track of this data rate (bits per
    // second, as the platform reports it) and frame rate: the data per frame taken to the nearest
    // power of two, 128 KiB to 16 MiB.
    static uint64_t ReadChunkSizeFor(double estimatedDataRate, double nominalFrameRate);
    // "quarnvideo://" and the path, percent-escaped as UTF-8.
    static pal::NSURL MakeRegionURL(const core::string& path);

    // The reader of the file region; fails when one exists or the path is empty, or when the
    // provider refuses the region.
    bool CreateRegionProvider(const core::string& path, uint64_t offset, uint64_t size);
    void DestroyRegionProvider();
    VideoDataFileProvider* GetDataProvider() const { return m_DataProvider; }
    uint64_t GetReadChunkSize() const { return m_ReadChunkSize.load(); }
    void SetReadChunkSize(uint64_t bytes) { m_ReadChunkSize.store(bytes); }

    // Resource-loader delegate messages, on the loader's resource queue.
    bool resourceLoader_shouldWaitForLoadingOfRequestedResource(pal::AVAssetResourceLoader* loader,
                                                                pal::AVAssetResourceLoadingRequest* request) override;
    void resourceLoader_didCancelLoadingRequest(pal::AVAssetResourceLoader* loader,
                                                pal::AVAssetResourceLoadingRequest* request) override;
    // The video output's pull-delegate message.
    void outputMediaDataWillChange(void* sender);
    static bool schemeSupported(const core::string& scheme);

private:
    PlayerPriv* m_PlayerPriv;
    bool m_HasSplitAlpha;
    VideoDataFileProvider* m_DataProvider = nullptr;
    SimpleLock m_DataProviderLock;
    std::atomic<uint64_t> m_ReadChunkSize{0};
};
