#pragma once
// Keeps every record as one line "Level [channel] yyyy-MM-dd HH:mm:ss.fff message" and rewrites
// its whole file (UTF-8 without BOM, each line plus "\n") at most once per second of game
// time. Made without a path it writes "<base>/Logs/velmora.log" (base by platform: the
// persistent data folder on devices) and flushes itself from a frame listener; made with a
// path it is flushed by its owner. OnLog may come from any thread: Lines is locked.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>
#include "framework/logging/LogItem.h"

namespace VelmoraRuntime
{
class LinkedListNode;

class LogFileRecorder : public LogListener
{
    MANAGED_OBJECT(LogFileRecorder)
public:
    static const char* const kFolderName;
    static const char* const kFileName;
    static const char* const kEditorSuffix;

    // Default location (folder made with its parents), registered for a flush every frame.
    static managed::Ref<LogFileRecorder> Create();
    // The given file; nothing is made or registered.
    static managed::Ref<LogFileRecorder> Create(const managed::String* filePath);

    void OnLog(LogItem item) override;
    // When Time.time >= LastFlushTime + 1: writes every line to the file, replacing it, then
    // LastFlushTime = Time.time. A file error raises System.IO.IOException and keeps both.
    void Update();
    // Empties the file (made when missing); the lines stay.
    void Truncate();

    const managed::Ref<managed::String>& GetFilePath() const { return m_FilePath; }
    float GetLastFlushTime() const { return m_LastFlushTime; }
    std::vector<std::string> GetLines();
    // The line OnLog keeps.
    static managed::Ref<managed::String> FormatLine(const LogItem& item);
    // The absolute, normalised form of a path (relative to the working directory).
    static std::string FullPath(const std::string& path);

    LogFileRecorder() = default;
    ~LogFileRecorder() override;

private:
    friend struct LogFileRecorderFlush;
    managed::Ref<managed::String> m_FilePath;
    std::mutex m_LinesLock;
    // UTF-8 lines, as they are written.
    std::vector<std::string> m_Lines;
    float m_LastFlushTime = 0;
    LinkedListNode* m_FlushEntry = nullptr;
};
} // namespace VelmoraRuntime
