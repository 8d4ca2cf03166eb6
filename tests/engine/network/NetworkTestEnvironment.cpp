#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/log/LogEntry.h"
#include "engine/network/NetworkManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "tests/engine/network/NetworkTestSupport.h"

namespace networktestsupport
{
std::vector<Logged>& Logs()
{
    static std::vector<Logged> logs;
    return logs;
}
int CountLogs(const std::string& text)
{
    int n = 0;
    for (const Logged& l : Logs())
        if (l.message == text)
            ++n;
    return n;
}
std::vector<Broadcast>& Broadcasts()
{
    static std::vector<Broadcast> b;
    return b;
}
std::function<void(const Broadcast&)>& OnBroadcast()
{
    static std::function<void(const Broadcast&)> f;
    return f;
}

namespace
{
NetworkManager* gManager = nullptr;

bool SwallowConsole(int, const char*, va_list)
{
    return false;
}
void Record(const LogEntry& entry, LogType, bool)
{
    Logs().push_back({entry.message.c_str(), entry.mode});
}
void RecordMessage(void*, int messageID, MessageData& data)
{
    Broadcast b{GetMessageHandler().GetMessageForID(messageID)->messageName, data.type != nullptr ? data.intValue : -999};
    Broadcasts().push_back(b);
    if (OnBroadcast())
        OnBroadcast()(b);
}

class NetworkEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        SetBehaviourClassImplementation();
        RegisterNetworkClasses();
        RegisterStandInClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        MessageHandler& handler = GetMessageHandler();
        for (const MessageIdentifier* m :
             {&Messages::kOnServerInitialized, &Messages::kOnPlayerConnected, &Messages::kOnConnectedToServer,
              &Messages::kOnPlayerDisconnected, &Messages::kOnDisconnectedFromServer, &Messages::kOnFailedToConnect,
              &Messages::kOnFailedToConnectToMasterServer, &Messages::kOnDisconnectedFromMasterServer,
              &Messages::kOnMasterServerEvent})
            handler.RegisterMessageCallback(&TypeStorage::NetworkView, *m, RecordMessage, m->parameterType);
        handler.ResolveCallbacks();
        InstallTransformTransfers();
        InstallNamedObjectTransfers();
        InstallGameObjectTransfers();
        InstallBehaviourTransfers();
        CreateTransformDispatches();
        EngineCallbacks::Get().logEntry().Register(&Record);
        SetConsoleHook(SwallowConsole);
        ResetManager();
    }
    void TearDown() override
    {
        SetManagerPtr(kNetworkManagerSlot, nullptr);
        DeleteObject(gManager);
        gManager = nullptr;
        EngineCallbacks::Get().logEntry().Unregister(&Record);
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new NetworkEnvironment);
} // namespace

NetworkManager& Manager()
{
    return *gManager;
}

NetworkManager& ResetManager()
{
    if (gManager != nullptr)
    {
        SetManagerPtr(kNetworkManagerSlot, nullptr);
        DeleteObject(gManager);
    }
    gManager = static_cast<NetworkManager*>(
        Object::Produce(&TypeStorage::NetworkManager, 0, kMemBaseObject, kCreateObjectDefault));
    gManager->Reset();
    SetManagerPtr(kNetworkManagerSlot, gManager);
    return *gManager;
}

bool PumpUntil(const std::function<bool()>& done, int iterations)
{
    for (int i = 0; i < iterations; ++i)
    {
        gManager->NetworkUpdate();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

GameObject* MakeReceiver()
{
    return CreateGameObjectWithComponents("receiver", "Transform", "NetworkView", nullptr);
}

void DestroyObject(GameObject* go)
{
    DestroyObjectImmediate(go);
}
} // namespace networktestsupport
