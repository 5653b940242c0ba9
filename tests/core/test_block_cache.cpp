// Large pixel blocks kept for the next image of the same size.
#include <vg/core/block_cache.h>
#include <vg/image/image_unified.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Tests the block cache directly through give and take, then through images that draw their pixel
// blocks from it. The cache is one store for the whole process, so both tests clear it first to
// start from a known state.
constexpr std::size_t mb = std::size_t{1} << 20;

TEST(BlockCache, KeepsTwoLargeBlocksAndHandsEachOutOnce)
{
    vg::block_cache::clear();
    void* a = std::malloc(16 * mb);
    void* b = std::malloc(16 * mb);
    void* c = std::malloc(24 * mb);
    vg::block_cache::give(a, 16 * mb);
    vg::block_cache::give(b, 16 * mb);
    // A third block pushes out the oldest.
    vg::block_cache::give(c, 24 * mb);
    EXPECT_EQ(vg::block_cache::take(16 * mb), b);
    EXPECT_EQ(vg::block_cache::take(16 * mb), nullptr);
    EXPECT_EQ(vg::block_cache::take(20 * mb), nullptr);  // sizes match exactly
    EXPECT_EQ(vg::block_cache::take(24 * mb), c);
    // Blocks returned by take belong to the caller again, so b and c are freed here. a was handed
    // over with give and never came back, so it must not be.
    std::free(b);
    std::free(c);

    // Small blocks go back to the allocator.
    void* small = std::malloc(mb);
    vg::block_cache::give(small, mb);
    EXPECT_EQ(vg::block_cache::take(mb), nullptr);
}

TEST(BlockCache, ImagesOfOneSizeReuseTheirBlocksAndNeverShareOne)
{
    vg::block_cache::clear();
    void const* first = nullptr;
    {
        vg::image_unified_argb32 image(3000, 2000, false);
        first = image.impl.block_;
    }
    vg::image_unified_argb32 again(3000, 2000, false);
    EXPECT_EQ(again.impl.block_, first);
    // again still holds the block that the first image left behind, so other has to get a
    // different one.
    vg::image_unified_argb32 other(3000, 2000, false);
    EXPECT_NE(other.impl.block_, first);

    // Threads making and dropping images of one size at once.
    std::vector<std::thread> threads;
    std::vector<int> clashes(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &clashes] {
            for (int round = 0; round < 20; ++round) {
                vg::image_unified_w8 plane(4096, 2048, false);
                auto* p = plane.impl.data_;
                // The first and last byte carry the thread's number. A second thread holding the
                // same block would overwrite them during the yield. Each thread counts in its own
                // slot of clashes, so the counters need no lock.
                p[0] = static_cast<unsigned char>(t);
                p[plane.impl.count_ - 1] = static_cast<unsigned char>(t);
                std::this_thread::yield();
                clashes[t] += p[0] != t || p[plane.impl.count_ - 1] != t;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(clashes, std::vector<int>(4, 0));
    vg::block_cache::clear();
}

}  // namespace
