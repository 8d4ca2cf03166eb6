#include "engine/json/JSONWriteTransfer.h"
#include "engine/json/JSONValueMembers.h"
#include <cstdio>
#include <cstring>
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

namespace jsonwrite_detail
{
const char* const kGradientKeyNames[8] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
const char* const kGradientColorTimeNames[8] = {"ctime0", "ctime1", "ctime2", "ctime3",
                                                "ctime4", "ctime5", "ctime6", "ctime7"};
const char* const kGradientAlphaTimeNames[8] = {"atime0", "atime1", "atime2", "atime3",
                                                "atime4", "atime5", "atime6", "atime7"};

// The value's bytes in memory order, two lower-case digits each.
void FormatHex64(const void* value, char out[17])
{
    static const char kDigits[] = "0123456789abcdef";
    const unsigned char* bytes = static_cast<const unsigned char*>(value);
    for (int i = 0; i < 8; ++i)
    {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    out[16] = 0;
}
} // namespace jsonwrite_detail

JSONWriteTransfer::JSONWriteTransfer(uint32_t options, const char* /*name*/)
    : TransferBase(options), m_CurrentNode(nullptr), m_LevelFlags(kMemTempAlloc)
{
    m_LevelFlags.reserve(64);
    m_LevelFlags.push_back(0);
    m_Document.SetObject();
    m_CurrentNode = &m_Document;
}

bool JSONWriteTransfer::BeginField(uint32_t metaFlags, JSONValue*& parent)
{
    if ((metaFlags & kJSONMetaSkippable) != 0 && (m_Flags & kJSONOptionSkipFlagged) != 0)
        return false;
    // Nothing nests deeper than a parse accepts; deeper fields are left out.
    if (m_LevelFlags.size() >= size_t(kJSONMaxNestingDepth))
        return false;
    m_LevelFlags.push_back(metaFlags | m_LevelFlags.back());
    parent = m_CurrentNode;
    return true;
}

void JSONWriteTransfer::EndField(JSONValue* parent, const char* name, JSONValue& value)
{
    AddNamedChild(*parent, name, value);
    m_LevelFlags.pop_back();
    m_CurrentNode = parent;
}

void JSONWriteTransfer::AddNamedChild(JSONValue& parent, const char* name, JSONValue& child)
{
    if (parent.IsArray())
        parent.PushBack(child, GetAllocator());
    else if (parent.IsObject())
    {
        const char* text = name != nullptr ? name : "";
        JSONValue key(text, rapidjson::SizeType(strlen(text)), GetAllocator());
        parent.AddMember(key, child, GetAllocator());
    }
    else
    {
        WriteLogEntry("Unexpected node type.", 0, __FILE__, __LINE__, kLogModeError, 0);
        child.SetNull();
    }
}

void JSONWriteTransfer::SetVersion(int version)
{
    char text[16];
    snprintf(text, sizeof(text), "%d", version);
    JSONValue value(text, rapidjson::SizeType(strlen(text)), GetAllocator());
    AddNamedChild(*m_CurrentNode, "serializedVersion", value);
}

void JSONWriteTransfer::AddMetaFlag(uint32_t flag)
{
    if (m_LevelFlags.size() > 1)
        m_LevelFlags.back() |= flag;
}

void JSONWriteTransfer::SetStringValue(const char* text)
{
    m_CurrentNode->SetString(text, rapidjson::SizeType(strlen(text)), GetAllocator());
}

void JSONWriteTransfer::OutputToString(core::string& out, bool pretty) const
{
    WriteJSONText(m_Document, pretty, out);
}

// ---------------------------------------------------------------------------------------------
// Scalars

void JSONWriteTransfer::WriteValue(bool& data)
{
    m_CurrentNode->SetBool(data);
}
void JSONWriteTransfer::WriteValue(int8_t& data)
{
    m_CurrentNode->SetInt(data);
}
void JSONWriteTransfer::WriteValue(uint8_t& data)
{
    if ((m_LevelFlags.back() & kJSONMetaBoolean) != 0)
        m_CurrentNode->SetBool(data != 0);
    else
        m_CurrentNode->SetUint(data);
}
void JSONWriteTransfer::WriteValue(int16_t& data)
{
    m_CurrentNode->SetInt(data);
}
void JSONWriteTransfer::WriteValue(uint16_t& data)
{
    m_CurrentNode->SetUint(data);
}
void JSONWriteTransfer::WriteValue(int32_t& data)
{
    m_CurrentNode->SetInt(data);
}
void JSONWriteTransfer::WriteValue(uint32_t& data)
{
    m_CurrentNode->SetUint(data);
}
void JSONWriteTransfer::WriteValue(int64_t& data)
{
    if ((m_LevelFlags.back() & kJSONMetaHexInt64) != 0)
    {
        char text[17];
        jsonwrite_detail::FormatHex64(&data, text);
        SetStringValue(text);
    }
    else
        m_CurrentNode->SetInt64(data);
}
void JSONWriteTransfer::WriteValue(uint64_t& data)
{
    if ((m_LevelFlags.back() & kJSONMetaHexInt64) != 0)
    {
        char text[17];
        jsonwrite_detail::FormatHex64(&data, text);
        SetStringValue(text);
    }
    else
        m_CurrentNode->SetUint64(data);
}
void JSONWriteTransfer::WriteValue(float& data)
{
    m_CurrentNode->SetDouble(double(data));
}
void JSONWriteTransfer::WriteValue(double& data)
{
    m_CurrentNode->SetDouble(data);
}
void JSONWriteTransfer::WriteValue(core::string& data)
{
    SetStringValue(data.c_str());
}

// ---------------------------------------------------------------------------------------------
// Composites

const char* const kJSONMatrixNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                      "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};

void JSONWriteTransfer::WriteValue(Vector2f& data)
{
    JSONTransferXY(*this, data);
}
void JSONWriteTransfer::WriteValue(Vector3f& data)
{
    JSONTransferXYZ(*this, data);
}
void JSONWriteTransfer::WriteValue(Vector4f& data)
{
    JSONTransferXYZW(*this, data);
}
void JSONWriteTransfer::WriteValue(Quaternionf& data)
{
    JSONTransferXYZW(*this, data);
}
void JSONWriteTransfer::WriteValue(ColorRGBAf& data)
{
    Transfer(data.r, "r", kHideInEditorMask);
    Transfer(data.g, "g", kHideInEditorMask);
    Transfer(data.b, "b", kHideInEditorMask);
    Transfer(data.a, "a", kHideInEditorMask);
}
void JSONWriteTransfer::WriteValue(ColorRGBA32& data)
{
    JSONTransferRGBA(*this, data);
}
void JSONWriteTransfer::WriteValue(Rectf& data)
{
    JSONTransferRect(*this, data);
}
void JSONWriteTransfer::WriteValue(AABB& data)
{
    JSONTransferBounds(*this, data);
}
void JSONWriteTransfer::WriteValue(Matrix4x4f& data)
{
    JSONTransferMatrix(*this, data);
}
void JSONWriteTransfer::WriteValue(BitField& data)
{
    SetVersion(2);
    Transfer(data.m_Bits, "m_Bits");
}
void JSONWriteTransfer::WriteValue(PropertyName& data)
{
    Transfer(data.id, "id");
}
void JSONWriteTransfer::WriteValue(Keyframe& data)
{
    JSONTransferKeyframe(*this, data);
}
void JSONWriteTransfer::WriteValue(AnimationCurve& data)
{
    SetVersion(2);
    TransferArray(data.m_Curve, "m_Curve", kHideInEditorMask);
    Transfer(data.m_PreInfinity, "m_PreInfinity", kHideInEditorMask);
    Transfer(data.m_PostInfinity, "m_PostInfinity", kHideInEditorMask);
    Transfer(data.m_RotationOrder, "m_RotationOrder", kHideInEditorMask);
}
void JSONWriteTransfer::WriteValue(Gradient& data)
{
    SetVersion(2);
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
        Transfer(data.m_Key[i], jsonwrite_detail::kGradientKeyNames[i], kHideInEditorMask);
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
        Transfer(data.m_ColorTime[i], jsonwrite_detail::kGradientColorTimeNames[i], kHideInEditorMask);
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
        Transfer(data.m_AlphaTime[i], jsonwrite_detail::kGradientAlphaTimeNames[i], kHideInEditorMask);
    Transfer(data.m_Mode, "m_Mode", kHideInEditorMask);
    Transfer(data.m_NumColorKeys, "m_NumColorKeys", kHideInEditorMask);
    Transfer(data.m_NumAlphaKeys, "m_NumAlphaKeys", kHideInEditorMask);
}
void JSONWriteTransfer::WriteValue(RectOffset& data)
{
    Transfer(data.left, "m_Left");
    Transfer(data.right, "m_Right");
    Transfer(data.top, "m_Top");
    Transfer(data.bottom, "m_Bottom");
}

void JSONWriteTransfer::WriteObjectReference(int32_t instanceID)
{
    int32_t fileID = instanceID;
    int64_t pathID = 0;
    if ((m_Flags & kJSONOptionFileIdentifiers) != 0)
    {
        ObjectIdentifier identifier = InstanceIDToObjectIdentifier(instanceID);
        fileID = identifier.serializedFileIndex;
        pathID = identifier.localIdentifierInFile;
    }
    Transfer(fileID, "m_FileID");
    Transfer(pathID, "m_PathID", kHideInEditorMask);
}
