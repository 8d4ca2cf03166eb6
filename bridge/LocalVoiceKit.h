#pragma once
// The voice-message kit the wrapper drives, and its stand-in LocalVoiceKit, configured by the
// bundle resource "LocalVoiceKit.plist":
//   "StoreFolder"    where "uploaded" messages are kept (relative: under Caches;
//                    default "LocalVoiceKitStore")
//   "Transcription"  the text every speech-to-text answers (default empty)
//   "MessageKeyCode", "UploadCode", "DownloadCode", "SpeechToTextCode", "PlayCode": the result
//                    codes it reports (defaults 0, 11, 13, 0, 0; failures report 12 for an
//                    upload and 14 for a download)
// It records through the bridge's audio service, uploads by copying into the store under a
// new file id, downloads from it, plays, and calls its delegate only from poll.
#include "bridge/AudioService.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace velmoraios
{
class VoiceKitDelegate
{
public:
    virtual ~VoiceKitDelegate() = default;
    virtual void onApplyMessageKey(int code) = 0;
    virtual void onUploadFile(int code, const char* filePath, const char* fileID) = 0;
    virtual void onDownloadFile(int code, const char* filePath, const char* fileID) = 0;
    virtual void onPlayRecordedFile(int code, const char* filePath) = 0;
    virtual void onSpeechToText(int code, const char* fileID, const char* result) = 0;
};

class VoiceKit
{
public:
    virtual ~VoiceKit() = default;
    virtual void setDelegate(VoiceKitDelegate* delegate) = 0;
    virtual void setAppInfo(const char* appID, const char* appKey, const char* openID) = 0;
    virtual void initEngine() = 0;
    virtual void setMode(int mode) = 0;
    virtual void applyMessageKey(int timeout) = 0;
    virtual void poll() = 0;
    virtual void startRecording(const char* filePath) = 0;
    virtual void stopRecording() = 0;
    virtual void uploadRecordedFile(const char* filePath, int timeout) = 0;
    virtual void downloadRecordedFile(const char* fileID, const char* filePath, int timeout) = 0;
    virtual void playRecordedFile(const char* filePath) = 0;
    virtual void stopPlayFile() = 0;
    virtual void speechToText(const char* fileID, int timeout, int language) = 0;
    // The client's end: a recording under way stopped and dropped (not converted), a message
    // playing stopped, and nothing recorded or played afterwards.
    virtual void endForExit() {}
};

// The kit's shared instance: LocalVoiceKit unless a test installed another.
VoiceKit& GetVoiceKit();
void SetVoiceKit(VoiceKit* kit);

class LocalVoiceKit : public VoiceKit
{
public:
    LocalVoiceKit();
    ~LocalVoiceKit() override;

    void setDelegate(VoiceKitDelegate* delegate) override;
    void setAppInfo(const char* appID, const char* appKey, const char* openID) override;
    void initEngine() override;
    void setMode(int mode) override;
    void applyMessageKey(int timeout) override;
    void poll() override;
    void startRecording(const char* filePath) override;
    void stopRecording() override;
    void uploadRecordedFile(const char* filePath, int timeout) override;
    void downloadRecordedFile(const char* fileID, const char* filePath, int timeout) override;
    void playRecordedFile(const char* filePath) override;
    void stopPlayFile() override;
    void speechToText(const char* fileID, int timeout, int language) override;
    void endForExit() override;

    std::string StoreFolder() const { return m_StoreFolder; }

private:
    void Queue(std::function<void(VoiceKitDelegate&)> event);

    std::string m_StoreFolder;
    std::string m_Transcription;
    int m_MessageKeyCode = 0;
    int m_UploadCode = 11;
    int m_DownloadCode = 13;
    int m_SpeechToTextCode = 0;
    int m_PlayCode = 0;

    std::mutex m_Mutex;
    VoiceKitDelegate* m_Delegate = nullptr;
    std::deque<std::function<void(VoiceKitDelegate&)>> m_Events;
    AudioStreamId m_Capture = 0;
    bool m_CaptureStarting = false;
    bool m_Ended = false;
    std::string m_RecordPath;
    std::mutex m_RecordMutex; // the captured samples; taken on the audio thread
    std::vector<int16_t> m_Recorded;
    AudioStreamId m_Playback = 0;
    uint64_t m_NextFileNumber = 1;
};
} // namespace velmoraios
