#pragma once

#include <exception>
#include <string>

namespace vg {

// The toolkit's exception. Making one writes its message to the standard
// error stream at once, so a failure is visible even when nobody catches it.
class exception : public std::exception {
public:
    explicit exception(std::string message);
    ~exception() override;
    char const* what() const noexcept override;

private:
    std::string message;
};

}  // namespace vg
