#include "engine/json/JSONReadTransfer.h"
#include "engine/json/JSONValueMembers.h"
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "engine/core/geometry/AABB.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Gradient.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Object.h"
#include "engine/object/PersistentManagerHooks.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

Quaternionf JSONNewElement<Quaternionf>::Make()
{
    return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f);
}

namespace jsonread_detail
{
const char* const kGradientKeyNames[8] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
const char* const kGradientColorTimeNames[8] = {"ctime0", "ctime1", "ctime2", "ctime3",
                                                "ctime4", "ctime5", "ctime6", "ctime7"};
const char* const kGradientAlphaTimeNames[8] = {"atime0", "atime1", "atime2", "atime3",
                                                "atime4", "atime5", "atime6", "atime7"};
const int kMaxFormerNames = 16;

// The double rule: truncation toward zero into 32 unsigned bits; negative and NaN give 0,
// 4294967295 and above give 4294967295.
uint32_t DoubleToUInt32Saturated(double d)
{
    if (!(d > 0.0))
        return 0;
    if (d >= 4294967295.0)
        return 4294967295u;
    return uint32_t(d);
}

// The C library's decimal conversion (leading white space, optional sign, digits up to the
// first other character, 0 without digits), saturating at the 64-bit limits.
int64_t DecimalText(const char* text)
{
    errno = 0;
    long long v = strtoll(text, nullptr, 10);
    return int64_t(v);
}

// Optional sign, digits, optionally a point and digits; no exponent, no leading white space.
// Accumulated in double precision, then rounded to the nearest float.
float DecimalTextToFloat(const char* text, size_t length)
{
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    double value = 0.0;
    while (i < length && text[i] >= '0' && text[i] <= '9')
        value = value * 10.0 + double(text[i++] - '0');
    if (i < length && text[i] == '.')
    {
        ++i;
        double scale = 1.0;
        while (i < length && text[i] >= '0' && text[i] <= '9')
        {
            scale *= 0.1;
            value += double(text[i++] - '0') * scale;
        }
    }
    return float(negative ? -value : value);
}

uint32_t ToUnsigned32(const JSONValue& v)
{
    if (v.IsUint())
        return v.GetUint();
    if (v.IsNumber())
        return DoubleToUInt32Saturated(v.GetDouble());
    if (v.IsString())
        return uint32_t(uint64_t(DecimalText(v.GetString())));
    return 0;
}

int32_t ToSigned32(const JSONValue& v)
{
    if (v.IsInt())
        return v.GetInt();
    if (v.IsNumber())
        return int32_t(DoubleToUInt32Saturated(v.GetDouble()));
    if (v.IsString())
        return int32_t(uint32_t(uint64_t(DecimalText(v.GetString()))));
    return 0;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 16 hexadecimal digits, the first pair giving the byte at the lowest address. Anything else
// (not a string, shorter than 16 characters, a character that is not a digit) gives 0.
uint64_t Hex64(const JSONValue& v)
{
    if (!v.IsString() || v.GetStringLength() < 16)
        return 0;
    const char* text = v.GetString();
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
    {
        int high = HexDigit(text[2 * i]);
        int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return 0;
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    uint64_t value;
    memcpy(&value, bytes, sizeof(value));
    return value;
}

bool SameName(const JSONValue& name, const char* text, size_t length)
{
    return name.GetStringLength() == length && memcmp(name.GetString(), text, length) == 0;
}

const JSONValue* FindByName(const JSONValue& object, const char* name)
{
    const size_t length = strlen(name);
    for (JSONValue::ConstMemberIterator it = object.MemberBegin(); it != object.MemberEnd(); ++it)
        if (SameName(it->name, name, length))
            return &it->value;
    return nullptr;
}
} // namespace jsonread_detail

JSONReadTransfer::JSONReadTransfer(const char* text, uint32_t options, MemLabelId label, bool inSitu)
    : TransferBase(options), m_ExpectedVersion(0), m_Label(label), m_CurrentTypeName(nullptr),
      m_DidReadLastProperty(false), m_CurrentNode(nullptr), m_Levels(kMemTempAlloc), m_ParentNodes(kMemTempAlloc),
      m_Renames(nullptr), m_ElementCursors(kMemTempAlloc)
{
    m_Levels.reserve(64);
    m_Levels.push_back(Level{-1, 0});
    m_ParentNodes.reserve(64);
    m_ElementCursors.push_back(0);
    if (text != nullptr)
    {
        if (inSitu)
            m_Document.ParseInSitu(const_cast<char*>(text));
        else
            m_Document.ParseCopy(text);
    }
    m_CurrentNode = &m_Document;
}

JSONReadTransfer::~JSONReadTransfer()
{
}

const JSONValue* JSONReadTransfer::FindChild(const JSONValue* node, const char* name, bool useRenames)
{
    if (node == nullptr)
        return nullptr;
    if (node->IsArray())
    {
        // Unnamed reads take the elements in turn; past the end there is nothing.
        uint32_t& cursor = m_ElementCursors.back();
        if (cursor >= node->Size())
            return nullptr;
        return &(*node)[cursor++];
    }
    if (!node->IsObject() || name == nullptr)
        return nullptr;
    if (const JSONValue* found = jsonread_detail::FindByName(*node, name))
        return found;
    if (!useRenames || m_CurrentTypeName == nullptr)
        return nullptr;
    const FieldRenameTable* tables[2] = {m_Renames, &GetFieldRenames()};
    for (const FieldRenameTable* table : tables)
    {
        if (table == nullptr)
            continue;
        const char* formerNames[jsonread_detail::kMaxFormerNames];
        int count = table->Find(m_CurrentTypeName, name, formerNames, jsonread_detail::kMaxFormerNames);
        for (int i = 0; i < count; ++i)
            if (const JSONValue* found = jsonread_detail::FindByName(*node, formerNames[i]))
                return found;
    }
    return nullptr;
}

bool JSONReadTransfer::BeginField(const char* name, const char* typeName, uint32_t metaFlags, FieldScope& scope)
{
    m_DidReadLastProperty = false;
    if ((metaFlags & kJSONMetaSkippable) != 0 && (m_Flags & kJSONOptionSkipFlagged) != 0)
        return false;
    if (name != nullptr && (m_CurrentNode == nullptr || !m_CurrentNode->IsObject()))
        return false;
    const JSONValue* child = FindChild(m_CurrentNode, name, true);
    if (child == nullptr)
        return false;
    scope.node = m_CurrentNode;
    scope.typeName = m_CurrentTypeName;
    m_CurrentNode = child;
    m_CurrentTypeName = typeName;
    m_Levels.push_back(Level{-1, metaFlags | m_Levels.back().flags});
    return true;
}

void JSONReadTransfer::EndField(const FieldScope& scope)
{
    m_DidReadLastProperty = true;
    m_Levels.pop_back();
    m_CurrentNode = scope.node;
    m_CurrentTypeName = scope.typeName;
}

void JSONReadTransfer::ReportUnexpectedNode()
{
    WriteLogEntry("Unexpected node type.", 0, __FILE__, __LINE__, kLogModeError, 0);
}

int JSONReadTransfer::GetVersion()
{
    Level& level = m_Levels.back();
    if (level.version != -1)
        return level.version;
    int version = 1;
    const JSONValue* found = nullptr;
    if (m_CurrentNode != nullptr && m_CurrentNode->IsObject())
        found = jsonread_detail::FindByName(*m_CurrentNode, "serializedVersion");
    for (size_t i = m_ParentNodes.size(); found == nullptr && i > 0; --i)
        if (m_ParentNodes[i - 1] != nullptr && m_ParentNodes[i - 1]->IsObject())
            found = jsonread_detail::FindByName(*m_ParentNodes[i - 1], "serializedVersion");
    if (found != nullptr)
        version = jsonread_detail::ToSigned32(*found);
    // -1 marks "not looked up", so a stored -1 is looked up again: harmless, same answer.
    level.version = version;
    return version;
}

const JSONValue* JSONReadTransfer::FindMember(const char* name)
{
    return FindChild(m_CurrentNode, name, false);
}

void JSONReadTransfer::AddMetaFlag(uint32_t flag)
{
    if (m_Levels.size() > 1)
        m_Levels.back().flags |= flag;
}

// ---------------------------------------------------------------------------------------------
// Scalars

void JSONReadTransfer::ReadValue(bool& data)
{
    const JSONValue& v = *m_CurrentNode;
    if (v.IsBool())
        data = v.GetBool();
    else if (v.IsString())
        data = v.GetStringLength() == 4 && strncasecmp(v.GetString(), "true", 4) == 0;
    else if (v.IsNumber())
        data = v.GetDouble() != 0.0;
    else
        data = false;
}
void JSONReadTransfer::ReadValue(int8_t& data)
{
    data = int8_t(jsonread_detail::ToSigned32(*m_CurrentNode));
}
void JSONReadTransfer::ReadValue(uint8_t& data)
{
    const JSONValue& v = *m_CurrentNode;
    if (v.IsBool() && (m_Levels.back().flags & kJSONMetaBoolean) != 0)
        data = v.GetBool() ? 1 : 0;
    else
        data = uint8_t(jsonread_detail::ToUnsigned32(v));
}
void JSONReadTransfer::ReadValue(int16_t& data)
{
    data = int16_t(jsonread_detail::ToSigned32(*m_CurrentNode));
}
void JSONReadTransfer::ReadValue(uint16_t& data)
{
    data = uint16_t(jsonread_detail::ToUnsigned32(*m_CurrentNode));
}
void JSONReadTransfer::ReadValue(int32_t& data)
{
    data = jsonread_detail::ToSigned32(*m_CurrentNode);
}
void JSONReadTransfer::ReadValue(uint32_t& data)
{
    data = jsonread_detail::ToUnsigned32(*m_CurrentNode);
}
void JSONReadTransfer::ReadValue(int64_t& data)
{
    const JSONValue& v = *m_CurrentNode;
    if ((m_Levels.back().flags & kJSONMetaHexInt64) != 0)
        data = int64_t(jsonread_detail::Hex64(v));
    else if (v.IsInt64())
        data = v.GetInt64();
    else if (v.IsUint64())
        data = int64_t(v.GetUint64());
    else
        data = 0;
}
void JSONReadTransfer::ReadValue(uint64_t& data)
{
    const JSONValue& v = *m_CurrentNode;
    if ((m_Levels.back().flags & kJSONMetaHexInt64) != 0)
        data = jsonread_detail::Hex64(v);
    else if (v.IsUint64())
        data = v.GetUint64();
    else if (v.IsInt64())
        data = uint64_t(v.GetInt64());
    else
        data = 0;
}
void JSONReadTransfer::ReadValue(float& data)
{
    const JSONValue& v = *m_CurrentNode;
    if (v.IsNumber())
        data = float(v.GetDouble());
    else if (v.IsString())
        data = jsonread_detail::DecimalTextToFloat(v.GetString(), v.GetStringLength());
    else
        data = 0.0f;
}
void JSONReadTransfer::ReadValue(double& data)
{
    const JSONValue& v = *m_CurrentNode;
    if (v.IsNumber())
        data = v.GetDouble();
    else if (v.IsString())
        data = double(jsonread_detail::DecimalTextToFloat(v.GetString(), v.GetStringLength()));
    else
        data = 0.0;
}
void JSONReadTransfer::ReadValue(core::string& data)
{
    const JSONValue& v = *m_CurrentNode;
    // "%f" of the largest double is 317 characters; the buffer holds it with room to spare.
    char text[512];
    if (v.IsString())
    {
        data.assign(v.GetString(), strnlen(v.GetString(), v.GetStringLength()));
        return;
    }
    if (v.IsBool())
        snprintf(text, sizeof(text), "%s", v.GetBool() ? "true" : "false");
    else if (v.IsInt())
        snprintf(text, sizeof(text), "%i", v.GetInt());
    else if (v.IsUint())
        snprintf(text, sizeof(text), "%u", v.GetUint());
    else if (v.IsInt64())
        snprintf(text, sizeof(text), "%lli", static_cast<long long>(v.GetInt64()));
    else if (v.IsUint64())
        snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(v.GetUint64()));
    else if (v.IsNumber())
        snprintf(text, sizeof(text), "%f", v.GetDouble());
    else
        text[0] = 0;
    data.assign(text, strlen(text));
}

// ---------------------------------------------------------------------------------------------
// Value types: members by name from the current node, each through the common protocol.

void JSONReadTransfer::ReadValue(Vector2f& data)
{
    JSONTransferXY(*this, data);
}
void JSONReadTransfer::ReadValue(Vector3f& data)
{
    JSONTransferXYZ(*this, data);
}
void JSONReadTransfer::ReadValue(Vector4f& data)
{
    JSONTransferXYZW(*this, data);
}
void JSONReadTransfer::ReadValue(Quaternionf& data)
{
    JSONTransferXYZW(*this, data);
}
void JSONReadTransfer::ReadValue(ColorRGBAf& data)
{
    Transfer(data.r, "r");
    Transfer(data.g, "g");
    Transfer(data.b, "b");
    Transfer(data.a, "a");
}
void JSONReadTransfer::ReadValue(ColorRGBA32& data)
{
    JSONTransferRGBA(*this, data);
}
void JSONReadTransfer::ReadValue(Rectf& data)
{
    JSONTransferRect(*this, data);
}
void JSONReadTransfer::ReadValue(AABB& data)
{
    JSONTransferBounds(*this, data);
}
void JSONReadTransfer::ReadValue(Matrix4x4f& data)
{
    JSONTransferMatrix(*this, data);
}
void JSONReadTransfer::ReadValue(BitField& data)
{
    SetVersion(2);
    Transfer(data.m_Bits, "m_Bits");
    // Masks stored before layers 16 to 31 existed set layer 5 for "everything".
    if (GetVersion() == 1 && (data.m_Bits & 0x20u) != 0)
        data.m_Bits |= 0xFFFF0000u;
}
void JSONReadTransfer::ReadValue(PropertyName& data)
{
    Transfer(data.id, "id");
}
void JSONReadTransfer::ReadValue(Keyframe& data)
{
    JSONTransferKeyframe(*this, data);
}
void JSONReadTransfer::ReadValue(AnimationCurve& data)
{
    SetVersion(2);
    TransferSTLStyleArray(data.m_Curve, "m_Curve", kHideInEditorMask);
    Transfer(data.m_PreInfinity, "m_PreInfinity", kHideInEditorMask);
    Transfer(data.m_PostInfinity, "m_PostInfinity", kHideInEditorMask);
    Transfer(data.m_RotationOrder, "m_RotationOrder", kHideInEditorMask);
    data.RepairStoredKeys();
}
void JSONReadTransfer::ReadValue(Gradient& data)
{
    SetVersion(2);
    if (GetVersion() > 1)
    {
        for (int i = 0; i < Gradient::kMaxKeys; ++i)
            Transfer(data.m_Key[i], jsonread_detail::kGradientKeyNames[i], kHideInEditorMask);
    }
    else
    {
        // Byte colours. Each key starts from its own colour, so a channel or key that is
        // absent keeps its value instead of taking whatever an earlier key left behind.
        for (int i = 0; i < Gradient::kMaxKeys; ++i)
        {
            FieldScope scope;
            if (!BeginField(jsonread_detail::kGradientKeyNames[i], JSONTypeName<ColorRGBA32>::Get(),
                            kHideInEditorMask, scope))
                continue;
            ColorRGBAf& key = data.m_Key[i];
            static const char* const kChannels[4] = {"r", "g", "b", "a"};
            for (int c = 0; c < 4; ++c)
            {
                uint8_t byte = NormalizedToByte(key[c]);
                Transfer(byte, kChannels[c]);
                if (m_DidReadLastProperty)
                    key[c] = float(byte) / 255.0f;
            }
            EndField(scope);
        }
    }
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
        Transfer(data.m_ColorTime[i], jsonread_detail::kGradientColorTimeNames[i], kHideInEditorMask);
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
        Transfer(data.m_AlphaTime[i], jsonread_detail::kGradientAlphaTimeNames[i], kHideInEditorMask);
    Transfer(data.m_Mode, "m_Mode", kHideInEditorMask);
    Transfer(data.m_NumColorKeys, "m_NumColorKeys", kHideInEditorMask);
    Transfer(data.m_NumAlphaKeys, "m_NumAlphaKeys", kHideInEditorMask);
    if (data.m_NumColorKeys < 2)
    {
        data.m_NumColorKeys = 2;
        data.m_Key[1].r = data.m_Key[0].r;
        data.m_Key[1].g = data.m_Key[0].g;
        data.m_Key[1].b = data.m_Key[0].b;
        data.m_ColorTime[0] = 0;
        data.m_ColorTime[1] = 65535;
    }
    if (data.m_NumAlphaKeys < 2)
    {
        data.m_NumAlphaKeys = 2;
        data.m_Key[1].a = data.m_Key[0].a;
        data.m_AlphaTime[0] = 0;
        data.m_AlphaTime[1] = 65535;
    }
}
void JSONReadTransfer::ReadValue(RectOffset& data)
{
    Transfer(data.left, "m_Left");
    Transfer(data.right, "m_Right");
    Transfer(data.top, "m_Top");
    Transfer(data.bottom, "m_Bottom");
}

void JSONReadTransfer::ReadObjectReference(int32_t& instanceID)
{
    if ((m_Flags & kJSONOptionFileIdentifiers) != 0)
    {
        int32_t fileID = 0;
        int64_t pathID = 0;
        Transfer(fileID, "m_FileID");
        Transfer(pathID, "m_PathID");
        if (pathID == 0)
        {
            instanceID = 0;
            return;
        }
        ObjectIdentifier identifier;
        identifier.serializedFileIndex = fileID;
        identifier.localIdentifierInFile = pathID;
        instanceID = ObjectIdentifierToInstanceID(identifier);
        return;
    }
    Transfer(instanceID, "m_FileID");
    int64_t ignored = 0;
    Transfer(ignored, "m_PathID");
}
