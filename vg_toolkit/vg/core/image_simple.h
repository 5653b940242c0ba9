#pragma once
// The plain storage kind: N bytes per pixel in one malloc'ed block (large
// blocks are kept for reuse after release, see block_cache.h).
//
// The block holds count_ * N + 32 bytes; data_ is the first 16-byte boundary
// strictly above block_, so pixels start aligned and kernels may read up to
// 16 bytes past the last pixel. Rows are contiguous: pixel (x, y) lies at
// data_ + (y * width_ + x) * N. The fields are public: the mask kernels read
// them directly and hand blocks between rasters of the same size.

#include <vg/core/block_cache.h>
#include <vg/core/pixel.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cstdint>

namespace vg {

class image_freeimage;
class image_crossbreed;
template <class Impl>
class image_unified;

// Source paths as the assertion texts of the image code name them.
inline constexpr char const* image_simple_header_path = "../vg_toolkit/vg/image_simple.h";
inline constexpr char const* image_simple_source_path = "../vg_toolkit/vg/image_simple.cpp";

template <int N, class T = unsigned char>
class image_simple {
    static_assert(N == 1 || N == 3 || N == 4, "image_simple holds 1, 3 or 4 bytes per pixel");

public:
    using value_type = T;
    using pixel_type = pixel<N, T>;

    image_simple() = default;
    // Pixels are not initialised.
    image_simple(int w, int h) { allocate(w, h); }
    // Copies the rows of a bitmap (converting its depth where needed); defined
    // with the image model.
    explicit image_simple(image_freeimage const& source);
    image_simple(image_simple const& other)
    {
        allocate(other.width_, other.height_);
        copy_pixels_from(other);
    }
    image_simple(image_simple&& other) noexcept { take(other); }
    image_simple& operator=(image_simple const& other)
    {
        if (this != &other) {
            if (other.count_ != count_ || !block_) {
                release();
                allocate(other.width_, other.height_);
            }
            width_ = other.width_;
            height_ = other.height_;
            copy_pixels_from(other);
        }
        return *this;
    }
    image_simple& operator=(image_simple&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~image_simple() { release(); }

    int width() const { return width_; }
    int height() const { return height_; }
    int bytes_per_pixel() const { return N; }
    int bytes_per_line() const { return width_ * N; }
    int number_of_bitplanes() const { return 1; }

    T* data() const { return data_; }
    T* data_row(int y) const { return data_ + static_cast<std::ptrdiff_t>(y) * width_ * N; }
    pixel_type& pixel_at(int x, int y) const
    {
        return *reinterpret_cast<pixel_type*>(data_row(y) + static_cast<std::ptrdiff_t>(x) * N);
    }

    // Swaps pixel blocks with an image of the same size, leaving everything
    // else of both images in place.
    void swap_pixels(image_simple& other) noexcept
    {
        std::swap(block_, other.block_);
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
        std::swap(width_, other.width_);
        std::swap(height_, other.height_);
    }

    // Four-byte kind only: an ARGB32 copy (defined with the image model).
    image_unified<image_crossbreed> to_crossbreed() const;

    int width_ = 0;
    int height_ = 0;
    void* block_ = nullptr;
    T* data_ = nullptr;
    std::int64_t count_ = 0;

protected:
    void allocate(int w, int h);
    std::size_t block_bytes() const { return static_cast<std::size_t>(count_) * N * sizeof(T) + 32; }
    void release() noexcept
    {
        if (block_)
            block_cache::give(block_, block_bytes());
        block_ = nullptr;
        data_ = nullptr;
        count_ = 0;
    }
    void take(image_simple& other) noexcept
    {
        width_ = other.width_;
        height_ = other.height_;
        block_ = other.block_;
        data_ = other.data_;
        count_ = other.count_;
        other.width_ = other.height_ = 0;
        other.block_ = nullptr;
        other.data_ = nullptr;
        other.count_ = 0;
    }
    void copy_pixels_from(image_simple const& other)
    {
        if (count_ > 0)
            std::memcpy(data_, other.data_, static_cast<std::size_t>(count_) * N * sizeof(T));
    }
};

}  // namespace vg

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vg {

template <int N, class T>
void image_simple<N, T>::allocate(int w, int h)
{
    width_ = w;
    height_ = h;
    count_ = (w > 0 && h > 0) ? static_cast<std::int64_t>(w) * h : 0;
    block_ = nullptr;
    data_ = nullptr;
    if (count_ == 0)
        return;
    // Large blocks may come back from an image of the same size released
    // earlier (see block_cache.h).
    block_ = block_cache::take(block_bytes());
    if (!block_)
        block_ = std::malloc(block_bytes());
    if (!block_) {
        width_ = height_ = 0;
        count_ = 0;
        throw std::bad_alloc();
    }
    auto const start = reinterpret_cast<std::uintptr_t>(block_);
    data_ = reinterpret_cast<T*>((start + 16) & ~static_cast<std::uintptr_t>(15));
}

}  // namespace vg
