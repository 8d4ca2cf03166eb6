#include "bridge/AudioGvoice.h"

#include "bridge/BundelHelper.h"
#include "platform/pal/Application.h"
#include "platform/pal/FileUtil.h"
#include "platform/pal/Folders.h"
#include "platform/pal/PalLog.h"

#include <sys/stat.h>

namespace velmoraios
{
namespace audiogvoice_detail
{
const int kTimeout = 18000;
const int kUploadComplete = 11;
const int kDownloadComplete = 13;

std::string SoundFolder()
{
    // Without a documents folder there is no sound folder (never "/sound" at the root).
    auto documents = pal::GetFolders().Path(pal::Folder::kDocuments);
    return documents && !documents->empty() ? *documents + "/sound" : std::string();
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace audiogvoice_detail

AudioGvoice& AudioGvoice::getInstence()
{
    static AudioGvoice* instance = new AudioGvoice;
    return *instance;
}

std::shared_ptr<AudioGvoiceListener> AudioGvoice::Listener() const
{
    return m_Listener;
}

bool AudioGvoice::getInitResult()
{
    AudioGvoice& self = getInstence();
    return self.m_Listener != nullptr && self.m_IsInit && !self.m_Ended;
}

void AudioGvoice::endForExit()
{
    AudioGvoice& self = getInstence();
    if (self.m_Ended)
        return;
    self.m_Ended = true;
    if (self.m_PollLoop != nullptr && self.m_PollTimer != 0)
        self.m_PollLoop->InvalidateTimer(self.m_PollTimer);
    self.m_PollLoop = nullptr;
    self.m_PollTimer = 0;
    // Only a kit this wrapper started: an untouched process makes none at its end.
    if (self.m_IsInit || self.m_IsRecorder)
        GetVoiceKit().endForExit();
}

void AudioGvoice::setListener(std::shared_ptr<AudioGvoiceListener> listener)
{
    getInstence().m_Listener = std::move(listener);
}

void AudioGvoice::initGvoice()
{
    AudioGvoice& self = getInstence();
    if (self.m_IsInit || self.m_Ended)
        return;
    std::string appID = BundelHelper::findValue("gvoice_appid").value_or(std::string());
    std::string appKey = BundelHelper::findValue("gvoice_appkey").value_or(std::string());
    pal::Log(pal::LogLevel::kInfo, "AudioGvoice initGvoice appid %s", appID.c_str());
    VoiceKit& kit = GetVoiceKit();
    kit.setDelegate(&self);
    kit.setAppInfo(appID.c_str(), appKey.c_str(), appID.c_str());
    kit.initEngine();

    std::string folder = audiogvoice_detail::SoundFolder();
    if (folder.empty() || !pal::MakeDirectories(folder))
    {
        pal::Log(pal::LogLevel::kInfo, "initGvoice createDirectoryAtPath %s error ", folder.c_str());
        return;
    }
    self.m_FilePath = folder + "/" + "voice.dat";
    self.m_DownFilePath = folder;
    if (pal::Application* application = pal::GetApplication())
    {
        if (self.m_PollLoop != nullptr && self.m_PollTimer != 0)
            self.m_PollLoop->InvalidateTimer(self.m_PollTimer);
        self.m_PollLoop = &application->MainRunLoop();
        self.m_PollTimer = self.m_PollLoop->AddTimer(1.0 / 15.0, true, [] { GetVoiceKit().poll(); });
    }
    else
        pal::Log(pal::LogLevel::kWarning, "AudioGvoice has no main run loop to poll the kit from");
    kit.setMode(2);
    kit.applyMessageKey(audiogvoice_detail::kTimeout);
}

void AudioGvoice::onApplyMessageKey(int)
{
    m_IsInit = true;
}

void AudioGvoice::startRecorder()
{
    AudioGvoice& self = getInstence();
    if (getInitResult() && !self.m_IsRecorder)
    {
        self.m_IsRecorder = true;
        GetVoiceKit().startRecording(self.m_FilePath.c_str());
    }
    else
        pal::Log(pal::LogLevel::kInfo, "AudioGvoice startPlay error");
}

void AudioGvoice::stopRecorder()
{
    AudioGvoice& self = getInstence();
    if (getInitResult() && self.m_IsRecorder)
    {
        if (self.m_IsUploading)
            return;
        self.m_IsUploading = true;
        VoiceKit& kit = GetVoiceKit();
        kit.stopRecording();
        kit.uploadRecordedFile(self.m_FilePath.c_str(), audiogvoice_detail::kTimeout);
    }
    else
    {
        self.m_IsRecorder = false;
        self.m_IsUploading = false;
    }
}

void AudioGvoice::onUploadFile(int code, const char* filePath, const char* fileID)
{
    pal::Log(pal::LogLevel::kInfo, "AudioGvoice onUploadFile code %u filePath %s fileID %s", unsigned(code),
             filePath ? filePath : "(null)", fileID ? fileID : "(null)");
    if (code == audiogvoice_detail::kUploadComplete)
    {
        if (fileID != nullptr && *fileID != '\0')
            GetVoiceKit().speechToText(fileID, audiogvoice_detail::kTimeout, 0);
        return;
    }
    m_IsRecorder = false;
    m_IsUploading = false;
    if (auto listener = Listener(); listener && listener->onErrorCallback)
        listener->onErrorCallback("-1", "upload error");
}

void AudioGvoice::onSpeechToText(int, const char* fileID, const char* result)
{
    pal::Log(pal::LogLevel::kInfo, "AudioGvoice onSpeechToText fid %s str %s", fileID ? fileID : "(null)",
             result ? result : "(null)");
    m_IsRecorder = false;
    m_IsUploading = false;
    if (auto listener = Listener(); listener && listener->onRecorderCallback)
        listener->onRecorderCallback(fileID, result);
}

std::string AudioGvoice::getPlayPath(const std::string& fileID) const
{
    return m_DownFilePath + "/" + fileID + ".dat";
}

void AudioGvoice::startPlay(const char* fileID)
{
    AudioGvoice& self = getInstence();
    if (!getInitResult() || fileID == nullptr || *fileID == '\0')
        return;
    std::string id = fileID;
    // The id comes from the network and becomes a path: plain names only.
    if (id.find('/') != std::string::npos || id.find('\\') != std::string::npos || id.find("..") != std::string::npos)
    {
        pal::Log(pal::LogLevel::kWarning, "AudioGvoice startPlay refused file id");
        return;
    }
    self.m_CurFileID = id;
    std::string path = self.getPlayPath(id);
    VoiceKit& kit = GetVoiceKit();
    if (audiogvoice_detail::IsRegularFile(path))
        kit.playRecordedFile(path.c_str());
    else
        kit.downloadRecordedFile(id.c_str(), path.c_str(), audiogvoice_detail::kTimeout);
    pal::Log(pal::LogLevel::kInfo, "AudioGvoice startPlay downPath %s", path.c_str());
}

void AudioGvoice::onDownloadFile(int code, const char* filePath, const char* fileID)
{
    if (code == audiogvoice_detail::kDownloadComplete && fileID != nullptr && m_CurFileID == fileID)
        GetVoiceKit().playRecordedFile(getPlayPath(m_CurFileID).c_str());
    else
        pal::Log(pal::LogLevel::kInfo, "AudioGvoice onDownloadFile code %u downPath %s", unsigned(code),
                 filePath ? filePath : "(null)");
}

void AudioGvoice::onPlayRecordedFile(int, const char*)
{
    if (auto listener = Listener(); listener && listener->onPlayerCallback)
        listener->onPlayerCallback();
}

void AudioGvoice::stopPlay()
{
    // Stops the playback (the kit's stop-recording would leave the message playing).
    if (getInitResult())
        GetVoiceKit().stopPlayFile();
}

void AudioGvoice::ResetForTesting()
{
    AudioGvoice& self = getInstence();
    if (self.m_PollLoop != nullptr && self.m_PollTimer != 0)
        self.m_PollLoop->InvalidateTimer(self.m_PollTimer);
    self.m_PollLoop = nullptr;
    self.m_PollTimer = 0;
    self.m_IsRecorder = false;
    self.m_IsUploading = false;
    self.m_IsInit = false;
    self.m_Ended = false;
    self.m_FilePath.clear();
    self.m_DownFilePath.clear();
    self.m_CurFileID.clear();
    self.m_Listener.reset();
}
} // namespace velmoraios
