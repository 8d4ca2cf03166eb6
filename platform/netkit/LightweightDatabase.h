#pragma once
// The kit's lightweight database: tables of typed cells kept by a database server, and the
// client plug-in that asks it to update a row, remove a row or send a table. The wire forms are
// this kit's own (no other program speaks them):
//   row update  [76][tag 3][table][password][uint8 mode][bit has row id][uint32 row id when set]
//               [uint8 n][n x (name, uint8 column type, cell)]
//   row removal [77][table][password][uint32 row id]
//   table query [75][tag 3][table][password][uint8 n][n x column name][uint8 m][m x uint32 row id]
//   replies     [78][table form] the table; [79] unknown table; [80] wrong password
// A text is a uint8 length and its bytes; a cell is a uint8 kind (0 empty, else column type + 1)
// and its value (numeric: a double; string and binary: a uint32 length and the bytes).
// The table form: uint16 column count, each (name, uint8 type); uint32 row count, each
// (uint32 row id, uint16 cell count, cells). A row may carry fewer cells than there are columns.
#include <cstdint>
#include <string>
#include <vector>
#include "platform/netkit/NetKitTypes.h"
#include "platform/netkit/Peer.h"

namespace netkit
{
class BitStream;

enum DatabaseMessageId : uint8_t
{
    kIdDatabaseQueryRequest = 75,
    kIdDatabaseUpdateRow = 76,
    kIdDatabaseRemoveRow = 77,
    kIdDatabaseQueryReply = 78,
    kIdDatabaseUnknownTable = 79,
    kIdDatabaseIncorrectPassword = 80
};

namespace database
{
enum ColumnType : uint8_t
{
    kNumeric = 0,
    kString = 1,
    kBinary = 2
};
// How a row update treats the row: 0 update the row or add it, 1 update the row named by its id
// (the sender's row when no id is given), adding it when there is none, 2 always add a new row.
enum UpdateMode : uint8_t
{
    kUpdateOrAdd = 0,
    kUpdateExisting = 1,
    kAddNew = 2
};
constexpr uint32_t kProtocolTagLength = 3;
constexpr uint32_t kMaxColumnName = 64;

struct Cell
{
    bool blank = true;
    ColumnType type = kNumeric;
    double number = 0.0;
    std::string bytes; // string and binary values
    void Clear() { *this = Cell(); }
    void Set(double value);
    void Set(const char* text);
    void Set(const void* data, uint32_t length);
    bool operator==(const Cell& o) const;
    bool operator!=(const Cell& o) const { return !(*this == o); }
};

struct CellUpdate
{
    Cell value;
    ColumnType type = kNumeric;
    char name[kMaxColumnName + 1] = {};
};

struct Table
{
    struct Column
    {
        std::string name;
        ColumnType type = kNumeric;
    };
    struct Row
    {
        uint32_t rowId = 0;
        std::vector<Cell> cells;
    };
    std::vector<Column> columns;
    std::vector<Row> rows;

    void Serialize(BitStream& out) const;
    // False on a malformed form (counts or lengths beyond the data, unknown cell kinds); the
    // table is then left partly filled. A cell's kind is not checked against its column's.
    bool Deserialize(BitStream& in);
};

// A request as the database server reads it (after its id byte).
struct Request
{
    uint8_t id = 0;
    uint8_t tag[kProtocolTagLength] = {};
    std::string table;
    std::string password;
    uint8_t mode = 0;
    bool hasRowId = false;
    uint32_t rowId = 0;
    std::vector<CellUpdate> cells;
    std::vector<std::string> columnSubset;
    std::vector<uint32_t> rowIds;
};
// Parses a whole request packet (75, 76 or 77); false when malformed or another id.
bool ParseRequest(const uint8_t* data, uint32_t length, Request& request);

void WriteCell(BitStream& out, const Cell& cell);
bool ReadCell(BitStream& in, Cell& cell);
void WriteText(BitStream& out, const char* text, uint32_t length);
bool ReadText(BitStream& in, std::string& text);
} // namespace database

// The client plug-in: sends the requests through the peer it is attached to (high priority,
// reliable ordered, channel 0). Each call is false when not attached or the send is refused.
class LightweightDatabaseClient : public PluginInterface
{
public:
    void OnAttach(Peer& peer) override { m_Peer = &peer; }
    void OnDetach(Peer& peer) override
    {
        if (m_Peer == &peer)
            m_Peer = nullptr;
    }
    Peer* GetPeer() const { return m_Peer; }

    bool SendRowUpdate(const char* tableName, const char* password, database::UpdateMode updateMode, bool hasRowId,
                   uint32_t rowId, const database::CellUpdate* cellUpdates, uint8_t numCellUpdates,
                   const SystemAddress& systemAddress, bool broadcast, const uint8_t* protocolTag);
    bool SendRowRemoval(const char* tableName, const char* password, uint32_t rowId, const SystemAddress& systemAddress,
                   bool broadcast);
    bool SendTableQuery(const char* tableName, const char* password, const char** columnSubset, uint8_t numColumnSubset,
                    const uint32_t* rowIds, uint8_t numRowIDs, const SystemAddress& systemAddress, bool broadcast,
                    const uint8_t* protocolTag);

private:
    bool SendStream(const BitStream& out, const SystemAddress& target, bool broadcast);
    Peer* m_Peer = nullptr;
};
} // namespace netkit
