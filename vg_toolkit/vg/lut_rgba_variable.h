#pragma once
// A 3D colour look-up table of variable edge length.

#include <vector>

namespace vg {

class lut_rgba_variable {
public:
    // Four floats in the order blue, green, red, alpha; 1 is full intensity.
    struct entry {
        float b = 0, g = 0, r = 0, a = 0;
    };

    // 17 points per axis, every entry the identity colour of its grid point.
    lut_rgba_variable();

    unsigned edge_length() const { return edge; }

private:
    unsigned edge;
    // Grid point (r, g, b) at b + N * (g + N * r).
    std::vector<entry> entries;
};

}  // namespace vg
