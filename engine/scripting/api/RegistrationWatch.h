#pragma once
// Whether a load brought an object into memory, through the engine's registration watch (the
// Object internal calls by name): opened when made, just before the load, closed once, at the
// latest when it goes (a throwing load, a dropped load routine). A caller that reads an asset
// and drops it again unloads only what its own load brought in: an asset already there belongs
// to whoever loaded it. Without the engine's calls every object counts as brought in.
#include <cstdint>

namespace managed
{
class Object;
}

namespace QuarnEngine
{
class RegistrationWatch
{
public:
    static const char kBeginCall[];
    static const char kEndCall[];
    RegistrationWatch();
    ~RegistrationWatch();
    RegistrationWatch(const RegistrationWatch&) = delete;
    RegistrationWatch& operator=(const RegistrationWatch&) = delete;
    // Closes the watch: whether `object` came into memory while it was open (true when the
    // engine keeps no such record, or the watch was closed before).
    bool BroughtIn(managed::Object* object);

private:
    int64_t m_Mark = -1;
    bool m_Open = false;
};
} // namespace QuarnEngine
