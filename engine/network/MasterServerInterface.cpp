#include "engine/network/MasterServerInterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkServiceHosts.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"

namespace masterserver_detail
{
using netkit::database::CellUpdate;
using netkit::database::ColumnType;

struct AddressText
{
    char text[32];
    explicit AddressText(const netkit::SystemAddress& a, bool port = true) { a.ToString(port, text); }
};

void Broadcast(MessageIdentifier& message, int32_t value)
{
    MessageData data;
    data.type = &TypeStorage::Int;
    data.intValue = value;
    BroadcastMessageToAllGameObjects(message, data);
}

Object* ProduceMasterServerInterface(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) MasterServerInterface(label);
}

void WalkInterfaces(std::vector<core::string>& out)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        std::fprintf(stderr, "Error getting interface addresses: %s\n", std::strerror(errno));
        return;
    }
    for (ifaddrs* i = list; i != nullptr && out.size() < 10; i = i->ifa_next)
    {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_UP) == 0)
            continue;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof(text)) ==
            nullptr)
        {
            ConsolePrintf("%s: inet_ntop failed!\n", i->ifa_name);
            continue;
        }
        if (std::strcmp(text, "127.0.0.1") != 0)
            out.push_back(text);
    }
    freeifaddrs(list);
}
MasterServerInterface::LocalAddressFunction gLocalAddresses = &WalkInterfaces;

// The eight columns, in their order.
struct ColumnSpec
{
    const char* name;
    ColumnType type;
};
const ColumnSpec kColumns[MasterServerInterface::kCellCount] = {
    {"NAT", netkit::database::kNumeric},
    {"Game name", netkit::database::kString},
    {"Connected players", netkit::database::kNumeric},
    {"Player limit", netkit::database::kNumeric},
    {"Password protected", netkit::database::kNumeric},
    {"IP address", netkit::database::kBinary},
    {"Port", netkit::database::kNumeric},
    {"Comment", netkit::database::kString},
};

bool ReadAddress(netkit::BitStream& in, netkit::SystemAddress& address)
{
    uint32_t complemented = 0;
    uint16_t port = 0;
    if (!in.Read(complemented) || !in.Read(port))
        return false;
    address.binaryAddress = ~complemented;
    address.port = port;
    return true;
}

const netkit::database::Cell* CellAt(const netkit::database::Table::Row& row, size_t index)
{
    return index < row.cells.size() && !row.cells[index].blank ? &row.cells[index] : nullptr;
}
int32_t NumberAt(const netkit::database::Table::Row& row, size_t index)
{
    const netkit::database::Cell* cell = CellAt(row, index);
    if (cell == nullptr || cell->type != netkit::database::kNumeric)
        return 0;
    double v = cell->number;
    // Truncated, and held inside the 32-bit range (a peer may send any double).
    if (!(v > -2147483648.0))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return int32_t(v);
}
const netkit::database::Cell* KindAt(const netkit::database::Table::Row& row, size_t index, ColumnType type)
{
    const netkit::database::Cell* cell = CellAt(row, index);
    return cell != nullptr && cell->type == type ? cell : nullptr;
}
} // namespace masterserver_detail

MasterServerInterface* GetMasterServerInterfacePtr()
{
    GameManager* m = GetGameManager(kMasterServerInterfaceSlot);
    return m != nullptr && m->IsDerivedFrom(&TypeStorage::MasterServerInterface) ? static_cast<MasterServerInterface*>(m)
                                                                                  : nullptr;
}

void MasterServerInterface::SetLocalAddressFunction(LocalAddressFunction function)
{
    masterserver_detail::gLocalAddresses = function != nullptr ? function : &masterserver_detail::WalkInterfaces;
}

void MasterServerInterface::GetLocalIPv4Addresses(std::vector<core::string>& out)
{
    out.clear();
    masterserver_detail::gLocalAddresses(out);
    if (out.size() > 10)
        out.resize(10);
}

