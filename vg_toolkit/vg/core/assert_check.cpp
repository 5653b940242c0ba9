/*
 * Builds the failure message in one function and throws it from the other, so a caller can compare
 * a caught text with the expected one.
 */
#include <vg/core/assert_check.h>

namespace vg {

// The three texts must not be null.
std::string assert_text(char const* file, int line, char const* function, char const* expression)
{
    std::string text = "assert \"";
    text += expression;
    text += "\" failed at ";
    text += file;
    text += ':';
    text += std::to_string(line);
    text += " in ";
    text += function;
    text += '\n';
    return text;
}

void assert_check(bool condition, char const* file, int line, char const* function,
                  char const* expression)
{
    if (!condition)
        throw assert_text(file, line, function, expression);
}

}  // namespace vg
