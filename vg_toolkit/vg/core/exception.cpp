/*
 * Owns the message text, so the pointer from what() lasts as long as the exception.
 */
#include <vg/core/exception.h>

#include <iostream>

namespace vg {

exception::exception(std::string message_) : message(std::move(message_))
{
    std::cerr << message << std::endl;
}

exception::~exception() = default;

char const* exception::what() const noexcept
{
    return message.c_str();
}

}  // namespace vg
