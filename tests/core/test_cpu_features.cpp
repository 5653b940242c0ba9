/*
 * Feeds made-up processor registers to the feature detector, so most results don't depend on the
 * machine running the tests. Detection has two stages: fill_from records what the processor
 * reports, and simd_availability narrows that to what the operating system's saved state permits.
 * The later tests read the real host and check the text output.
 */
#include <vg/core/cpu_features.h>
#include <vg/core/simd_print.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

using FeatureDetector::cpu_x86;

namespace {

cpu_x86::registers intel_with_avx2(std::uint64_t xcr0)
{
    cpu_x86::registers r;
    r.leaf0[0] = 13;
    // The vendor text is spread over the registers in the order 1, 3, 2, which together read
    // GenuineIntel.
    std::memcpy(&r.leaf0[1], "Genu", 4);
    std::memcpy(&r.leaf0[3], "ineI", 4);
    std::memcpy(&r.leaf0[2], "ntel", 4);
    r.leaf1[2] = (1 << 27) | (1 << 28) | (1 << 19) | (1 << 20);
    r.leaf1[3] = (1 << 25) | (1 << 26);
    r.leaf7[1] = (1 << 5) | (1 << 16);
    r.leaf80000000[0] = static_cast<int>(0x80000008u);
    r.leaf80000001[3] = 1 << 29;
    r.xcr0 = xcr0;
    return r;
}

}  // namespace

TEST(CpuFeatures, AvxNeedsTheOperatingSystemsSavedState)
{
    cpu_x86 cpu;
    cpu.fill_from(intel_with_avx2(0x7));
    EXPECT_TRUE(cpu.intel);
    EXPECT_TRUE(cpu.avx2);
    EXPECT_TRUE(cpu.x64);
    EXPECT_TRUE(cpu.os_avx);
    EXPECT_FALSE(cpu.os_avx512);
    EXPECT_TRUE(simd_availability(cpu).avx2);
    EXPECT_FALSE(simd_availability(cpu).avx512_f);  // the OS does not save the AVX-512 state

    // 0x7 has bit 2 set and 0x3 does not, so AVX drops out while SSE4.1 stays. 0xe7 below adds
    // bits 5 to 7, which AVX-512 needs.
    cpu.fill_from(intel_with_avx2(0x3));  // AVX state not saved
    EXPECT_TRUE(cpu.avx2);
    EXPECT_FALSE(cpu.os_avx);
    simd_availability const simd(cpu);
    EXPECT_FALSE(simd.avx);
    EXPECT_FALSE(simd.avx2);
    EXPECT_TRUE(simd.sse41);

    cpu.fill_from(intel_with_avx2(0xe7));
    EXPECT_TRUE(simd_availability(cpu).avx512_f);
    EXPECT_FALSE(simd_availability(cpu, true).avx2);
}

TEST(CpuFeatures, LowLeavesAndOtherVendors)
{
    auto r = intel_with_avx2(0x7);
    // With 6 as the highest leaf, the bits still set in leaf7 must be ignored. SSE2 comes from
    // leaf 1 and survives.
    r.leaf0[0] = 6;
    std::memcpy(&r.leaf0[1], "Some", 4);
    cpu_x86 cpu;
    cpu.fill_from(r);
    EXPECT_FALSE(cpu.avx2);
    EXPECT_FALSE(cpu.avx512_f);
    EXPECT_FALSE(cpu.intel);
    EXPECT_FALSE(cpu.amd);
    EXPECT_TRUE(cpu.sse2);
}

TEST(CpuFeatures, HostRecordAndBaselineSwitch)
{
    auto const& host = cpu_x86::instance();
    EXPECT_TRUE(host.sse41);  // the baseline needs it
    EXPECT_EQ(host.get_vendor_string().empty(), false);
    // The expected value follows the environment variable, so the test holds with and without the
    // forced baseline.
    bool const forced = qgetenv("HALVERN_SIMD") == "baseline";
    EXPECT_EQ(simd_availability::instance().avx2, host.avx2 && host.os_avx && !forced);
}

TEST(CpuFeatures, PrintFormats)
{
    testing::internal::CaptureStdout();
    cpu_x86::print("    AVX2        = ", true);
    cpu_x86::print("    AVX2        = ", false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "    AVX2        = Yes\n    AVX2        = No\n");
    __m128i const v = _mm_setr_epi32(1, 2, 3, 4);
    // The hexadecimal part shows bytes in memory order, lowest first, so 1 appears as 0x01000000.
    EXPECT_EQ(stringify_m128i(v), "0x01000000,0x02000000,0x03000000,0x04000000 1,2,3,4");
    EXPECT_EQ(stringify_m128i("v", v), "v: 0x01000000,0x02000000,0x03000000,0x04000000 1,2,3,4 ");
}
