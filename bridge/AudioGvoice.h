#pragma once
// Wraps the voice-message kit's offline messages: record, upload, transcribe, download and play
// by file id. The single instance is the kit's delegate; a 1/15 s timer on the main run loop
// drives the kit's poll.
#include "bridge/LocalVoiceKit.h"

#include "platform/pal/RunLoop.h"

#include <functional>
#include <memory>
#include <string>

namespace velmoraios
{
struct AudioGvoiceListener
{
    std::function<void(const char* fileID, const char* text)> onRecorderCallback;
    std::function<void()> onPlayerCallback;
    std::function<void(const char* code, const char* message)> onErrorCallback;
};

class AudioGvoice : public VoiceKitDelegate
{
public:
    static AudioGvoice& getInstence();

    static bool getInitResult();
    static void setListener(std::shared_ptr<AudioGvoiceListener> listener);
    static void initGvoice();
    static void startRecorder();
    static void stopRecorder();
    static void startPlay(const char* fileID);
    static void stopPlay();
    // The client's end: the kit's poll timer stopped and the kit ended (its recording and
    // playback stopped); the listener hears nothing more and later calls do nothing.
    static void endForExit();

    std::string getPlayPath(const std::string& fileID) const;

    void onApplyMessageKey(int code) override;
    void onUploadFile(int code, const char* filePath, const char* fileID) override;
    void onDownloadFile(int code, const char* filePath, const char* fileID) override;
    void onPlayRecordedFile(int code, const char* filePath) override;
    void onSpeechToText(int code, const char* fileID, const char* result) override;

    // Tests: back to the state after creation (timer invalidated, listener dropped).
    static void ResetForTesting();

private:
    std::shared_ptr<AudioGvoiceListener> Listener() const;

    bool m_IsRecorder = false;
    // The recording was stopped and its upload or transcription is under way: a second stop
    // sends nothing (it would upload the file again and answer twice for one recording).
    bool m_IsUploading = false;
    bool m_IsInit = false;
    bool m_Ended = false;
    std::string m_FilePath;
    std::string m_DownFilePath;
    std::string m_CurFileID;
    pal::RunLoop* m_PollLoop = nullptr;
    pal::TimerId m_PollTimer = 0;
    std::shared_ptr<AudioGvoiceListener> m_Listener;
};
} // namespace velmoraios
