#pragma once
// Writes a REST response into a file. The bytes go to a temporary file beside the target,
// which replaces the target only when the download completes: a dropped connection or an
// error answer never overwrites the file kept from before.
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/files/FileAccessor.h"
#include "engine/web/WebRequestRestClient.h"

namespace QuarnEngine { namespace CloudWebService {
class RestFileDownloader : public RestDownloader
{
public:
    explicit RestFileDownloader(DownloadCompletionListener* completionListener = nullptr);
    ~RestFileDownloader() override;
    size_t OnReceiveData(const void* bytes, size_t length) override;
    void OnReceiveContentLength(uint64_t length) override { expectedLength = length; }
    void OnComplete() override;
    void OnFailed() override;
    // True when the target's folder exists and the target is not a directory.
    virtual bool BeginDownload(const core::string& path);

    // The file the bytes are written to until the download completes.
    static core::string TemporaryPathFor(const core::string& path);

    bool filePrepared = false;
    bool fileOpen = false;
    bool openFailed = false;
    core::string targetPath;
    FileAccessor file;
    uint64_t writtenBytes = 0;
    uint64_t expectedLength = 0;
    // Whether the completed file replaced the target.
    bool committed = false;

private:
    void CloseFile();
};

class WebFileDownloader : public RestFileDownloader
{
public:
    WebFileDownloader() = default;
    bool BeginDownload(const core::string& path) override;

    WebRequestRestClient client;
    core::string etag{kMemCloudService};
    bool modified = false;
    core::string name{kMemCloudService};
    core::string body{kMemCloudService};
};
}} // namespace QuarnEngine::CloudWebService
