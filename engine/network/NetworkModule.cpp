// The module's registration: its two classes, the per-frame update (player-loop entry 68) and
// the quit sequence's network disconnection.
#include "engine/core/log/Log.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/network/MasterServerInterface.h"
#include "engine/network/NetworkManager.h"
#include <string>
#include "engine/network/NetworkScripting.h"
#include "engine/network/NetworkTraffic.h"
#include "engine/network/NetworkView.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/startup/PlayerStartup.h"
#include "platform/netkit/Peer.h"

namespace networkmodule_detail
{
void NetworkManagerUpdate()
{
    if (NetworkManager* manager = GetNetworkManagerPtr())
        manager->ManagerFrameHook();
}

void MasterServerUpdate()
{
    if (MasterServerInterface* master = GetMasterServerInterfacePtr())
        master->ManagerFrameHook();
}

void DisconnectNetwork()
{
    if (NetworkManager* manager = GetNetworkManagerPtr())
        manager->ManagerStopHook();
    if (MasterServerInterface* master = GetMasterServerInterfacePtr())
        master->ManagerStopHook();
}

void ModuleInitialize()
{
    CoreFrameHooks frame = GetCoreFrameHooks();
    frame.networkManagerUpdate = &NetworkManagerUpdate;
    frame.masterServerUpdate = &MasterServerUpdate;
    SetCoreFrameHooks(frame);
    PlayerStartupHooks startup = GetPlayerStartupHooks();
    startup.disconnectNetwork = &DisconnectNetwork;
    SetNetworkManagerHooks(GetNetworkTrafficHooks());
    SetPlayerStartupHooks(startup);
    // Script state, RPC delivery and OnNetworkInstantiate; the network classes join the engine
    // assembly when it opens.
    InstallNetworkScripting();
}

void ModuleCleanup()
{
    RemoveNetworkScripting();
    CoreFrameHooks frame = GetCoreFrameHooks();
    if (frame.networkManagerUpdate == &NetworkManagerUpdate)
        frame.networkManagerUpdate = nullptr;
    if (frame.masterServerUpdate == &MasterServerUpdate)
        frame.masterServerUpdate = nullptr;
    SetCoreFrameHooks(frame);
    PlayerStartupHooks startup = GetPlayerStartupHooks();
    if (startup.disconnectNetwork == &DisconnectNetwork)
    {
        startup.disconnectNetwork = nullptr;
        SetPlayerStartupHooks(startup);
    }
}

void ModuleInitializeLate() {}

void RegisterClassesCallback(void*)
{
    RegisterNetworkClasses();
}
RegisterRuntimeInitializeAndCleanup gNetworkClassRegistration(RegisterClassesCallback, nullptr);
} // namespace networkmodule_detail

void RegisterNetworkClasses()
{
    // The kit reports on the thread that receives: its warnings join the engine log there.
    netkit::SetWarningHandler([](const char* message) { WarningString(message); });
    // Refused incoming connections are lines a remote system causes: counted per host.
    netkit::SetRefusalHandler([](const netkit::SystemAddress& host, uint8_t id, const char* reason, uint32_t times) {
        NetworkManager* manager = GetNetworkManagerPtr();
        char text[32];
        host.ToString(false, text);
        for (uint32_t i = 0; i < times; ++i)
        {
            if (manager != nullptr)
                NETWORK_LOG_FROM_PEER(*manager, host, id, 0, "Refused an incoming connection from %s: %s", text,
                                      reason);
            else if (i == 0)
                WarningString((std::string("Refused an incoming connection from ") + text + ": " + reason).c_str());
        }
    });
    NetworkManager::RegisterClass();
    MasterServerInterface::RegisterClass();
    NetworkView::RegisterClass();
}

void RegisterNetworkModule(ModuleCallbacks& callbacks)
{
    callbacks.initializeLate.Register(&networkmodule_detail::ModuleInitializeLate);
    callbacks.initialize.Register(&networkmodule_detail::ModuleInitialize);
    callbacks.cleanup.Register(&networkmodule_detail::ModuleCleanup);
}