MasterServerInterface::MasterServerInterface(MemLabelId label) : GlobalGameManager(label)
{
    namespace d = masterserver_detail;
    for (int i = 0; i < kCellCount; ++i)
    {
        std::snprintf(m_RowCells[i].name, sizeof(m_RowCells[i].name), "%s",
                      d::kColumns[i].name);
        m_RowCells[i].type = d::kColumns[i].type;
    }
    m_QueryPeer = netkit::Peer::GetInstance();
    m_RegistrationPending = false;
    m_QueryPending = false;
    m_RowId = -1;
    m_Registered = false;
    m_LastUpdateTime = 0.0;
    m_MasterServerAddress.binaryAddress = 0;
    m_MasterServerAddress.port = 23466;
    m_UpdateInterval = 10;
    m_Dedicated = false;
    m_LastQueryTime = NetworkManager::WallClock();
    m_UpdatePlugin = new netkit::LightweightDatabaseClient();
}

MasterServerInterface::~MasterServerInterface()
{
    if (m_UpdatePlugin != nullptr && m_UpdatePlugin->GetPeer() != nullptr)
        m_UpdatePlugin->GetPeer()->DetachPlugin(m_UpdatePlugin);
    delete m_UpdatePlugin;
    if (m_QueryPeer != nullptr)
        netkit::Peer::DestroyInstance(m_QueryPeer);
}

const Type* MasterServerInterface::GetTypeRecord() const
{
    return &TypeStorage::MasterServerInterface;
}
const Type* MasterServerInterface::GetTypeStatic()
{
    return &TypeStorage::MasterServerInterface;
}

void MasterServerInterface::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = masterserver_detail::ProduceMasterServerInterface;
    implementation.size = int32_t(sizeof(MasterServerInterface));
    SetClassImplementation(TypeStorage::MasterServerInterface, implementation);
}

void MasterServerInterface::CleanupBeforeDestroy()
{
    if (m_QueryPeer != nullptr)
    {
        m_QueryPeer->DetachPlugin(&m_QueryPlugin);
        netkit::Peer::DestroyInstance(m_QueryPeer);
        m_QueryPeer = nullptr;
    }
    // The updater is attached to the network manager's peer, which outlives this client.
    if (m_UpdatePlugin != nullptr && m_UpdatePlugin->GetPeer() != nullptr)
        m_UpdatePlugin->GetPeer()->DetachPlugin(m_UpdatePlugin);
    GlobalGameManager::CleanupBeforeDestroy();
}

// ---- connections ----

void MasterServerInterface::ResolveMasterServer()
{
    if (m_MasterServerAddress.binaryAddress != 0)
        return;
    char text[64];
    if (netkit::ResolveHostName(GetNetworkServiceHosts().masterServer.c_str(), text, sizeof(text)))
        m_MasterServerAddress.SetBinaryAddress(text);
    else
        ErrorString("Cannot resolve master server address, you must be connected to the internet before using it or set "
                    "the address to something accessible to you.");
}

bool MasterServerInterface::EnsureManagerConnection()
{
    ResolveMasterServer();
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr)
        return false;
    netkit::Peer* peer = manager->GetPeer();
    if (peer->IsConnected(m_MasterServerAddress, false, false) && peer->IsActive())
        return true;
    ConnectManagerPeer();
    return false;
}

void MasterServerInterface::ConnectManagerPeer()
{
    namespace d = masterserver_detail;
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr)
        return;
    d::AddressText host(m_MasterServerAddress, false);
    if (!manager->GetPeer()->Connect(host.text, m_MasterServerAddress.port, nullptr, 0, 0, 12, 500))
    {
        ErrorString("Internal error while attempting to connect to master server\n");
        d::Broadcast(Messages::kOnFailedToConnectToMasterServer, -5);
    }
    NETWORK_LOG_INFO(*manager, 0, "Attempting to connect to master server at %s:%d", host.text,
                     int(m_MasterServerAddress.port));
    m_RegistrationPending = true;
}

void MasterServerInterface::ConnectQueryPeer()
{
    namespace d = masterserver_detail;
    ResolveMasterServer();
    netkit::SocketDescriptor socket;
    if (!m_QueryPeer->Startup(1, 30, &socket, 1, -99999))
        d::Broadcast(Messages::kOnFailedToConnectToMasterServer, -2);
    m_QueryPeer->AttachPlugin(&m_QueryPlugin);
    d::AddressText host(m_MasterServerAddress, false);
    if (!m_QueryPeer->Connect(host.text, m_MasterServerAddress.port, nullptr, 0, 0, 12, 500))
    {
        if (m_QueryPeer->NumberOfConnections() >= m_QueryPeer->GetMaximumNumberOfPeers() &&
            m_QueryPeer->IsActive())
            ErrorString("Internal error while connecting to master server. Too many connected peers.");
        else
        {
            ErrorString("Internal error while attempting to connect to master server.");
            d::Broadcast(Messages::kOnFailedToConnectToMasterServer, -3);
        }
    }
}

