#pragma once
// System.WeakReference: a target held through a weak handle, cleared when the target dies.
#include <cstdint>
#include <mutex>
#include "platform/managed/Runtime.h"

namespace managed
{
class WeakReference : public Object
{
    MANAGED_OBJECT(WeakReference)
public:
    WeakReference() = default;
    explicit WeakReference(Object* target, bool trackResurrection = false);
    ~WeakReference() override;

    // The target with a reference taken, or null once it died.
    Ref<Object> get_Target() const;
    void set_Target(Object* target);
    bool get_IsAlive() const { return bool(get_Target()); }
    bool get_TrackResurrection() const { return m_TrackResurrection; }

private:
    mutable std::mutex m_Mutex;
    uint32_t m_Handle = kInvalidGCHandle;
    bool m_TrackResurrection = false;
};

void RegisterWeakReference(Image& image);
} // namespace managed
