/*
 * Finds out which instruction sets the processor has and which of them the program may use. Raw
 * CPUID and XCR0 values are gathered first and decoded into flags in a separate step. The
 * processor's abilities and the operating system's support for the wider registers stay separate
 * flags there; simd_availability combines them and applies the environment override. The shared
 * instance of each record is built on first use and does not change afterwards.
 */
#include <vg/core/cpu_features.h>

#include <cpuid.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace FeatureDetector {

namespace {

// Shifting as unsigned keeps bit 31, the sign bit of an int, an ordinary bit.
bool bit(int reg, int n)
{
    return (static_cast<unsigned>(reg) >> n) & 1u;
}

}  // namespace

// The instruction faults unless the operating system has enabled XSAVE, so callers test CPUID leaf
// 1, ECX bit 27, first.
std::uint64_t xgetbv(unsigned index)
{
    std::uint32_t eax = 0;
    std::uint32_t edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(index));
    return (static_cast<std::uint64_t>(edx) << 32) | eax;
}

// Fills four ints in the order EAX, EBX, ECX, EDX, which the indices 0 to 3 elsewhere rely on. The
// subleaf is fixed at 0, as leaf 7 needs one to be given.
void cpu_x86::cpuid(int* out, int leaf)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(static_cast<unsigned>(leaf), 0, a, b, c, d);
    out[0] = static_cast<int>(a);
    out[1] = static_cast<int>(b);
    out[2] = static_cast<int>(c);
    out[3] = static_cast<int>(d);
}

bool cpu_x86::detect_OS_x64()
{
    return true;
}

bool cpu_x86::detect_OS_AVX()
{
    int info[4];
    cpuid(info, 1);
    if (!(bit(info[2], 27) && bit(info[2], 28)))
        return false;  // XGETBV is not executed without OS XSAVE support
    // Bits 1 and 2 of XCR0 say that the system saves the XMM and YMM registers on a context
    // switch; without both, AVX code could lose its register contents.
    return (xgetbv(0) & 0x6) == 0x6;
}

bool cpu_x86::detect_OS_AVX512()
{
    if (!detect_OS_AVX())
        return false;
    // The mask adds bits 5 to 7, the AVX-512 mask registers and the ZMM state, to the two that AVX
    // needs.
    return (xgetbv(0) & 0xe6) == 0xe6;
}

std::string cpu_x86::get_vendor_string()
{
    int info[4];
    cpuid(info, 0);
    char name[13] = {};
    // The vendor text lies in EBX, EDX, ECX, in that order: "Genu", "ineI", "ntel". The thirteenth
    // byte stays zero and ends the string.
    std::memcpy(name + 0, &info[1], 4);
    std::memcpy(name + 4, &info[3], 4);
    std::memcpy(name + 8, &info[2], 4);
    return std::string(name);
}

cpu_x86::cpu_x86()
{
    detect_host();
}

// Does all the reading from the processor and leaves the decoding to fill_from.
void cpu_x86::detect_host()
{
    registers r;
    cpuid(r.leaf1, 1);
    if (bit(r.leaf1[2], 27) && bit(r.leaf1[2], 28))
        r.xcr0 = xgetbv(0);
    cpuid(r.leaf0, 0);
    cpuid(r.leaf80000000, static_cast<int>(0x80000000u));
    // The highest supported leaf is checked first, because a processor asked for a leaf beyond it
    // may answer with unrelated data.
    if (r.leaf0[0] >= 7)
        cpuid(r.leaf7, 7);
    // Extended leaf numbers have the top bit set and would be negative as int, hence the unsigned
    // comparison.
    if (static_cast<unsigned>(r.leaf80000000[0]) >= 0x80000001u)
        cpuid(r.leaf80000001, static_cast<int>(0x80000001u));
    fill_from(r);
}

