#pragma once
// The queue that activation and cloning fill before any PostLoad runs: objects are filed into
// sixteen buckets by class (managers 0, game objects 1, transforms 2, other classes 14, scripts
// 15), each bucket runs in the order it was filled, and an object destroyed meanwhile is skipped.
// The serializer library's AwakeFromLoadQueue uses the same buckets for loaded files.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class Object;
class Type;

class GameObjectAwakeQueue
{
public:
    enum
    {
        kBucketCount = 16
    };
    explicit GameObjectAwakeQueue(size_t capacity = 0);
    ~GameObjectAwakeQueue();
    GameObjectAwakeQueue(const GameObjectAwakeQueue&) = delete;
    GameObjectAwakeQueue& operator=(const GameObjectAwakeQueue&) = delete;

    void Add(Object* object);
    size_t Size() const;
    // PostLoad (mode) on every queued object that still exists, bucket 0 to 15.
    void Run(int mode);

    struct Item
    {
        int32_t instanceID;
        Object* object;
        const Type* type;
    };

private:
    static int BucketOf(const Object* object);
    dynamic_array<Item> m_Buckets[kBucketCount];
};
