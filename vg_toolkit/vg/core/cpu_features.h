#pragma once
// Processor feature detection (CPUID and XGETBV), once per process, and the
// condensed record of the vector instruction sets usable here.
//
// Dispatch rule of every kernel: simd_availability::instance().avx2 set runs
// the AVX2 body, anything else the baseline body (SSE4.1). The environment
// variable HALVERN_SIMD=baseline, read when the record is first built, clears
// every AVX flag so that the baseline bodies can be run on an AVX2 machine.

#include <cstdint>
#include <string>

namespace FeatureDetector {

std::uint64_t xgetbv(unsigned index);

struct cpu_x86 {
    bool amd = false;
    bool intel = false;
    bool os_x64 = false;
    bool os_avx = false;
    bool os_avx512 = false;
    bool mmx = false;
    bool x64 = false;
    bool abm = false;
    bool rdrand = false;
    bool bmi1 = false;
    bool bmi2 = false;
    bool adx = false;
    bool prefetchwt1 = false;
    bool mpx = false;
    bool sse = false;
    bool sse2 = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool sse42 = false;
    bool sse4a = false;
    bool aes = false;
    bool sha = false;
    bool avx = false;
    bool xop = false;
    bool fma3 = false;
    bool fma4 = false;
    bool avx2 = false;
    bool avx512_f = false;
    bool avx512_pf = false;
    bool avx512_er = false;
    bool avx512_cd = false;
    bool avx512_vl = false;
    bool avx512_bw = false;
    bool avx512_dq = false;
    bool avx512_ifma = false;
    bool avx512_vbmi = false;

    cpu_x86();
    void detect_host();
    void print() const;

    static cpu_x86 const& instance();
    static void print_host();
    static void print(char const* label, bool value);
    static void cpuid(int* out, int leaf);
    static bool detect_OS_x64();
    static bool detect_OS_AVX();
    static bool detect_OS_AVX512();
    static std::string get_vendor_string();

    // Fills the record from raw register values: leaf 0, 1, 7 and
    // 0x80000000/0x80000001 results and XGETBV(0). Leaves whose highest-leaf
    // test fails are not read. Used by detect_host and by tests.
    struct registers {
        int leaf0[4] = {};
        int leaf1[4] = {};
        int leaf7[4] = {};
        int leaf80000000[4] = {};
        int leaf80000001[4] = {};
        std::uint64_t xcr0 = 0;
    };
    void fill_from(registers const& r);
};

}  // namespace FeatureDetector

struct simd_availability {
    bool sse = false;
    bool sse2 = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool sse42 = false;
    bool avx = false;
    bool avx2 = false;
    bool avx512_f = false;
    bool avx512_bw = false;
    bool avx512_cd = false;
    bool avx512_dq = false;
    bool avx512_er = false;
    bool avx512_ifma = false;
    bool avx512_pf = false;
    bool avx512_vbmi = false;
    bool avx512_vl = false;

    simd_availability();
    explicit simd_availability(FeatureDetector::cpu_x86 const& cpu, bool force_baseline = false);
    static simd_availability const& instance();
};
