#pragma once
// A dictionary whose values are held weakly: an entry whose value died stays (answering
// nothing) until Purge removes it. Main thread only.
#include <unordered_map>
#include <vector>
#include "platform/managed/WeakReference.h"

namespace VelmoraRuntime
{
template <typename TKey, typename TValue>
class WeakValueDictionary
{
public:
    bool TryGetValue(const TKey& key, managed::Ref<TValue>& value) const
    {
        value = nullptr;
        auto it = m_Inner.find(key);
        if (it == m_Inner.end())
            return false;
        value = Live(it->second.Get());
        return bool(value);
    }

    // A key with a live value raises System.ArgumentException; a dead entry is reused.
    void Add(const TKey& key, TValue* value)
    {
        auto it = m_Inner.find(key);
        if (it == m_Inner.end())
        {
            m_Inner.emplace(key, managed::New<managed::WeakReference>(value));
            return;
        }
        if (Live(it->second.Get()))
            managed::RaiseException("System", "ArgumentException", "An item with the same key has already been added.");
        it->second->set_Target(value);
    }

    // The live value or null; a missing key raises KeyNotFoundException as the inner map does.
    managed::Ref<TValue> operator[](const TKey& key) const
    {
        auto it = m_Inner.find(key);
        if (it == m_Inner.end())
            managed::RaiseException("System.Collections.Generic", "KeyNotFoundException",
                                    "The given key was not present in the dictionary.");
        return Live(it->second.Get());
    }

    bool ContainsKey(const TKey& key) const { return m_Inner.find(key) != m_Inner.end(); }
    bool Remove(const TKey& key) { return m_Inner.erase(key) != 0; }
    // Dead entries included.
    int32_t get_Count() const { return int32_t(m_Inner.size()); }
    std::vector<managed::Ref<TValue>> Values() const
    {
        std::vector<managed::Ref<TValue>> values;
        values.reserve(m_Inner.size());
        for (const auto& pair : m_Inner)
            values.push_back(Live(pair.second.Get()));
        return values;
    }

    void Purge()
    {
        std::vector<TKey> dead;
        for (const auto& pair : m_Inner)
            if (!pair.second->get_IsAlive())
                dead.push_back(pair.first);
        for (const TKey& key : dead)
            m_Inner.erase(key);
    }

private:
    static managed::Ref<TValue> Live(managed::WeakReference* weak)
    {
        managed::Ref<managed::Object> target = weak->get_Target();
        return managed::Ref<TValue>(static_cast<TValue*>(target.Get()));
    }

    std::unordered_map<TKey, managed::Ref<managed::WeakReference>> m_Inner;
};
} // namespace VelmoraRuntime
