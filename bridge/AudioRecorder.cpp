#include "bridge/AudioRecorder.h"

#include "bridge/VoiceConverters.h"
#include "platform/pal/FileUtil.h"
#include "platform/pal/PalLog.h"

#include <cstring>

namespace velmoraios
{
namespace audiorecorder_detail
{
void PutBE(std::string* out, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out->push_back(char((v >> (8 * i)) & 0xff));
}

// The platform recorder: captures into memory while recording, writes the CAF file at stop.
struct PlatformRecorder
{
    std::string path;
    AudioStreamId capture = 0;
    std::mutex mutex;
    std::vector<int16_t> samples;
    bool bounded = false;

    bool Prepare()
    {
        // Creating the recorder creates its file, so an unwritable folder fails here.
        return pal::WriteFileAtomically(path, "", 0);
    }
    bool Record()
    {
        capture = GetAudioService().StartCapture([this](const int16_t* s, size_t n) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!AppendRecorded(&samples, s, n) && !bounded)
            {
                bounded = true;
                pal::Log(pal::LogLevel::kWarning, "AudioRecorder: the recording reached its bound, later sound is dropped");
            }
        });
        return capture != 0;
    }
    bool IsRecording() const { return capture != 0; }
    void Stop()
    {
        if (capture != 0)
            GetAudioService().StopCapture(capture);
        capture = 0;
        std::lock_guard<std::mutex> lock(mutex);
        std::string caf = MakeCafFile(samples);
        if (!pal::WriteFileAtomically(path, caf.data(), caf.size()))
            pal::Log(pal::LogLevel::kWarning, "AudioRecorder could not write %s", path.c_str());
    }
    ~PlatformRecorder()
    {
        if (capture != 0)
            GetAudioService().StopCapture(capture);
    }
};

std::mutex g_RecorderMutex;
std::unique_ptr<PlatformRecorder> g_Recorder;
bool g_RecorderEnded = false; // under g_RecorderMutex: after the client's end nothing starts
} // namespace audiorecorder_detail

std::string MakeCafFile(const std::vector<int16_t>& samples)
{
    using audiorecorder_detail::PutBE;
    std::string caf = "caff";
    PutBE(&caf, 1, 2); // version
    PutBE(&caf, 0, 2); // flags
    caf += "desc";
    PutBE(&caf, 32, 8);
    double rate = 8000.0;
    uint64_t rateBits;
    std::memcpy(&rateBits, &rate, 8);
    PutBE(&caf, rateBits, 8);
    caf += "lpcm";
    PutBE(&caf, 2, 4); // little-endian integer samples
    PutBE(&caf, 2, 4); // bytes per packet
    PutBE(&caf, 1, 4); // frames per packet
    PutBE(&caf, 1, 4); // channels
    PutBE(&caf, 16, 4); // bits per channel
    caf += "free";
    PutBE(&caf, 16, 8);
    caf.append(16, '\0');
    caf += "data";
    PutBE(&caf, 4 + samples.size() * 2, 8);
    PutBE(&caf, 0, 4); // edit count
    for (int16_t s : samples)
    {
        caf.push_back(char(uint16_t(s) & 0xff));
        caf.push_back(char(uint16_t(s) >> 8));
    }
    return caf;
}

bool AudioRecorder::start()
{
    std::lock_guard<std::mutex> lock(audiorecorder_detail::g_RecorderMutex);
    if (audiorecorder_detail::g_Recorder || audiorecorder_detail::g_RecorderEnded)
        return false;
    AudioService& audio = GetAudioService();
    audio.SetSessionActive(true);
    if (!audio.SetSessionCategory(AudioSessionCategory::kPlayAndRecord))
        return false;
    std::string folder = TemporaryFolder();
    if (folder.empty())
        return false;
    auto recorder = std::make_unique<audiorecorder_detail::PlatformRecorder>();
    recorder->path = folder + "record.caf";
    if (!recorder->Prepare())
        return false;
    recorder->Record();
    audiorecorder_detail::g_Recorder = std::move(recorder);
    return true;
}