// Works from the given registers alone and runs no CPUID itself, so recorded values of another
// processor can be decoded too.
void cpu_x86::fill_from(registers const& r)
{
    bool* flags[] = {&amd, &intel, &os_x64, &os_avx, &os_avx512, &mmx, &x64, &abm, &rdrand, &bmi1,
                     &bmi2, &adx, &prefetchwt1, &mpx, &sse, &sse2, &sse3, &ssse3, &sse41, &sse42,
                     &sse4a, &aes, &sha, &avx, &xop, &fma3, &fma4, &avx2, &avx512_f, &avx512_pf,
                     &avx512_er, &avx512_cd, &avx512_vl, &avx512_bw, &avx512_dq, &avx512_ifma, &avx512_vbmi};
    // Bits in leaves that the processor does not offer are not looked at below, so their flags
    // must start out false, also when the object is filled again.
    for (bool* f : flags)
        *f = false;

    os_x64 = true;
    if (bit(r.leaf1[2], 27) && bit(r.leaf1[2], 28)) {
        os_avx = (r.xcr0 & 0x6) == 0x6;
        // An xcr0 of 0x7 gives os_avx but not os_avx512; 0xe7 gives both.
        os_avx512 = os_avx && (r.xcr0 & 0xe6) == 0xe6;
    }

    char vendor[13] = {};
    std::memcpy(vendor + 0, &r.leaf0[1], 4);
    std::memcpy(vendor + 4, &r.leaf0[3], 4);
    std::memcpy(vendor + 8, &r.leaf0[2], 4);
    std::string const name(vendor);
    if (name.size() == 12) {
        if (name == "GenuineIntel")
            intel = true;
        else if (name == "AuthenticAMD")
            amd = true;
    }

    int const highest = r.leaf0[0];
    unsigned const highest_extended = static_cast<unsigned>(r.leaf80000000[0]);
    if (highest > 0) {
        int const ecx = r.leaf1[2];
        int const edx = r.leaf1[3];
        mmx = bit(edx, 23);
        sse = bit(edx, 25);
        sse2 = bit(edx, 26);
        sse3 = bit(ecx, 0);
        ssse3 = bit(ecx, 9);
        sse41 = bit(ecx, 19);
        sse42 = bit(ecx, 20);
        aes = bit(ecx, 25);
        // This is the processor's bit only; whether AVX may be used also depends on os_avx.
        avx = bit(ecx, 28);
        fma3 = bit(ecx, 12);
        rdrand = bit(ecx, 30);
        if (static_cast<unsigned>(highest) >= 7) {
            int const ebx = r.leaf7[1];
            int const ecx7 = r.leaf7[2];
            avx2 = bit(ebx, 5);
            bmi1 = bit(ebx, 3);
            bmi2 = bit(ebx, 8);
            adx = bit(ebx, 19);
            mpx = bit(ebx, 14);
            sha = bit(ebx, 29);
            // This flag and avx512_vbmi come from ECX of leaf 7, the others of this block from
            // EBX.
            prefetchwt1 = bit(ecx7, 0);
            avx512_f = bit(ebx, 16);
            avx512_cd = bit(ebx, 28);
            avx512_pf = bit(ebx, 26);
            avx512_er = bit(ebx, 27);
            avx512_vl = bit(ebx, 31);
            avx512_bw = bit(ebx, 30);
            avx512_dq = bit(ebx, 17);
            avx512_ifma = bit(ebx, 21);
            avx512_vbmi = bit(ecx7, 1);
        }
    }
    if (highest_extended >= 0x80000001u) {
        int const ecx = r.leaf80000001[2];
        int const edx = r.leaf80000001[3];
        x64 = bit(edx, 29);
        abm = bit(ecx, 5);
        sse4a = bit(ecx, 6);
        fma4 = bit(ecx, 16);
        xop = bit(ecx, 11);
    }
}

// The language makes the first call's initialisation thread-safe, and detection runs once for this
// object.
cpu_x86 const& cpu_x86::instance()
{
    static cpu_x86 const record;
    return record;
}

void cpu_x86::print(char const* label, bool value)
{
    std::cout << label << (value ? "Yes" : "No") << std::endl;
}

