#pragma once
// The drawing-order sort's algorithm over an order of the caller's: partitions around a median
// while a budget lasts (three quarters of it left after each partition), heap sort when it runs
// out, insertion sort for short ranges. Included by ParticleSort.cpp (and the tests' counting
// orders).
#include <cstddef>
#include <cstring>
#include <utility>
#include "engine/particles/render/ParticleGeometry.h"

namespace particlesort_detail
{
inline uint32_t KeyBits(const ParticleSortEntry& e)
{
    uint32_t u;
    std::memcpy(&u, &e.key, sizeof(u));
    return u;
}

template <bool Descending>
struct Order
{
    // Whether a goes before b.
    static bool Before(const ParticleSortEntry& a, const ParticleSortEntry& b)
    {
        return Descending ? KeyBits(a) > KeyBits(b) : KeyBits(a) < KeyBits(b);
    }
};

template <class O>
ParticleSortEntry* Median3(ParticleSortEntry* a, ParticleSortEntry* b, ParticleSortEntry* c)
{
    if (O::Before(*a, *b))
    {
        if (O::Before(*b, *c))
            return b;
        return O::Before(*a, *c) ? c : a;
    }
    if (O::Before(*a, *c))
        return a;
    return O::Before(*b, *c) ? c : b;
}

template <class O>
void SiftDown(ParticleSortEntry* heap, size_t root, size_t n)
{
    for (;;)
    {
        size_t child = root * 2 + 1;
        if (child >= n)
            return;
        // A heap whose top goes last in the order: the top is moved to the end each round.
        if (child + 1 < n && O::Before(heap[child], heap[child + 1]))
            ++child;
        if (!O::Before(heap[root], heap[child]))
            return;
        std::swap(heap[root], heap[child]);
        root = child;
    }
}

template <class O>
void HeapSort(ParticleSortEntry* first, size_t n)
{
    for (size_t i = n / 2; i-- > 0;)
        SiftDown<O>(first, i, n);
    for (size_t end = n; end > 1; --end)
    {
        std::swap(first[0], first[end - 1]);
        SiftDown<O>(first, 0, end - 1);
    }
}

template <class O>
void InsertionSort(ParticleSortEntry* first, ParticleSortEntry* last)
{
    for (ParticleSortEntry* i = first + 1; i < last; ++i)
    {
        const ParticleSortEntry v = *i;
        ParticleSortEntry* j = i;
        if (O::Before(v, *first))
        {
            // Goes first: shift the whole run without testing each place.
            for (; j > first; --j)
                *j = *(j - 1);
        }
        else
            for (; O::Before(v, *(j - 1)); --j)
                *j = *(j - 1);
        *j = v;
    }
}

template <class O>
void Sort(ParticleSortEntry* first, ParticleSortEntry* last, ptrdiff_t budget)
{
    while (last - first > 31 && budget >= 1)
    {
        const ptrdiff_t n = last - first;
        ParticleSortEntry* end = last - 1;
        ParticleSortEntry* middle = first + (n - 1) / 2;
        ParticleSortEntry* pivot;
        if (n - 1 > 64)
        {
            const ptrdiff_t d = (n - 1) / 8;
            pivot = Median3<O>(Median3<O>(first, first + d, first + 2 * d), Median3<O>(middle - d, middle, middle + d),
                               Median3<O>(end - 2 * d, end - d, end));
        }
        else
            pivot = Median3<O>(first, middle, end);
        std::swap(*pivot, *end);
        ParticleSortEntry* l = first;
        ParticleSortEntry* r = end - 1;
        // The scans never move the pivot: a copy keeps its key in a register.
        const ParticleSortEntry pv = *end;
        for (;;)
        {
            // The pivot at the end stops the left scan.
            while (O::Before(*l, pv))
                ++l;
            while (r > l && O::Before(pv, *r))
                --r;
            if (l >= r)
                break;
            std::swap(*l, *r);
            ++l;
            --r;
        }
        std::swap(*l, *end);
        budget = budget / 2 + budget / 4;
        // The smaller side by recursion, the larger one by the loop: the depth stays logarithmic.
        // Both go on with what is left of the budget, so no input keeps partitioning for ever.
        if (l - first < last - (l + 1))
        {
            Sort<O>(first, l, budget);
            first = l + 1;
        }
        else
        {
            Sort<O>(l + 1, last, budget);
            last = l;
        }
    }
    const ptrdiff_t n = last - first;
    if (n > 31)
        HeapSort<O>(first, size_t(n));
    else if (n >= 2)
        InsertionSort<O>(first, last);
}
} // namespace particlesort_detail
