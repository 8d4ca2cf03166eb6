#include "bridge/LocalVoiceKit.h"

#include "bridge/AudioRecorder.h"
#include "bridge/VoiceConverters.h"
#include "platform/pal/FileUtil.h"
#include "platform/pal/Folders.h"
#include "platform/pal/MainBundle.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/PropertyList.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <sys/stat.h>

namespace velmoraios
{
namespace localvoicekit_detail
{
std::atomic<VoiceKit*> g_Kit{nullptr};

void ReadCode(pal::PlistNode root, const char* key, int* out)
{
    int64_t value;
    if (root.Get(key).GetInteger(&value))
        *out = int(value);
}

// File ids come from the network: plain names only.
bool IsPlainFileID(const char* id)
{
    if (id == nullptr || *id == '\0')
        return false;
    std::string s = id;
    return s.find('/') == std::string::npos && s.find('\\') == std::string::npos && s.find("..") == std::string::npos;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace localvoicekit_detail

VoiceKit& GetVoiceKit()
{
    if (VoiceKit* kit = localvoicekit_detail::g_Kit.load())
        return *kit;
    static LocalVoiceKit* local = new LocalVoiceKit;
    return *local;
}

void SetVoiceKit(VoiceKit* kit)
{
    localvoicekit_detail::g_Kit.store(kit);
}

LocalVoiceKit::LocalVoiceKit()
{
    std::string store = "LocalVoiceKitStore";
    pal::PropertyList config;
    if (pal::LoadPropertyListResource(pal::GetMainBundle(), "LocalVoiceKit", "plist", &config) &&
        config.Root().Kind() == pal::PlistKind::kDictionary)
    {
        pal::PlistNode root = config.Root();
        root.Get("StoreFolder").GetString(&store);
        root.Get("Transcription").GetString(&m_Transcription);
        localvoicekit_detail::ReadCode(root, "MessageKeyCode", &m_MessageKeyCode);
        localvoicekit_detail::ReadCode(root, "UploadCode", &m_UploadCode);
        localvoicekit_detail::ReadCode(root, "DownloadCode", &m_DownloadCode);
        localvoicekit_detail::ReadCode(root, "SpeechToTextCode", &m_SpeechToTextCode);
        localvoicekit_detail::ReadCode(root, "PlayCode", &m_PlayCode);
    }
    if (!store.empty() && store[0] != '/')
    {
        auto caches = pal::GetFolders().Path(pal::Folder::kCaches);
        store = caches ? *caches + "/" + store : std::string();
    }
    m_StoreFolder = store;
}

LocalVoiceKit::~LocalVoiceKit()
{
    if (m_Capture != 0)
        GetAudioService().StopCapture(m_Capture);
    if (m_Playback != 0)
        GetAudioService().StopPlayback(m_Playback);
}

void LocalVoiceKit::Queue(std::function<void(VoiceKitDelegate&)> event)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Events.push_back(std::move(event));
}

void LocalVoiceKit::setDelegate(VoiceKitDelegate* delegate)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Delegate = delegate;
}

void LocalVoiceKit::setAppInfo(const char*, const char*, const char*) {}
void LocalVoiceKit::initEngine() {}
void LocalVoiceKit::setMode(int) {}

void LocalVoiceKit::applyMessageKey(int)
{
    int code = m_MessageKeyCode;
    Queue([code](VoiceKitDelegate& d) { d.onApplyMessageKey(code); });
}

void LocalVoiceKit::poll()
{
    std::deque<std::function<void(VoiceKitDelegate&)>> events;
    VoiceKitDelegate* delegate;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        delegate = m_Delegate;
        if (delegate == nullptr)
            return;
        events.swap(m_Events);
    }
    for (auto& event : events)
        event(*delegate);
}

void LocalVoiceKit::startRecording(const char* filePath)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Capture != 0 || m_CaptureStarting || filePath == nullptr || m_Ended)
            return;
        m_CaptureStarting = true;
        m_RecordPath = filePath;
    }
    {
        std::lock_guard<std::mutex> lock(m_RecordMutex);
        m_Recorded.clear();
    }
    // No lock of ours is held while the audio side starts: its thread takes m_RecordMutex.
    AudioStreamId capture = GetAudioService().StartCapture([this](const int16_t* s, size_t n) {
        std::lock_guard<std::mutex> captureLock(m_RecordMutex);
        AppendRecorded(&m_Recorded, s, n);
    });
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Capture = capture;
    m_CaptureStarting = false;
}

