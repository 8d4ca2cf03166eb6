#pragma once
// The object model as the services tests need it: classes numbered, the process message
// handler built, and one receiving class that records what reaches it.
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/player/services/ObjectUserList.h"

// Stands in for an Animator: receives "OnDidModifyMotion" and "OnDidDeleteMotion".
class UserListTestObject : public Object
{
public:
    explicit UserListTestObject(MemLabelId label = kMemBaseObject) : Object(label), users(this, kMemDefault)
    {
        UpdateTypeIndex(this);
    }
    const Type* GetTypeRecord() const override { return &TypeStorage::Animator; }
    static const Type* GetTypeStatic() { return &TypeStorage::Animator; }

    ObjectUserList users;
    std::vector<int> received; // message ids
    // Called from the message callback after recording, when set.
    void (*onMessage)(UserListTestObject* self) = nullptr;
};

// A class that handles no message (a clip).
class SilentTestObject : public Object
{
public:
    explicit SilentTestObject(MemLabelId label = kMemBaseObject) : Object(label), users(this, kMemDefault)
    {
        UpdateTypeIndex(this);
    }
    const Type* GetTypeRecord() const override { return &TypeStorage::AnimationClip; }
    static const Type* GetTypeStatic() { return &TypeStorage::AnimationClip; }

    ObjectUserList users;
};
