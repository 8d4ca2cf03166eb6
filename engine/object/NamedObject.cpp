#include "engine/object/NamedObject.h"

#include <cstring>
#include "engine/object/ClassTypes.h"
#include "engine/object/TransferSlots.h"

NamedObject::~NamedObject()
{
    m_Name.release();
}

const Type* NamedObject::GetTypeRecord() const
{
    return &TypeStorage::NamedObject;
}

const Type* NamedObject::GetTypeStatic()
{
    return &TypeStorage::NamedObject;
}

void NamedObject::SetName(const char* name)
{
    if (name == nullptr)
        name = "";
    if (strcmp(m_Name.c_str(), name) == 0)
        return;
    m_Name.assign(name, GetMemoryLabel());
}

QUARN_DEFINE_FORWARDED_TRANSFERS(NamedObject)
