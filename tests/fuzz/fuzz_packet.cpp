// Packet decoding of arbitrary bytes, then the re-encode round trip: both
// forms of what was decoded must decode to the same packet.
#include <vg/data/packet.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    vg::packet const p(std::string(reinterpret_cast<char const*>(data), size));
    std::string const canonical = p.serialize(true);
    for (bool const element_form : {false, true}) {
        if (vg::packet(p.serialize(element_form)).serialize(true) != canonical)
            std::abort();
    }
    (void)p.describe(true, false);
    (void)p.count_elements();
    return 0;
}
