#pragma once
// Texts the platform layer hands to the engine: heap copies kept for the life of the process.
// A cached text is computed under a lock, so two threads asking first never write it at once.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

// A heap copy (memory label String) that is never freed.
const char* KeepPlatformString(const std::string& text);

class CachedPlatformString
{
public:
    // The kept text, or compute()'s answer kept when it has one; null (and asked again next
    // time) when it has none.
    template <typename Compute>
    const char* Get(Compute compute)
    {
        if (const char* kept = m_Value.load(std::memory_order_acquire))
            return kept;
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (const char* kept = m_Value.load(std::memory_order_relaxed))
            return kept;
        std::optional<std::string> text = compute();
        if (!text)
            return nullptr;
        const char* copy = KeepPlatformString(*text);
        m_Value.store(copy, std::memory_order_release);
        return copy;
    }
    // Forgets the kept text without freeing it (callers may still hold it). For tests.
    void Forget() { m_Value.store(nullptr); }

private:
    std::atomic<const char*> m_Value{nullptr};
    std::mutex m_Mutex;
};
