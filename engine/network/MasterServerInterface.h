#pragma once
// The master server client (manager slot 14): a game server registers a row in the master
// server's table named after its game type and keeps it up to date; any peer asks for the
// hosts of a game type. The master server is a database server of the kit's lightweight
// database; its own messages are 200 (row id), 201 (redirect) and 202 (text).
#include <cstdint>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/GameManager.h"
#include "platform/netkit/LightweightDatabase.h"
#include "platform/netkit/NetKitTypes.h"

namespace netkit
{
class Peer;
struct Packet;
} // namespace netkit

enum MasterServerMessageId : uint8_t
{
    kMasterServerRowId = 200,
    kMasterServerRedirect = 201,
    kMasterServerText = 202
};

struct HostData
{
    int32_t nat = 0;
    core::string gameType;
    core::string gameName;
    int32_t connectedPlayers = 0;
    int32_t playerLimit = 0;
    std::vector<core::string> addresses;
    int32_t port = 0;
    bool passwordProtected = false;
    core::string comment;
    core::string guid;
};

class MasterServerInterface : public GlobalGameManager
{
public:
    explicit MasterServerInterface(MemLabelId label);
    ~MasterServerInterface() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    static void RegisterClass();
    void CleanupBeforeDestroy() override;
    void ManagerStopHook() override { OnApplicationQuit(); }
    void ManagerFrameHook() override { NetworkUpdate(); }

    void RegisterHost(const core::string& gameType, const core::string& gameName, const core::string& comment);
    void SendHostUpdate();
    void UnregisterHost();
    void QueryHostList(const core::string& gameType);
    void NetworkUpdate();
    void HandleMasterServerPacket(netkit::Packet& packet);
    void OnApplicationQuit();
    // Rebuilds the row cells from the current values; false when every column kept its value.
    bool BuildRowCells();
    // The network manager's disconnection: shuts the query peer down and detaches its plug-in.
    void ShutdownQueryPeer(unsigned blockMilliseconds);

    const std::vector<HostData>& GetHostList() const { return m_HostList; }
    netkit::Peer* GetQueryPeer() const { return m_QueryPeer; }
    const netkit::SystemAddress& GetMasterServerAddress() const { return m_MasterServerAddress; }
    void SetMasterServerAddress(const netkit::SystemAddress& address) { m_MasterServerAddress = address; }
    int32_t GetRowId() const { return m_RowId; }
    bool GetRegistered() const { return m_Registered; }
    bool GetRegistrationPending() const { return m_RegistrationPending; }
    bool GetQueryPending() const { return m_QueryPending; }
    const core::string& GetGameType() const { return m_GameType; }
    const core::string& GetGameName() const { return m_GameName; }
    int32_t GetUpdateInterval() const { return m_UpdateInterval; }
    void SetUpdateInterval(int32_t seconds) { m_UpdateInterval = seconds; }
    bool GetDedicated() const { return m_Dedicated; }
    void SetDedicated(bool dedicated) { m_Dedicated = dedicated; }
    double GetLastUpdateTime() const { return m_LastUpdateTime; }
    const netkit::database::CellUpdate* GetRowCells() const { return m_RowCells; }
    enum
    {
        kCellCount = 8
    };

    // The local IPv4 addresses (up, carrying IPv4, not 127.0.0.1, at most 10, each text at most
    // 15 characters); tests replace the walk with fixed addresses.
    typedef void (*LocalAddressFunction)(std::vector<core::string>& out);
    static void SetLocalAddressFunction(LocalAddressFunction function);
    static void GetLocalIPv4Addresses(std::vector<core::string>& out);

    // The host-list rows of a table (the rows that fail are logged and skipped).
    void ReadHostList(const netkit::database::Table& table, const netkit::SystemAddress& from);

private:
    void ResolveMasterServer();
    bool EnsureManagerConnection();
    void ConnectManagerPeer();
    void ConnectQueryPeer();
    void SendHostRow();

    netkit::Peer* m_QueryPeer = nullptr;
    netkit::LightweightDatabaseClient m_QueryPlugin;
    netkit::LightweightDatabaseClient* m_UpdatePlugin = nullptr;
    bool m_RegistrationPending = false;
    bool m_QueryPending = false;
    core::string m_GameType;
    core::string m_GameName;
    core::string m_Comment;
    std::vector<HostData> m_HostList;
    int32_t m_RowId = -1;
    bool m_Registered = false;
    double m_LastUpdateTime = 0.0;
    netkit::SystemAddress m_MasterServerAddress;
    uint8_t m_ProtocolTag[3] = {2, 0, 0};
    int32_t m_UpdateInterval = 10;
    netkit::database::CellUpdate m_RowCells[kCellCount];
    bool m_Dedicated = false;
    double m_LastQueryTime = 0.0;
};

// The client in slot 14, or null.
MasterServerInterface* GetMasterServerInterfacePtr();
