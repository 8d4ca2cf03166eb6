#pragma once
// Destruction in two halves: the main thread unregisters objects under the object lock
// (instance-id map, clean-up, scripting wrapper) in batches, and the "BatchDeleteObjects"
// thread runs their destructors and frees their memory. Batches are begun, filled and
// committed on the main thread only. Without the thread (before start-up, after shutdown)
// a commit frees the objects itself.
#include <cstddef>
#include <cstdint>

class Object;
class GameObject;

struct DeleteBatch
{
    uint32_t capacity = 0;
    uint32_t count = 0;
    Object** slots = nullptr;
    // Set when every object was prepared for destruction before it was added: a commit then
    // only hands the objects over to be freed.
    bool prepared = false;
};

const uint32_t kMaxDeleteBatchSize = 256;

void StartBatchDeleteThread();
// Queues the stop record and waits until the thread has freed everything before it.
void StopBatchDeleteThread();
bool IsBatchDeleteThreadRunning();

void BeginDeleteBatch(DeleteBatch& batch, size_t count);
void AddToDeleteBatch(Object* object, DeleteBatch& batch);
void CommitDeleteBatch(DeleteBatch& batch);

// Hands the free pages of the C library's heap back to the system once the deletes committed so
// far have freed their memory (on the thread, after them; without it, now). Freed blocks of a
// few megabytes come from the heap once the library's mapping threshold has risen past them and
// stay resident there; what a memory killer weighs is resident pages. The memory releases (the
// unused-asset pass, a bundle unloaded with its objects, a memory warning) end with it. Main
// thread only, as batches are. Requests queued on the thread behind one another (many releases in
// one frame) make one return, after the last one's deletes.
void ReturnFreedMemoryAfterDeletes();
// Returns run since start-up (for inspection).
uint32_t GetFreedMemoryReturnCount();

// Deletes the objects of the ids (missing ids leave empty slots) in batches of 256.
void DeleteObjectsByInstanceID(const int32_t* ids, size_t count);

// Deactivates, notifies and unregisters a whole hierarchy, children first, through batches.
void DestroyGameObjectHierarchy(GameObject& gameObject);

// False, with an error entry, for an object carrying hide flag 64; true otherwise (null too).
bool CheckDestroyAllowed(Object* object);

// Counters for inspection: records begun and commits made since start-up.
struct BatchDeleteStatistics
{
    uint32_t records = 0;
    uint32_t commits = 0;
    uint32_t filledSlots = 0;
    uint32_t emptySlots = 0;
};
const BatchDeleteStatistics& GetBatchDeleteStatistics();
void ResetBatchDeleteStatistics();
