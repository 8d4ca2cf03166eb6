#include "platform/netkit/LightweightDatabase.h"

#include <cstring>
#include "platform/netkit/BitStream.h"

namespace netkit
{
namespace database
{
void Cell::Set(double value)
{
    Clear();
    blank = false;
    type = kNumeric;
    number = value;
}

void Cell::Set(const char* text)
{
    Clear();
    blank = false;
    type = kString;
    bytes = text != nullptr ? text : "";
}

void Cell::Set(const void* data, uint32_t length)
{
    Clear();
    blank = false;
    type = kBinary;
    if (data != nullptr && length != 0)
        bytes.assign(static_cast<const char*>(data), length);
}

bool Cell::operator==(const Cell& o) const
{
    if (blank || o.blank)
        return blank == o.blank;
    if (type != o.type)
        return false;
    return type == kNumeric ? number == o.number : bytes == o.bytes;
}

void WriteText(BitStream& out, const char* text, uint32_t length)
{
    if (length > 255)
        length = 255;
    out.Write(uint8_t(length));
    if (length != 0)
        out.Write(text, length);
}

bool ReadText(BitStream& in, std::string& text)
{
    uint8_t length = 0;
    if (!in.Read(length) || in.GetNumberOfUnreadBits() < uint32_t(length) * 8u)
        return false;
    text.resize(length);
    return length == 0 || in.Read(&text[0], length);
}

void WriteCell(BitStream& out, const Cell& cell)
{
    if (cell.blank)
    {
        out.Write(uint8_t(0));
        return;
    }
    out.Write(uint8_t(cell.type + 1));
    if (cell.type == kNumeric)
        out.Write(cell.number);
    else
    {
        out.Write(uint32_t(cell.bytes.size()));
        if (!cell.bytes.empty())
            out.Write(cell.bytes.data(), uint32_t(cell.bytes.size()));
    }
}

bool ReadCell(BitStream& in, Cell& cell)
{
    uint8_t kind = 0;
    if (!in.Read(kind) || kind > 3)
        return false;
    cell.Clear();
    if (kind == 0)
        return true;
    cell.blank = false;
    cell.type = ColumnType(kind - 1);
    if (cell.type == kNumeric)
        return in.Read(cell.number);
    uint32_t length = 0;
    // The length is checked against what remains before anything is allocated.
    if (!in.Read(length) || in.GetNumberOfUnreadBits() / 8u < length)
        return false;
    cell.bytes.resize(length);
    return length == 0 || in.Read(&cell.bytes[0], length);
}

void Table::Serialize(BitStream& out) const
{
    out.Write(uint16_t(columns.size()));
    for (const Column& column : columns)
    {
        WriteText(out, column.name.data(), uint32_t(column.name.size()));
        out.Write(uint8_t(column.type));
    }
    out.Write(uint32_t(rows.size()));
    for (const Row& row : rows)
    {
        out.Write(row.rowId);
        out.Write(uint16_t(row.cells.size()));
        for (const Cell& cell : row.cells)
            WriteCell(out, cell);
    }
}

bool Table::Deserialize(BitStream& in)
{
    columns.clear();
    rows.clear();
    uint16_t columnCount = 0;
    // A column takes at least 16 bits, a row 48, a cell 8: counts beyond that are malformed.
    if (!in.Read(columnCount) || in.GetNumberOfUnreadBits() / 16u < columnCount)
        return false;
    columns.resize(columnCount);
    for (Column& column : columns)
    {
        uint8_t type = 0;
        if (!ReadText(in, column.name) || !in.Read(type) || type > kBinary)
            return false;
        column.type = ColumnType(type);
    }
    uint32_t rowCount = 0;
    if (!in.Read(rowCount) || in.GetNumberOfUnreadBits() / 48u < rowCount)
        return false;
    rows.reserve(rowCount);
    for (uint32_t r = 0; r < rowCount; ++r)
    {
        Row row;
        uint16_t cellCount = 0;
        if (!in.Read(row.rowId) || !in.Read(cellCount) || in.GetNumberOfUnreadBits() / 8u < cellCount)
            return false;
        row.cells.resize(cellCount);
        for (Cell& cell : row.cells)
            if (!ReadCell(in, cell))
                return false;
        rows.push_back(std::move(row));
    }
    return true;
}

bool ParseRequest(const uint8_t* data, uint32_t length, Request& request)
{
    if (data == nullptr || length == 0)
        return false;
    BitStream in(data, length, false);
    request = Request();
    if (!in.Read(request.id))
        return false;
    if (request.id != kIdDatabaseRemoveRow)
    {
        if (request.id != kIdDatabaseUpdateRow && request.id != kIdDatabaseQueryRequest)
            return false;
        if (!in.Read(reinterpret_cast<char*>(request.tag), kProtocolTagLength))
            return false;
    }
    if (!ReadText(in, request.table) || !ReadText(in, request.password))
        return false;
    if (request.id == kIdDatabaseRemoveRow)
    {
        request.hasRowId = true;
        return in.Read(request.rowId);
    }
    if (request.id == kIdDatabaseUpdateRow)
    {
        uint8_t count = 0;
        if (!in.Read(request.mode) || !in.Read(request.hasRowId))
            return false;
        if (request.hasRowId && !in.Read(request.rowId))
            return false;
        if (!in.Read(count))
            return false;
        request.cells.resize(count);
        for (CellUpdate& update : request.cells)
        {
            std::string name;
            uint8_t type = 0;
            if (!ReadText(in, name) || name.size() > kMaxColumnName || !in.Read(type) || type > kBinary ||
                !ReadCell(in, update.value))
                return false;
            std::memcpy(update.name, name.data(), name.size());
            update.name[name.size()] = 0;
            update.type = ColumnType(type);
        }
        return true;
    }
    uint8_t columns = 0, ids = 0;
    if (!in.Read(columns))
        return false;
    request.columnSubset.resize(columns);
    for (std::string& name : request.columnSubset)
        if (!ReadText(in, name))
            return false;
    if (!in.Read(ids))
        return false;
    request.rowIds.resize(ids);
    for (uint32_t& id : request.rowIds)
        if (!in.Read(id))
            return false;
    return true;
}
} // namespace database

bool LightweightDatabaseClient::SendStream(const BitStream& out, const SystemAddress& target, bool broadcast)
{
    return m_Peer != nullptr && m_Peer->Send(&out, HIGH_PRIORITY, RELIABLE_ORDERED, 0, target, broadcast);
}

namespace lightweightdatabase_detail
{
void WriteHeader(BitStream& out, uint8_t id, const uint8_t* tag, const char* table, const char* password)
{
    out.Write(id);
    if (id != kIdDatabaseRemoveRow)
    {
        static const uint8_t kNoTag[database::kProtocolTagLength] = {};
        out.Write(reinterpret_cast<const char*>(tag != nullptr ? tag : kNoTag), database::kProtocolTagLength);
    }
    const char* t = table != nullptr ? table : "";
    const char* p = password != nullptr ? password : "";
    database::WriteText(out, t, uint32_t(std::strlen(t)));
    database::WriteText(out, p, uint32_t(std::strlen(p)));
}
} // namespace lightweightdatabase_detail

bool LightweightDatabaseClient::SendRowUpdate(const char* tableName, const char* password,
                                          database::UpdateMode updateMode, bool hasRowId, uint32_t rowId,
                                          const database::CellUpdate* cellUpdates, uint8_t numCellUpdates,
                                          const SystemAddress& systemAddress, bool broadcast,
                                          const uint8_t* protocolTag)
{
    BitStream out;
    lightweightdatabase_detail::WriteHeader(out, kIdDatabaseUpdateRow, protocolTag, tableName, password);
    out.Write(uint8_t(updateMode));
    out.Write(hasRowId);
    if (hasRowId)
        out.Write(rowId);
    out.Write(numCellUpdates);
    for (uint8_t i = 0; i < numCellUpdates; ++i)
    {
        const database::CellUpdate& update = cellUpdates[i];
        database::WriteText(out, update.name, uint32_t(strnlen(update.name, database::kMaxColumnName)));
        out.Write(uint8_t(update.type));
        database::WriteCell(out, update.value);
    }
    return SendStream(out, systemAddress, broadcast);
}

bool LightweightDatabaseClient::SendRowRemoval(const char* tableName, const char* password, uint32_t rowId,
                                          const SystemAddress& systemAddress, bool broadcast)
{
    BitStream out;
    lightweightdatabase_detail::WriteHeader(out, kIdDatabaseRemoveRow, nullptr, tableName, password);
    out.Write(rowId);
    return SendStream(out, systemAddress, broadcast);
}

bool LightweightDatabaseClient::SendTableQuery(const char* tableName, const char* password, const char** columnSubset,
                                           uint8_t numColumnSubset, const uint32_t* rowIds, uint8_t numRowIDs,
                                           const SystemAddress& systemAddress, bool broadcast,
                                           const uint8_t* protocolTag)
{
    BitStream out;
    lightweightdatabase_detail::WriteHeader(out, kIdDatabaseQueryRequest, protocolTag, tableName, password);
    uint8_t columns = columnSubset != nullptr ? numColumnSubset : 0;
    out.Write(columns);
    for (uint8_t i = 0; i < columns; ++i)
        database::WriteText(out, columnSubset[i], uint32_t(std::strlen(columnSubset[i])));
    uint8_t ids = rowIds != nullptr ? numRowIDs : 0;
    out.Write(ids);
    for (uint8_t i = 0; i < ids; ++i)
        out.Write(rowIds[i]);
    return SendStream(out, systemAddress, broadcast);
}
} // namespace netkit