void MasterServerInterface::ShutdownQueryPeer(unsigned blockMilliseconds)
{
    m_QueryPeer->Shutdown(blockMilliseconds);
    m_QueryPeer->DetachPlugin(&m_QueryPlugin);
}

// ---- the row ----

bool MasterServerInterface::BuildRowCells()
{
    NetworkManager* manager = GetNetworkManagerPtr();
    std::vector<core::string> addresses;
    GetLocalIPv4Addresses(addresses);
    if (addresses.empty())
        ErrorString("Could not retrieve internal IP address. Host registration failed.");
    std::string block(addresses.size() * 16, '\0');
    for (size_t i = 0; i < addresses.size(); ++i)
        std::memcpy(&block[i * 16], addresses[i].c_str(), std::min<size_t>(addresses[i].size(), 15));

    double nat = 0, players = m_Dedicated ? 0 : 1, limit = m_Dedicated ? 0 : 1, password = 0, port = 0;
    if (manager != nullptr)
    {
        nat = manager->GetNATEnabled() ? 1 : 0;
        players += double(manager->GetPlayers().size());
        limit += double(manager->GetMaxConnections());
        int length = 0;
        manager->GetPeer()->GetIncomingPassword(nullptr, &length);
        password = length > 0 ? 1 : 0;
        if (manager->GetPeer()->IsActive())
            port = double(manager->GetBoundAddress().port);
    }
    netkit::database::Cell values[kCellCount];
    values[0].Set(nat);
    values[1].Set(m_GameName.c_str());
    values[2].Set(players);
    values[3].Set(limit);
    values[4].Set(password);
    values[5].Set(block.data(), uint32_t(block.size()));
    values[6].Set(port);
    values[7].Set(m_Comment.c_str());
    bool changed = block.empty();
    for (int i = 0; i < kCellCount && !changed; ++i)
        changed = values[i] != m_RowCells[i].value;
    if (!changed)
        return false;
    for (int i = 0; i < kCellCount; ++i)
        m_RowCells[i].value = values[i];
    return true;
}

void MasterServerInterface::SendHostRow()
{
    bool withRowId = m_RowId != -1;
    m_UpdatePlugin->SendRowUpdate(m_GameType.c_str(), "", netkit::database::kUpdateExisting, withRowId,
                                 uint32_t(m_RowId), m_RowCells, kCellCount, m_MasterServerAddress, false,
                                 m_ProtocolTag);
}

void MasterServerInterface::RegisterHost(const core::string& gameType, const core::string& gameName,
                                         const core::string& comment)
{
    namespace d = masterserver_detail;
    if (m_RegistrationPending)
        return;
    double now = NetworkManager::WallClock();
    if (m_LastUpdateTime > now - 2.0)
        return;
    NetworkManager* manager = GetNetworkManagerPtr();
    if (gameType.empty())
    {
        ErrorString("Empty game type given during host registration, aborting");
        d::Broadcast(Messages::kOnMasterServerEvent, 0);
        return;
    }
    if (gameName.empty())
    {
        ErrorString("Empty game name given during host registration, aborting");
        d::Broadcast(Messages::kOnMasterServerEvent, 1);
        return;
    }
    if (manager == nullptr || !manager->GetPeer()->IsActive())
    {
        ErrorString("It's not possible to register a host until it is running.");
        d::Broadcast(Messages::kOnMasterServerEvent, 2);
        return;
    }
    m_GameType = gameType;
    m_GameName = gameName;
    m_Comment = comment;
    manager->GetPeer()->AttachPlugin(m_UpdatePlugin);
    if (!EnsureManagerConnection())
        return;
    BuildRowCells();
    m_LastUpdateTime = now;
    m_UpdatePlugin->SendRowUpdate(m_GameType.c_str(), "", netkit::database::kUpdateExisting, false, 0,
                                 m_RowCells, kCellCount, m_MasterServerAddress, false, m_ProtocolTag);
    NETWORK_LOG_FULL(*manager, 0,
                     "Sent host registration to master server, registering a %sNAT assisted game as\n \"%s\", %d, %d, "
                     "%s, \"%s\"",
                     manager->GetNATEnabled() ? "" : "non-", m_GameName.c_str(),
                     int(m_RowCells[2].value.number), int(m_RowCells[3].value.number),
                     m_RowCells[4].value.number != 0 ? "password protected" : "not password protected",
                     m_Comment.c_str());
    m_Registered = true;
}