std::string AudioRecorder::stop()
{
    std::unique_ptr<audiorecorder_detail::PlatformRecorder> recorder;
    {
        std::lock_guard<std::mutex> lock(audiorecorder_detail::g_RecorderMutex);
        recorder = std::move(audiorecorder_detail::g_Recorder);
    }
    if (!recorder || !recorder->IsRecording())
        return std::string(); // the recorder, if any, is released here
    const std::string amrPath = TemporaryFolder() + "record.arm";
    recorder->Stop();
    std::string caf, amr;
    bool converted = pal::ReadWholeFile(recorder->path, &caf, 256u << 20) &&
                     CafToAmr(reinterpret_cast<const uint8_t*>(caf.data()), caf.size(), &amr);
    bool written = converted && pal::WriteFileAtomically(amrPath, amr.data(), amr.size());
    // Failure or not, the session goes back to ambient and the recorder is released, so the
    // next start works.
    AudioService& audio = GetAudioService();
    audio.SetSessionCategory(AudioSessionCategory::kAmbient);
    audio.SetSessionActive(true);
    recorder.reset();
    if (!written)
        return std::string();
    pal::Log(pal::LogLevel::kInfo, "%s", amrPath.c_str());
    return amrPath;
}

void AudioRecorder::endForExit()
{
    std::unique_ptr<audiorecorder_detail::PlatformRecorder> recorder;
    {
        std::lock_guard<std::mutex> lock(audiorecorder_detail::g_RecorderMutex);
        recorder = std::move(audiorecorder_detail::g_Recorder);
        audiorecorder_detail::g_RecorderEnded = true;
    }
    if (!recorder)
        return;
    if (recorder->IsRecording())
    {
        recorder->Stop();
        size_t samples = 0;
        {
            std::lock_guard<std::mutex> lock(recorder->mutex);
            samples = recorder->samples.size();
        }
        pal::Log(pal::LogLevel::kInfo, "AudioRecorder: the recording ended with the client, %zu samples kept in %s",
                 samples, recorder->path.c_str());
    }
    recorder.reset();
}

void AudioRecorder::ResetEndForTesting()
{
    std::lock_guard<std::mutex> lock(audiorecorder_detail::g_RecorderMutex);
    audiorecorder_detail::g_RecorderEnded = false;
}

bool AudioRecorder::isRecordingForTesting()
{
    std::lock_guard<std::mutex> lock(audiorecorder_detail::g_RecorderMutex);
    return audiorecorder_detail::g_Recorder != nullptr;
}

// ---- player ----

namespace audiorecorder_detail
{
// The samples of a 16-bit mono PCM WAVE file; false for anything else.
bool ReadWave(const std::string& wave, std::vector<int16_t>* samples, int* rate, std::string* error)
{
    auto le16 = [&](size_t at) { return uint32_t(uint8_t(wave[at])) | uint32_t(uint8_t(wave[at + 1])) << 8; };
    auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
    if (wave.size() < 12 || wave.compare(0, 4, "RIFF") != 0 || wave.compare(8, 4, "WAVE") != 0)
    {
        *error = "not a WAVE file";
        return false;
    }
    size_t at = 12;
    bool haveFormat = false;
    while (wave.size() - at >= 8)
    {
        uint32_t size = le32(at + 4);
        size_t body = at + 8;
        if (size > wave.size() - body)
            size = uint32_t(wave.size() - body);
        if (wave.compare(at, 4, "fmt ") == 0 && size >= 16)
        {
            if (le16(body) != 1 || le16(body + 2) != 1 || le16(body + 14) != 16)
            {
                *error = "unsupported WAVE format";
                return false;
            }
            *rate = int(le32(body + 4));
            haveFormat = true;
        }
        else if (wave.compare(at, 4, "data") == 0 && haveFormat)
        {
            samples->resize(size / 2);
            for (size_t i = 0; i < samples->size(); ++i)
                (*samples)[i] = int16_t(le16(body + 2 * i));
            return true;
        }
        at = body + size + (size & 1);
        if (at > wave.size())
            break;
    }
    *error = "no WAVE data";
    return false;
}
} // namespace audiorecorder_detail

