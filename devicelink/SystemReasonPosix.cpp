/*
 * On POSIX, an errno's text is the standard library's generic-category message.
 */
#include "SystemReason.h"

namespace kdm {

std::string systemReason(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

} // namespace kdm