void MasterServerInterface::SendHostUpdate()
{
    if (!EnsureManagerConnection() || !BuildRowCells())
        return;
    m_LastUpdateTime = NetworkManager::WallClock();
    SendHostRow();
    if (NetworkManager* manager = GetNetworkManagerPtr())
    {
        if (m_RowId == -1)
            NETWORK_LOG_INFO(*manager, 0, "Sent new host update to master server");
        else
            NETWORK_LOG_INFO(*manager, 0, "Sent host update to master server with identifier %d", int(m_RowId));
    }
    m_Registered = true;
}

void MasterServerInterface::UnregisterHost()
{
    if (NetworkManager* manager = GetNetworkManagerPtr())
    {
        if (manager->GetPeer()->IsConnected(m_MasterServerAddress, false, false))
            m_UpdatePlugin->SendRowRemoval(m_GameType.c_str(), "", uint32_t(m_RowId), m_MasterServerAddress, false);
        if (manager->GetPeerType() == kServer)
            manager->GetPeer()->DetachPlugin(m_UpdatePlugin);
    }
    m_RowId = -1;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_Registered = false;
}

void MasterServerInterface::QueryHostList(const core::string& gameType)
{
    m_LastQueryTime = NetworkManager::WallClock();
    if (m_QueryPending)
        return;
    if (gameType.empty())
    {
        ErrorString("Empty game type given in QueryHostList(), aborting query.");
        return;
    }
    m_GameType = gameType;
    ResolveMasterServer();
    if (m_QueryPeer->IsActive() && m_QueryPeer->IsConnected(m_MasterServerAddress, false, false))
        m_QueryPlugin.SendTableQuery(m_GameType.c_str(), "", nullptr, 0, nullptr, 0, m_MasterServerAddress, false,
                                    m_ProtocolTag);
    else
    {
        ConnectQueryPeer();
        m_QueryPending = true;
    }
}

// ---- the per-frame update and the packets ----

void MasterServerInterface::NetworkUpdate()
{
    if (m_QueryPeer == nullptr)
        return;
    double now = NetworkManager::WallClock();
    if (m_UpdateInterval >= 1 && m_Registered && now - m_LastUpdateTime > double(m_UpdateInterval) &&
        m_GameName.size() >= 2 && !m_RegistrationPending)
        SendHostUpdate();
    if (!m_QueryPeer->IsActive())
        return;
    if (!m_Registered && !m_RegistrationPending && now - m_LastQueryTime > 20.0)
        m_QueryPeer->Shutdown(50);
    while (netkit::Packet* packet = m_QueryPeer->ReceiveIgnoreRPC())
    {
        HandleMasterServerPacket(*packet);
        m_QueryPeer->DeallocatePacket(packet);
    }
}

// A line the master server's data causes: counted per sender as the manager counts any remote
// system's (a server may send the same message at line rate); written plainly without one.
#define MASTER_LOG_FROM_SERVER(manager, from, id, ...)                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        if ((manager) != nullptr)                                                                                      \
            NETWORK_LOG_FROM_PEER(*(manager), (from), (id), 0, __VA_ARGS__);                                           \
        else                                                                                                           \
            ErrorStringMsg(__VA_ARGS__);                                                                               \
    } while (0)