AudioPlayer& AudioPlayer::getAudioPlayer()
{
    static AudioPlayer* player = new AudioPlayer;
    return *player;
}

bool AudioPlayer::play(const std::string& path, std::function<void()> complete)
{
    AudioStreamId previous = 0;
    std::function<void()> dropped;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Ended)
        {
            pal::Log(pal::LogLevel::kInfo, "AudioPlayer play %s", "after the client's end");
            return false;
        }
        dropped = std::move(m_CompleteCallback); // replaced without running
        m_CompleteCallback = std::move(complete);
        previous = m_AvAudioPlayer;
        m_AvAudioPlayer = 0;
    }
    // Dropping the previous player ends its sound.
    if (previous != 0)
        GetAudioService().StopPlayback(previous);

    std::string amr, wave, error;
    std::vector<int16_t> samples;
    int rate = 0;
    if (!pal::ReadWholeFile(path, &amr, 64u << 20))
        error = "cannot read the file";
    else if (!AmrToWave(reinterpret_cast<const uint8_t*>(amr.data()), amr.size(), &wave))
        error = "not an AMR-NB file";
    else
        audiorecorder_detail::ReadWave(wave, &samples, &rate, &error);
    if (!error.empty())
    {
        pal::Log(pal::LogLevel::kInfo, "AudioPlayer play %s", error.c_str());
        return false;
    }
    // The finished event may come before the id is stored: the lock is held across the start.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Ended)
        return false; // the end came while the file was read
    auto idCell = std::make_shared<AudioStreamId>(0);
    AudioStreamId id = GetAudioService().StartPlayback(std::move(samples), rate, [this, idCell] {
        AudioStreamId finished;
        {
            std::lock_guard<std::mutex> cellLock(m_Mutex);
            finished = *idCell;
        }
        audioPlayerDidFinishPlaying(finished, true);
    });
    if (id == 0)
    {
        pal::Log(pal::LogLevel::kInfo, "AudioPlayer play %s", "the audio device cannot play");
        return false;
    }
    *idCell = id;
    m_AvAudioPlayer = id;
    return true;
}

void AudioPlayer::stop()
{
    AudioStreamId player;
    std::function<void()> complete;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        player = m_AvAudioPlayer;
        m_AvAudioPlayer = 0;
        complete = std::move(m_CompleteCallback);
        m_CompleteCallback = nullptr;
    }
    if (player != 0)
        GetAudioService().StopPlayback(player);
    if (complete)
        complete();
}

void AudioPlayer::endForExit()
{
    AudioStreamId player;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        player = m_AvAudioPlayer;
        m_AvAudioPlayer = 0;
        m_CompleteCallback = nullptr;
        m_Ended = true;
    }
    if (player != 0)
        GetAudioService().StopPlayback(player);
}

void AudioPlayer::ResetEndForTesting()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Ended = false;
}

void AudioPlayer::audioPlayerDidFinishPlaying(AudioStreamId player, bool)
{
    {
        // The end of a sound that was already replaced or stopped is not this player's.
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (player == 0 || player != m_AvAudioPlayer)
            return;
    }
    stop();
}

void AudioPlayer::audioPlayerDecodeErrorDidOccur(AudioStreamId, const char* error)
{
    pal::Log(pal::LogLevel::kInfo, "AudioPlayer audioPlayerDecodeErrorDidOccur %s", error ? error : "(null)");
}
} // namespace velmoraios
