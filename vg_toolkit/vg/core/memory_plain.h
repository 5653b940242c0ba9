#pragma once
// An owned block of plain bytes: a malloc'ed pointer (null when empty) and
// its size. The in-memory PNG members produce and consume it.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vg {

template <class T>
struct memory_plain {
    T* data = nullptr;
    std::int64_t size = 0;

    memory_plain() = default;
    // Takes `bytes` bytes copied from `source`; std::bad_alloc when they
    // cannot be allocated.
    memory_plain(void const* source, std::int64_t bytes)
    {
        if (bytes <= 0)
            return;
        data = static_cast<T*>(std::malloc(static_cast<std::size_t>(bytes)));
        if (!data)
            throw std::bad_alloc();
        std::memcpy(data, source, static_cast<std::size_t>(bytes));
        size = bytes;
    }
    memory_plain(memory_plain const&) = delete;
    memory_plain& operator=(memory_plain const&) = delete;
    memory_plain(memory_plain&& other) noexcept : data(other.data), size(other.size)
    {
        other.data = nullptr;
        other.size = 0;
    }
    memory_plain& operator=(memory_plain&& other) noexcept
    {
        if (this != &other) {
            std::free(data);
            data = std::exchange(other.data, nullptr);
            size = std::exchange(other.size, 0);
        }
        return *this;
    }
    ~memory_plain() { std::free(data); }
};

}  // namespace vg
