#pragma once
// Native plug-ins find engine interfaces by a 128-bit identifier in this registry, and
// register their own there. The registry is an ordered map (by high, then low half)
// created with the runtime's initialisation and destroyed with its clean-up; it is filled
// during start-up and read afterwards, so it takes no lock.
//
// The engine registers its graphics interface (QuarnGraphicsInterface) at start-up. Its
// device-event callbacks live in the engine-wide callback array kGraphicsDeviceEventCallbacks,
// and its renderer query answers the renderer type recorded by the device-created event.
// The player's device-event glue (NotifyGraphicsDeviceEvent) calls
// DispatchGraphicsDeviceEvent with every device event the back ends report; until that glue
// exists the back ends' notification hook may point at it directly.
#include <cstdint>

class CallbackArray;

struct PluginInterfaceGUID
{
    uint64_t high;
    uint64_t low;
};

// The function table handed to plug-ins (and used by engine code that looks interfaces up).
struct PluginInterfaceTable
{
    void* (*GetInterface)(PluginInterfaceGUID guid);
    void (*RegisterInterface)(PluginInterfaceGUID guid, void* ptr);
    void* (*GetInterfaceSplit)(uint64_t guidHigh, uint64_t guidLow);
    void (*RegisterInterfaceSplit)(uint64_t guidHigh, uint64_t guidLow, void* ptr);
};

// A device-event callback of a plug-in: called with the event type (0 device created,
// 1 device about to be destroyed).
typedef void (*QuarnGraphicsDeviceEventCallback)(int32_t eventType);

// The graphics interface, in this order.
struct QuarnGraphicsInterface
{
    int32_t (*GetRenderer)();
    void (*RegisterDeviceEventCallback)(QuarnGraphicsDeviceEventCallback callback);
    void (*UnregisterDeviceEventCallback)(QuarnGraphicsDeviceEventCallback callback);
    int32_t (*ReserveEventIDRange)(int32_t count);
};

const uint64_t kQuarnGraphicsInterfaceGUIDHigh = 0x7CBA0A9CA4DDB544ULL;
const uint64_t kQuarnGraphicsInterfaceGUIDLow = 0x8C5AD4926EB17B11ULL;

// The position of the graphics-device event list among the engine-wide callback arrays.
const int kGraphicsDeviceEventCallbacks = 60;

class PluginInterfaceRegistry
{
public:
    // Runtime initialisation: creates the map and registers the graphics interface. A second
    // call does nothing.
    static void Create();
    // Runtime clean-up: frees every node; lookups answer null and registrations are dropped
    // until the next Create.
    static void Destroy();
    static bool Exists();

    // The table given to plug-ins.
    static PluginInterfaceTable* GetPluginInterfaces();

    // Null when the identifier is unknown (no message).
    static void* GetInterface(PluginInterfaceGUID guid);
    static void* GetInterfaceSplit(uint64_t high, uint64_t low);
    // Insert-if-absent: an identifier already registered keeps its first pointer.
    static void RegisterInterface(PluginInterfaceGUID guid, void* ptr);
    static void RegisterInterfaceSplit(uint64_t high, uint64_t low, void* ptr);
    static int GetInterfaceCount();
};

// The graphics interface's table (also registered in the registry by Create).
QuarnGraphicsInterface* GetQuarnGraphicsInterface();

// The engine-wide device-event callback array (65 entries), invoked with the event type.
CallbackArray& GetGraphicsDeviceEventCallbacks();

// The renderer type recorded by the last device-created event (kGfxRendererNone, 4, before
// any); the graphics interface's GetRenderer answers it.
int32_t GetPluginRendererType();
// Event 0 (device created) records the renderer type; then every device-event callback is
// invoked with the event type, in registration order.
void DispatchGraphicsDeviceEvent(int32_t renderer, int32_t eventType);

// The process-wide event-id counter: adds count with one atomic add (full barrier) and
// returns the new value. Safe from any thread.
int32_t ReserveEventIDRange(int32_t count);
