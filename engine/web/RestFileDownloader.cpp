#include "engine/web/RestFileDownloader.h"

#include "engine/files/FileSystem.h"

namespace QuarnEngine { namespace CloudWebService {
namespace restfile_detail {
core::string ParentOf(const core::string& path)
{
    const char* text = path.c_str();
    for (size_t i = path.size(); i > 0; --i)
        if (text[i - 1] == '/')
            return core::string(text, i - 1 == 0 ? 1 : i - 1, kMemString);
    return core::string();
}
}

RestFileDownloader::RestFileDownloader(DownloadCompletionListener* completionListener)
    : RestDownloader(completionListener)
{
}

RestFileDownloader::~RestFileDownloader()
{
    CloseFile();
    if (fileOpen || (filePrepared && !committed && !IsDone()))
        DeletePath(TemporaryPathFor(targetPath), false);
}

core::string RestFileDownloader::TemporaryPathFor(const core::string& path)
{
    core::string temp(path);
    temp.append(".download");
    return temp;
}

void RestFileDownloader::CloseFile()
{
    if (file.IsOpened())
        file.Close();
}

bool RestFileDownloader::BeginDownload(const core::string& path)
{
    if (filePrepared)
        CloseFile();
    filePrepared = false;
    fileOpen = false;
    openFailed = false;
    committed = false;
    writtenBytes = 0;
    targetPath = path;
    core::string parent = restfile_detail::ParentOf(path);
    if (!parent.empty() && !IsDirectoryAtPath(parent) && !CreateDirectoryRecursive(parent))
        return false;
    if (PathExists(path))
    {
        if (IsDirectoryAtPath(path))
            return false;
    }
    else if (!CreateFileAtPath(path))
        return false;
    filePrepared = true;
    return true;
}

size_t RestFileDownloader::OnReceiveData(const void* bytes, size_t length)
{
    if (openFailed || !filePrepared)
        return 0;
    if (!fileOpen)
    {
        core::string temp = TemporaryPathFor(targetPath);
        // A file left by an interrupted run is reused (opening truncates it).
        if (IsDirectoryAtPath(temp) || (!PathExists(temp) && !CreateFileAtPath(temp)))
        {
            openFailed = true;
            return 0;
        }
        // Excluded from device backups.
        SetFileAttributes(temp, 10, 10);
        fileOpen = file.Open(temp.c_str(), kFileOpenWrite, 1);
        if (!fileOpen)
        {
            openFailed = true;
            return 0;
        }
    }
    uint64_t written = 0;
    file.Write(length, bytes, &written);
    writtenBytes += written;
    return static_cast<size_t>(written);
}

void RestFileDownloader::OnComplete()
{
    if (filePrepared)
    {
        CloseFile();
        if (fileOpen && !openFailed)
        {
            core::string temp = TemporaryPathFor(targetPath);
            FileEntryData from(temp.c_str());
            FileEntryData to(targetPath.c_str());
            committed = FileEntryData::MoveEntry(from, to, 0);
            if (!committed)
            {
                DeletePath(targetPath, false);
                committed = FileEntryData::MoveEntry(from, to, 0);
            }
            if (!committed)
                DeletePath(temp, false);
            fileOpen = false;
        }
    }
    RestDownloader::OnComplete();
}

void RestFileDownloader::OnFailed()
{
    if (filePrepared)
    {
        CloseFile();
        if (fileOpen)
            DeletePath(TemporaryPathFor(targetPath), false);
        fileOpen = false;
    }
    RestDownloader::OnFailed();
}

bool WebFileDownloader::BeginDownload(const core::string& path)
{
    name = path;
    return RestFileDownloader::BeginDownload(path);
}
}} // namespace QuarnEngine::CloudWebService
