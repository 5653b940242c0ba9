#pragma once
// The product variants of one code base. The build option `product_variant`
// picks the variant of the program; every variant's code is compiled in and
// only the main window's three flags tell them apart.

enum class product_variant {
    photo_and_mask,  // Halvern: a back-lit mask shot per photo
    ai,              // Halvern AI: the mask comes from the AI task
    chroma_key,      // Tintwell: the mask comes from a keying colour
};

struct product_variant_flags {
    bool chroma_key_variant;
    bool ai_integration_enabled;
    bool mask_file_variant;
};

// The variant this program was built as.
product_variant built_product_variant();

product_variant_flags flags_of(product_variant variant);
