#pragma once
// A read-only run of elements: pointer and length, owning nothing.
//
// Readers of outside text take a view so that every index is checked
// against its length: at() answers T() at or past the end, which readers
// treat as "the text ends here".

#include <cstddef>
#include <string>

namespace vg {

template <typename T>
class view {
public:
    constexpr view() = default;
    constexpr view(T const* data, std::size_t size) : data_(size ? data : nullptr), size_(data ? size : 0) {}
    view(std::basic_string<T> const& text) : data_(text.data()), size_(text.size()) {}  // NOLINT: implicit on purpose

    constexpr T const* data() const { return data_; }
    constexpr std::size_t size() const { return size_; }
    constexpr bool empty() const { return size_ == 0; }
    constexpr T const* begin() const { return data_; }
    constexpr T const* end() const { return data_ + size_; }

    // Unchecked, like the standard containers.
    constexpr T const& operator[](std::size_t i) const { return data_[i]; }

    // The element at i, or T() at or past the end.
    constexpr T at(std::size_t i) const { return i < size_ ? data_[i] : T(); }

    // The elements from `position` on, at most `count` of them; empty past the end.
    constexpr view sub(std::size_t position, std::size_t count = static_cast<std::size_t>(-1)) const
    {
        if (position >= size_)
            return {};
        std::size_t const left = size_ - position;
        return {data_ + position, count < left ? count : left};
    }

    std::basic_string<T> str() const { return std::basic_string<T>(data_, size_); }

private:
    T const* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace vg
