#pragma once
// Two-level segregated fit over one memory pool: constant-time allocate and free with
// immediate merging of free neighbours. 8-byte block alignment, 32 second-level lists,
// 25 first-level classes (pools below 4 GiB).
#include <cstddef>

typedef void* tlsf_t;

// Control block at the start of `mem`, one free block over the rest. Null (and a printed
// message) when the byte count is out of range.
tlsf_t tlsf_create(void* mem, size_t bytes);
void* tlsf_malloc(tlsf_t tlsf, size_t size);
void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t size);
void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t align, size_t size);
void tlsf_free(tlsf_t tlsf, void* ptr);
size_t tlsf_block_size(const void* ptr);

// Negated count of broken invariants; 0 when sound.
int tlsf_check(tlsf_t tlsf);
typedef void (*tlsf_walker)(void* ptr, size_t size, int used, void* user);
// Every block in address order; without a walker each block is printed.
void tlsf_walk_pool(tlsf_t tlsf, tlsf_walker walker, void* user);

enum : size_t
{
    kTlsfControlSize = 6536,
    kTlsfPoolOverhead = 16,
    kTlsfBlockSizeMin = 24,
    kTlsfMinimumCreateSize = kTlsfControlSize + kTlsfPoolOverhead + kTlsfBlockSizeMin, // 6,576
};
