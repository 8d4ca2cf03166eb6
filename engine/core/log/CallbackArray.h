#pragma once
// A fixed array of up to kMaxCallback registered functions, each optionally with a user-data
// pointer. An entry registered with user data is called with it as the first argument;
// a plain entry gets the event's arguments alone. No lock: registration happens on the
// main thread; the count is published so that other threads invoking see whole entries.
#include <atomic>
#include <cstdint>
#include <type_traits>

class CallbackArray
{
public:
    enum
    {
        kMaxCallback = 65
    };

    struct Entry
    {
        void* function;
        void* userData;
        bool hasUserData;
    };

    constexpr CallbackArray() : m_Entries{}, m_Count(0) {}
    CallbackArray(const CallbackArray&) = delete;
    CallbackArray& operator=(const CallbackArray&) = delete;

    // Exactly one of the two functions is given; user data is stored either way. Returns
    // false (after logging) when the array is full.
    bool RegisterRaw(void* function, void* functionWithUserData, void* userData);
    // Removes the first entry whose function and user data both match.
    void UnregisterRaw(void* function, void* userData);

    template <typename... Args>
    bool Register(void (*function)(Args...), void* userData = nullptr)
    {
        return RegisterRaw(reinterpret_cast<void*>(function), nullptr, userData);
    }
    template <typename... Args>
    bool RegisterWithUserData(void (*function)(void*, Args...), void* userData)
    {
        return RegisterRaw(nullptr, reinterpret_cast<void*>(function), userData);
    }
    template <typename... Args>
    void Unregister(void (*function)(Args...), void* userData = nullptr)
    {
        UnregisterRaw(reinterpret_cast<void*>(function), userData);
    }

    // The argument types are spelt out at the call (Invoke<int>(1)), never deduced, so that
    // they match the registered functions exactly. Entries are called in index order and the
    // count is read again before each call: one registered during the pass is called in it.
    template <typename... Args>
    void Invoke(typename std::type_identity<Args>::type... args) const
    {
        for (uint32_t i = 0; i < m_Count.load(std::memory_order_acquire); ++i)
        {
            const Entry entry = m_Entries[i];
            if (entry.hasUserData)
                reinterpret_cast<void (*)(void*, Args...)>(entry.function)(entry.userData, args...);
            else
                reinterpret_cast<void (*)(Args...)>(entry.function)(args...);
        }
    }

    uint32_t GetCount() const { return m_Count.load(std::memory_order_acquire); }
    const Entry& GetEntry(uint32_t index) const { return m_Entries[index]; }

private:
    Entry m_Entries[kMaxCallback];
    std::atomic<uint32_t> m_Count;
};

// Positions of EngineCallbacks whose trigger is fixed by the invoking code. The other
// positions belong to the modules that register into and invoke them.
enum EngineCallbackPosition : int
{
    kSceneLoadedCallbacks = 0,             // end of a loaded scene's integration; ()
    kSceneUnloadedCallbacks = 3,           // after a scene unload; ()
    kPreloadThreadLoopCallbacks = 4,       // each pass of the preload thread's loop; ()
    kUnusedAssetRootCallbacks = 8,         // the unused-asset collector's roots; (GenericSlowGarbageCollector*)
    kInitializedEngineNoGraphicsCallbacks = 12,
    kInitializedEngineGraphicsCallbacks = 14,
    kPlayerGraphicsInitializedCallbacks = 15,
    kAudioConfigurationChangedCallbacks = 27,
    kLowMemoryCallbacks = 31,              // the system reported low memory; ()
    kWillQuitCallbacks = 32,               // the player is quitting, before any clean-up; ()
    kLogEntryCallbacks = 53,               // (const LogEntry&, LogType, bool onMainThread)
    kLightProbesOrGIChangedCallbacks = 57,
    kLoadedDataIntegrationCallbacks = 58,  // (int flag)
    kEngineCallbackCount = 61,
};

class EngineCallbacks
{
public:
    static EngineCallbacks& Get();

    CallbackArray& operator[](int position) { return m_Arrays[position]; }
    CallbackArray& At(EngineCallbackPosition position) { return m_Arrays[position]; }
    CallbackArray& logEntry() { return m_Arrays[kLogEntryCallbacks]; }

    constexpr EngineCallbacks() : m_Arrays{} {}

private:
    CallbackArray m_Arrays[kEngineCallbackCount];
};