void LocalVoiceKit::stopRecording()
{
    AudioStreamId capture;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        capture = m_Capture;
        m_Capture = 0;
        path = m_RecordPath;
    }
    if (capture == 0)
        return;
    GetAudioService().StopCapture(capture); // no sink call after this returns
    std::string caf, amr;
    {
        std::lock_guard<std::mutex> lock(m_RecordMutex);
        caf = MakeCafFile(m_Recorded);
        std::vector<int16_t>().swap(m_Recorded); // its memory goes too, not only its samples
    }
    if (!CafToAmr(reinterpret_cast<const uint8_t*>(caf.data()), caf.size(), &amr) ||
        !pal::WriteFileAtomically(path, amr.data(), amr.size()))
        pal::Log(pal::LogLevel::kWarning, "LocalVoiceKit could not write the recording");
}

void LocalVoiceKit::uploadRecordedFile(const char* filePath, int)
{
    std::string path = filePath ? filePath : "";
    std::string data, fileID;
    int code = 12;
    if (!m_StoreFolder.empty() && pal::ReadWholeFile(path, &data, 16u << 20) &&
        pal::MakeDirectories(m_StoreFolder))
    {
        char id[64];
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            std::random_device random;
            std::snprintf(id, sizeof id, "lvk%08x%06llx", unsigned(random()), (unsigned long long)m_NextFileNumber++);
        }
        if (pal::WriteFileAtomically(m_StoreFolder + "/" + id + ".dat", data.data(), data.size()))
        {
            fileID = id;
            code = m_UploadCode;
        }
    }
    Queue([code, path, fileID](VoiceKitDelegate& d) { d.onUploadFile(code, path.c_str(), fileID.c_str()); });
}

void LocalVoiceKit::downloadRecordedFile(const char* fileID, const char* filePath, int)
{
    std::string id = fileID ? fileID : "";
    std::string path = filePath ? filePath : "";
    std::string data;
    int code = 14;
    if (localvoicekit_detail::IsPlainFileID(fileID) && !m_StoreFolder.empty() &&
        pal::ReadWholeFile(m_StoreFolder + "/" + id + ".dat", &data, 16u << 20) &&
        pal::WriteFileAtomically(path, data.data(), data.size()))
        code = m_DownloadCode;
    Queue([code, path, id](VoiceKitDelegate& d) { d.onDownloadFile(code, path.c_str(), id.c_str()); });
}

void LocalVoiceKit::playRecordedFile(const char* filePath)
{
    std::string path = filePath ? filePath : "";
    std::string amr, wave;
    if (!pal::ReadWholeFile(path, &amr, 16u << 20) ||
        !AmrToWave(reinterpret_cast<const uint8_t*>(amr.data()), amr.size(), &wave) || wave.size() < 48)
    {
        pal::Log(pal::LogLevel::kWarning, "LocalVoiceKit cannot play the file");
        return;
    }
    std::vector<int16_t> samples((wave.size() - 48) / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(uint8_t(wave[48 + 2 * i]) | uint8_t(wave[49 + 2 * i]) << 8));
    stopPlayFile();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Ended)
            return;
    }
    int code = m_PlayCode;
    AudioStreamId id = GetAudioService().StartPlayback(std::move(samples), 8000, [this, code, path] {
        Queue([code, path](VoiceKitDelegate& d) { d.onPlayRecordedFile(code, path.c_str()); });
    });
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Playback = id;
}

void LocalVoiceKit::endForExit()
{
    AudioStreamId capture;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Ended = true;
        capture = m_Capture;
        m_Capture = 0;
    }
    // The recording is dropped, not converted: no game is left to send it, and its conversion
    // (a second for five minutes) is no work for the client's end.
    if (capture != 0)
        GetAudioService().StopCapture(capture);
    {
        std::lock_guard<std::mutex> lock(m_RecordMutex);
        std::vector<int16_t>().swap(m_Recorded);
    }
    stopPlayFile();
}

void LocalVoiceKit::stopPlayFile()
{
    AudioStreamId playback;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        playback = m_Playback;
        m_Playback = 0;
    }
    if (playback != 0)
        GetAudioService().StopPlayback(playback);
}

void LocalVoiceKit::speechToText(const char* fileID, int, int)
{
    std::string id = fileID ? fileID : "";
    int code = m_SpeechToTextCode;
    std::string text = m_Transcription;
    Queue([code, id, text](VoiceKitDelegate& d) { d.onSpeechToText(code, id.c_str(), text.c_str()); });
}
} // namespace velmoraios