void MasterServerInterface::ReadHostList(const netkit::database::Table& table, const netkit::SystemAddress& from)
{
    NetworkManager* manager = GetNetworkManagerPtr();
    namespace d = masterserver_detail;
    using netkit::database::kBinary;
    using netkit::database::kNumeric;
    using netkit::database::kString;
    for (const netkit::database::Table::Row& row : table.rows)
    {
        const netkit::database::Cell* name = d::KindAt(row, 5, kString);
        const netkit::database::Cell* ip = d::KindAt(row, 9, kBinary);
        const netkit::database::Cell* guid = d::KindAt(row, 12, kString);
        int32_t port = d::NumberAt(row, 10);
        if (name == nullptr || ip == nullptr || ip->bytes.empty() || port == 0 || guid == nullptr)
        {
            MASTER_LOG_FROM_SERVER(manager, from, netkit::kIdDatabaseQueryReply,
                                   "Received malformed data in the host list from the master server\n");
            continue;
        }
        HostData host;
        host.nat = d::NumberAt(row, 4);
        host.gameType = m_GameType;
        host.gameName = name->bytes.c_str();
        host.connectedPlayers = d::NumberAt(row, 6);
        host.playerLimit = d::NumberAt(row, 7);
        host.passwordProtected = d::NumberAt(row, 8) != 0;
        host.port = port;
        if (const netkit::database::Cell* comment = d::KindAt(row, 11, kString))
            host.comment = comment->bytes.c_str();
        host.guid = guid->bytes.c_str();
        size_t size = ip->bytes.size();
        if (size % 16 != 0)
            MASTER_LOG_FROM_SERVER(manager, from, netkit::kIdDatabaseQueryReply,
                                   "Malformed data inside IP information packet. Size was %f", double(size));
        else
        {
            // Each slot is at most 16 characters: a slot without a terminating zero ends there.
            for (size_t slot = 0; slot < size / 16; ++slot)
            {
                const char* text = ip->bytes.data() + slot * 16;
                size_t length = strnlen(text, 16);
                if (length == 0)
                    break;
                host.addresses.push_back(core::string(text, length, kMemString));
            }
        }
        m_HostList.push_back(std::move(host));
    }
}

