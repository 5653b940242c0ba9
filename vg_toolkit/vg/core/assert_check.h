#pragma once
// The toolkit assertion. A failed check throws a std::string (by value, not
// a std::exception) of the form
//   assert "<expression>" failed at <file>:<line> in <function>\n
// Callers pass the file, line and function texts as literals: they are part
// of the observable message and must not depend on the compiler's spelling.
//
// Operations whose band jobs would raise an assertion check the same
// condition on the calling thread first, before any band is posted, so that
// the caller receives the exception instead of a dead process.

#include <string>

namespace vg {

void assert_check(bool condition, char const* file, int line, char const* function,
                  char const* expression);

// The text that a failed assert_check with these arguments throws.
std::string assert_text(char const* file, int line, char const* function, char const* expression);

}  // namespace vg
