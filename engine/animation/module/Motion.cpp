#include "engine/animation/module/Motion.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/ClassTypes.h"

Motion::Motion(MemLabelId label) : NamedObject(label), m_Users(this, kMemDynamicArray)
{
}

Motion::~Motion() = default;

void Motion::CleanupBeforeDestroy()
{
    ClearCache();
}

void Motion::ClearCache()
{
    m_Users.Clear();
}

const Type* Motion::GetTypeRecord() const
{
    return &TypeStorage::Motion;
}

const Type* Motion::GetTypeStatic()
{
    return &TypeStorage::Motion;
}

void Motion::AddObjectUser(ObjectUserList& user)
{
    user.Connect(m_Users);
}

void Motion::NotifyMotionUsers(const MessageIdentifier& message)
{
    m_Users.SendMessage(message);
}

void SendMessageToMotionUsers(Motion& motion, const MessageIdentifier& message)
{
    motion.NotifyMotionUsers(message);
}
