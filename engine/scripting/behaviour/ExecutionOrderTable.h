#pragma once
// Per native type: the awake queue's category (16: not set, the queue derives it from the type)
// and the default execution order; per instance: the order behaviours are sorted by.
#include <cstdint>

class Type;

const int kExecutionOrderCategoryNotSet = 16;

namespace ExecutionOrderTable
{
// Creates the table with {16, 0} for every registered type (idempotent) and installs the awake
// queue's category and order hooks.
void Create();
void Destroy();
void Set(const Type* type, int category, int order);
} // namespace ExecutionOrderTable

int GetQueueCategory(const Type* type);
int GetInstanceExecutionOrder(int32_t instanceID);
// True when a's execution order is smaller than b's.
bool CompareExecutionOrder(int32_t a, int32_t b);
