#pragma once

#include <vg/core/pixel.h>

namespace vg {

// Raw view of an image's pixels, handed to kernels by value: a pointer to
// row 0, the width in pixels (rows follow each other with no gap), the
// height, and a fourth field that every producer sets to 0.
template <class P>
struct image_access {
    P* data = nullptr;
    int width = 0;
    int height = 0;
    int padding = 0;

    bool is_null() const { return data == nullptr; }
};

using image_access_argb32 = image_access<pixel_argb>;
using image_access_w8 = image_access<pixel_w>;

}  // namespace vg
