// Small steps shared by the mask kernel bodies (box blur, blur of
// transparent-adjacent pixels, shrink). Included inside the anonymous
// namespace of each body unit, after <smmintrin.h> or <immintrin.h> and
// <cstddef>, so that every instruction set compiles its own copy and the
// linker can never mix them.

inline int min_int(int a, int b) { return a < b ? a : b; }
inline int max_int(int a, int b) { return a > b ? a : b; }

// Sum of the 2r seed samples -r … r-1 along a line, clamped into 0 … n-1.
inline int seed_sum(unsigned char const* p, std::ptrdiff_t step, int n, int radius)
{
    int const inside = min_int(radius, n);
    int s = radius * p[0];
    for (int k = 0; k < inside; ++k)
        s += p[k * step];
    if (radius > n)
        s += (radius - n) * p[(n - 1) * step];
    return s;
}

// The rows of a strip lie a page or more apart, out of the hardware
// prefetcher's reach: fetch the rows a few steps ahead.
inline void prefetch_strip(unsigned char const* p, int bytes)
{
    for (int k = 0; k < bytes; k += 64)
        _mm_prefetch(reinterpret_cast<char const*>(p + k), _MM_HINT_T0);
}
