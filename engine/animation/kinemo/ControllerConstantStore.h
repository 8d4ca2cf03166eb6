#pragma once
// What a controller asset keeps of its compiled constant: the blob, the allocator that holds it
// and the stored byte size, with the transfer of the pair ("m_ControllerSize", "m_Controller").
// A constant that fails validation after a read is dropped with an error naming the controller;
// the controller then has no constant and plays nothing.
#include <cstdint>
#include "engine/animation/kinemo/ChainedAllocator.h"

namespace kinemo
{
struct ControllerConstant;

class ControllerConstantStore
{
public:
    static constexpr size_t kControllerBlockSize = 16 * 1024;
    // A stored blob size is trusted for one reservation only up to this many bytes of blob per
    // byte of stored data left (offsets and vector slots make the blob larger than its stream).
    static constexpr uint64_t kBlobBytesPerStoredByte = 16;

    explicit ControllerConstantStore(MemLabelId label);
    ControllerConstantStore(const ControllerConstantStore&) = delete;
    ControllerConstantStore& operator=(const ControllerConstantStore&) = delete;

    // Null until data has been read (or after a damaged constant was dropped).
    ControllerConstant* GetConstant() const { return m_Controller; }
    uint32_t GetControllerSize() const { return m_ControllerSize; }
    void SetControllerSize(uint32_t size) { m_ControllerSize = size; }
    memory::ChainedAllocator& GetAllocator() { return m_Allocator; }
    // Drops the blob with every block of the allocator.
    void Clear();
    // Authoring: replaces the blob by a copy of `source` in this store's allocator.
    bool CopyConstant(const ControllerConstant& source);

    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer, const char* controllerName, int32_t instanceID);

private:
    memory::ChainedAllocator m_Allocator;
    uint32_t m_ControllerSize;
    ControllerConstant* m_Controller;
};

} // namespace kinemo
