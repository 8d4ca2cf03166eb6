#pragma once
// The base of everything an animator state plays (clips; blend trees later): a named asset
// with the list of the animators and controllers that use it, so a change reaches them all.
#include "engine/object/NamedObject.h"
#include "engine/player/services/ObjectUserList.h"

struct Vector3f;
class MessageIdentifier;

class Motion : public NamedObject
{
public:
    explicit Motion(MemLabelId label);
    ~Motion() override;

    // Unlinks every user (Motion::ClearCache).
    void CleanupBeforeDestroy() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    virtual float GetAverageDuration() = 0;
    virtual float GetAverageAngularSpeed() = 0;
    virtual Vector3f GetAverageSpeed() = 0;
    virtual float GetApparentSpeed() = 0;
    virtual bool IsHumanMotion() = 0;
    virtual bool IsLooping() = 0;
    virtual bool IsLegacy() = 0;
    // Links the user's list with this motion's users, in both directions.
    virtual void AddObjectUser(ObjectUserList& user);

    void ClearCache();
    // To every user, last first; a user that unlinks itself meanwhile is not visited twice.
    void NotifyMotionUsers(const MessageIdentifier& message);
    ObjectUserList& GetUsers() { return m_Users; }

protected:
    ObjectUserList m_Users;
};

void SendMessageToMotionUsers(Motion& motion, const MessageIdentifier& message);
