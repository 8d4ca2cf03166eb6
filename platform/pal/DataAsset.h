#pragma once
// A named data item of the bundle's asset catalog (what a data asset is on the phone):
// reference counted, holding its bytes. Linux bundles have no asset catalogs, so only tests
// make these; the engine's catalog entries still follow the retain/release rules.
#include <atomic>
#include <string>

namespace pal
{
class DataAsset
{
public:
    // hasData false stands for an asset whose data cannot be had.
    DataAsset(std::string bytes, bool hasData) : m_Bytes(std::move(bytes)), m_HasData(hasData) {}

    void Retain() { m_References.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the asset when the last reference goes.
    void Release()
    {
        if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int References() const { return m_References.load(); }

    bool HasData() const { return m_HasData; }
    const std::string& Bytes() const { return m_Bytes; }

private:
    ~DataAsset() = default;
    std::atomic<int> m_References{1};
    std::string m_Bytes;
    bool m_HasData;
};
} // namespace pal