void cpu_x86::print() const
{
    std::cout << "CPU Vendor:" << std::endl;
    print("    AMD         = ", amd);
    print("    Intel       = ", intel);
    std::cout << std::endl << "OS Features:" << std::endl;
    print("    OS AVX      = ", os_avx);
    print("    OS AVX512   = ", os_avx512);
    std::cout << std::endl << "Hardware Features:" << std::endl;
    print("    MMX         = ", mmx);
    print("    x64         = ", x64);
    print("    ABM         = ", abm);
    print("    RDRAND      = ", rdrand);
    print("    BMI1        = ", bmi1);
    print("    BMI2        = ", bmi2);
    print("    ADX         = ", adx);
    print("    MPX         = ", mpx);
    print("    PREFETCHWT1 = ", prefetchwt1);
    std::cout << std::endl << "SIMD: 128-bit" << std::endl;
    print("    SSE         = ", sse);
    print("    SSE2        = ", sse2);
    print("    SSE3        = ", sse3);
    print("    SSSE3       = ", ssse3);
    print("    SSE4a       = ", sse4a);
    print("    SSE4.1      = ", sse41);
    print("    SSE4.2      = ", sse42);
    print("    AES-NI      = ", aes);
    print("    SHA         = ", sha);
    std::cout << std::endl << "SIMD: 256-bit" << std::endl;
    print("    AVX         = ", avx);
    print("    XOP         = ", xop);
    print("    FMA3        = ", fma3);
    print("    FMA4        = ", fma4);
    print("    AVX2        = ", avx2);
    std::cout << std::endl << "SIMD: 512-bit" << std::endl;
    print("    AVX512-F    = ", avx512_f);
    print("    AVX512-CD   = ", avx512_cd);
    print("    AVX512-PF   = ", avx512_pf);
    print("    AVX512-ER   = ", avx512_er);
    print("    AVX512-VL   = ", avx512_vl);
    print("    AVX512-BW   = ", avx512_bw);
    print("    AVX512-DQ   = ", avx512_dq);
    print("    AVX512-IFMA = ", avx512_ifma);
    print("    AVX512-VBMI = ", avx512_vbmi);
    std::cout << std::endl << "Summary:" << std::endl;
    // The summary joins the hardware flag with the system's, so a processor with AVX under a
    // system that does not save YMM shows No here.
    print("    Safe to use AVX:     ", avx && os_avx);
    print("    Safe to use AVX512:  ", avx512_f && os_avx512);
    std::cout << std::endl;
}

void cpu_x86::print_host()
{
    instance().print();
}

}  // namespace FeatureDetector

namespace {

// Only the exact, lower-case word counts; an unset variable or any other value leaves the choice
// to detection.
bool baseline_forced_by_environment()
{
    char const* value = std::getenv("HALVERN_SIMD");
    return value && std::strcmp(value, "baseline") == 0;
}

}  // namespace

// The SSE flags are copied without a system check, the AVX and AVX-512 ones only where the system
// saves their registers.
simd_availability::simd_availability(FeatureDetector::cpu_x86 const& cpu, bool force_baseline)
{
    sse = cpu.sse;
    sse2 = cpu.sse2;
    sse3 = cpu.sse3;
    ssse3 = cpu.ssse3;
    sse41 = cpu.sse41;
    sse42 = cpu.sse42;
    // Leaves before any AVX flag is set, so the SSE levels found stay usable even when the
    // baseline is forced.
    if (force_baseline)
        return;
    if (cpu.os_avx) {
        avx = cpu.avx;
        avx2 = cpu.avx2;
    }
    if (cpu.os_avx512) {
        avx512_f = cpu.avx512_f;
        avx512_bw = cpu.avx512_bw;
        avx512_cd = cpu.avx512_cd;
        avx512_dq = cpu.avx512_dq;
        avx512_er = cpu.avx512_er;
        avx512_ifma = cpu.avx512_ifma;
        avx512_pf = cpu.avx512_pf;
        avx512_vbmi = cpu.avx512_vbmi;
        avx512_vl = cpu.avx512_vl;
    }
}

simd_availability::simd_availability()
    : simd_availability(FeatureDetector::cpu_x86::instance(), baseline_forced_by_environment())
{
}

// The environment is read when this is first called; changing the variable later has no effect on
// the shared record.
simd_availability const& simd_availability::instance()
{
    static simd_availability const record;
    return record;
}
