// The sort of the drawing order: pairs of a particle index and a 32-bit key compared as unsigned
// integers (which orders floats of one sign), in place and without allocation: partitions around
// a median while a budget lasts, heap sort when it runs out, insertion sort for short ranges.
#include "engine/particles/render/ParticleGeometry.h"

#include "engine/particles/render/ParticleSortAlgorithm.h"

void SortParticlePairsDescending(ParticleSortEntry* first, ParticleSortEntry* last, size_t count)
{
    particlesort_detail::Sort<particlesort_detail::Order<true>>(first, last, ptrdiff_t(count));
}

void SortParticlePairsAscending(ParticleSortEntry* first, ParticleSortEntry* last, size_t count)
{
    particlesort_detail::Sort<particlesort_detail::Order<false>>(first, last, ptrdiff_t(count));
}