void MasterServerInterface::HandleMasterServerPacket(netkit::Packet& packet)
{
    namespace d = masterserver_detail;
    if (packet.length == 0 || packet.data == nullptr)
        return;
    NetworkManager* manager = GetNetworkManagerPtr();
    int id = packet.data[0];
    d::AddressText sender(packet.systemAddress);
    netkit::BitStream in(packet.data, packet.length, false);
    in.IgnoreBits(8);
    switch (id)
    {
    case netkit::kIdConnectionAccepted:
        if (manager != nullptr)
            NETWORK_LOG_INFO(*manager, 0, "Connected to master server at %s", sender.text);
        if (m_RegistrationPending)
        {
            m_RegistrationPending = false;
            core::string type = m_GameType, name = m_GameName, comment = m_Comment;
            RegisterHost(type, name, comment);
        }
        if (m_QueryPending)
        {
            m_QueryPending = false;
            core::string type = m_GameType;
            QueryHostList(type);
        }
        return;
    case netkit::kIdConnectionAttemptFailed:
        ErrorStringMsg("Failed to connect to master server at %s", sender.text);
        d::Broadcast(Messages::kOnFailedToConnectToMasterServer, 15);
        m_RegistrationPending = false;
        m_Registered = false;
        return;
    case netkit::kIdAlreadyConnected:
        if (manager != nullptr)
            NETWORK_LOG_ERROR(*manager, 0,
                              "Already connected to the master server, the server probably hasn't cleaned up because "
                              "of an abrupt disconnection.");
        d::Broadcast(Messages::kOnFailedToConnectToMasterServer, 16);
        m_QueryPending = false;
        return;
    case netkit::kIdDisconnectionNotification:
        if (manager != nullptr)
            NETWORK_LOG_INFO(*manager, 0, "Disconnected from master server");
        d::Broadcast(Messages::kOnDisconnectedFromMasterServer, 19);
        m_QueryPending = false;
        return;
    case netkit::kIdConnectionLost:
        if (manager != nullptr && manager->GetPeerType() == kServer)
        {
            NETWORK_LOG_INFO(*manager, 0, "Lost connection to master server, reconnecting and resending host info");
            m_RegistrationPending = false;
            m_Registered = false;
            SendHostUpdate();
        }
        else
        {
            ErrorString("Connection with master server lost");
            d::Broadcast(Messages::kOnDisconnectedFromMasterServer, 20);
            m_QueryPending = false;
        }
        return;
    case netkit::kIdConnectionBanned:
        ErrorString("Temporarily banned from the master server");
        d::Broadcast(Messages::kOnFailedToConnectToMasterServer, 22);
        return;
    case netkit::kIdDatabaseQueryReply:
    {
        if (manager != nullptr)
            NETWORK_LOG_INFO(*manager, 0, "Incoming host list query response from master server.");
        netkit::database::Table table;
        bool read = table.Deserialize(in);
        m_HostList.clear();
        if (read)
            ReadHostList(table, packet.systemAddress);
        d::Broadcast(Messages::kOnMasterServerEvent, 4);
        return;
    }
    case netkit::kIdDatabaseUnknownTable:
        MASTER_LOG_FROM_SERVER(manager, packet.systemAddress, id, "Unkown game type");
        return;
    case netkit::kIdDatabaseIncorrectPassword:
        MASTER_LOG_FROM_SERVER(manager, packet.systemAddress, id, "Incorrect master server password");
        return;
    case kMasterServerRowId:
    {
        uint32_t rowId = 0;
        if (!in.Read(rowId))
        {
            MASTER_LOG_FROM_SERVER(manager, packet.systemAddress, id,
                                   "Received a truncated identifier from the master server");
            return;
        }
        if (manager != nullptr)
            NETWORK_LOG_INFO(*manager, 0, "Received identifier %u from master server", unsigned(rowId));
        d::Broadcast(Messages::kOnMasterServerEvent, 3);
        m_RowId = int32_t(rowId);
        return;
    }
    case kMasterServerRedirect:
    {
        netkit::SystemAddress master, facilitator;
        if (!d::ReadAddress(in, master) || !d::ReadAddress(in, facilitator))
        {
            MASTER_LOG_FROM_SERVER(manager, packet.systemAddress, id,
                                   "Received a truncated redirect from the master server");
            return;
        }
        netkit::SystemAddress previous = m_MasterServerAddress;
        if (manager != nullptr)
        {
            manager->ChangeFacilitator(facilitator);
            manager->SetOldMasterServerAddress(previous);
        }
        m_MasterServerAddress = master;
        m_RegistrationPending = false;
        m_Registered = false;
        d::AddressText masterText(master), facilitatorText(facilitator);
        if (manager != nullptr && manager->GetPeerType() == kServer)
        {
            manager->GetPeer()->CloseConnection(previous, true, 0, netkit::LOW_PRIORITY);
            NETWORK_LOG_INFO(*manager, 0, "Redirecting master server host updates to %s", masterText.text);
            NETWORK_LOG_INFO(*manager, 0, "Changing facilitator location to %s", facilitatorText.text);
            SendHostUpdate();
        }
        else
        {
            if (manager != nullptr)
            {
                NETWORK_LOG_INFO(*manager, 0, "Redirecting master server host list queries to %s", masterText.text);
                NETWORK_LOG_INFO(*manager, 0, "Changing facilitator location to %s", facilitatorText.text);
            }
            ShutdownQueryPeer(200);
            core::string type = m_GameType;
            QueryHostList(type);
        }
        return;
    }
    case kMasterServerText:
    {
        int32_t length = 0;
        // A length beyond the packet reads nothing.
        if (!in.Read(length) || length < 1 || uint32_t(length) > in.GetNumberOfUnreadBits() / 8u)
            return;
        std::string text(size_t(length), '\0');
        if (in.Read(&text[0], uint32_t(length)))
            MASTER_LOG_FROM_SERVER(manager, packet.systemAddress, id, "Message from master server: %s", text.c_str());
        return;
    }
    default:
        MASTER_LOG_FROM_SERVER(manager, packet.systemAddress, id, "Unknown message from master server (%s) %d",
                               sender.text, id);
        return;
    }
}

void MasterServerInterface::OnApplicationQuit()
{
    m_QueryPeer->Shutdown(100);
    m_HostList.clear();
    m_MasterServerAddress.binaryAddress = 0;
    m_MasterServerAddress.port = 23466;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_RegistrationPending = false;
    m_QueryPending = false;
    m_RowId = -1;
    m_Registered = false;
    m_UpdateInterval = 10;
    m_Dedicated = false;
}
