/*
 * Turns the build's number into a variant, and a variant into flags with exactly one set.
 */
#include "frame/product_variant.h"

#ifndef HALVERN_PRODUCT_VARIANT
#define HALVERN_PRODUCT_VARIANT 0
#endif

product_variant built_product_variant()
{
    // The cast below accepts any int; a fourth variant needs a higher bound.
    static_assert(HALVERN_PRODUCT_VARIANT >= 0 && HALVERN_PRODUCT_VARIANT <= 2, "unknown product variant");
    return static_cast<product_variant>(HALVERN_PRODUCT_VARIANT);
}

product_variant_flags flags_of(product_variant variant)
{
    switch (variant) {
    case product_variant::ai:
        return {false, true, false};
    case product_variant::chroma_key:
        return {true, false, false};
    case product_variant::photo_and_mask:
        break;
    }
    // A value outside the enum ends here too.
    return {false, false, true};
}
