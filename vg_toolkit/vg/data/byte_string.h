#pragma once
// vg::string: the toolkit's byte string. Bytes, not characters: zero bytes
// and bytes above 127 are kept as they are; callers pass UTF-8 text.

#include <vg/data/view.h>

#include <cstddef>
#include <string>
#include <utility>

namespace vg {

class string {
public:
    string() = default;
    string(std::string bytes) : bytes_(std::move(bytes)) {}                 // NOLINT: implicit on purpose
    string(char const* text) : bytes_(text ? text : "") {}                  // NOLINT: implicit on purpose
    string(char const* data, std::size_t size) : bytes_(data ? std::string(data, size) : std::string()) {}

    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    char const* data() const { return bytes_.data(); }
    char& operator[](std::size_t i) { return bytes_[i]; }
    char operator[](std::size_t i) const { return bytes_[i]; }

    std::string const& str() const& { return bytes_; }
    std::string str() && { return std::move(bytes_); }
    operator view<char>() const { return {bytes_.data(), bytes_.size()}; }  // NOLINT: implicit on purpose

    friend bool operator==(string const& a, string const& b) { return a.bytes_ == b.bytes_; }
    friend bool operator!=(string const& a, string const& b) { return !(a == b); }

private:
    std::string bytes_;
};

}  // namespace vg
