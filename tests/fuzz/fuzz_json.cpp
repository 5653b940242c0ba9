// The JSON reader over arbitrary text, then the writer over what it read.
// The value readers also run on the fuzzer's own buffer, which ends exactly
// where the text ends, so any read past it is caught.
#include <vg/data/json.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    vg::view<char> const text(reinterpret_cast<char const*>(data), size);
    vg::json::value const v = vg::json::interpret(vg::string(text.data(), text.size()));
    (void)v.to_json(true, 0, "%f");
    (void)v.to_json(false, 0, "%f");

    std::size_t position = 0;
    (void)vg::json::interpret_value(text, position);
    if (position > size)
        std::abort();
    position = 0;
    (void)vg::json::interpret_array(text, position);
    position = 1;
    (void)vg::json::interpret_object(text, position);
    return 0;
}
