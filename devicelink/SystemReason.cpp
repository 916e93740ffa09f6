/*
 * Generic-category codes take the platform's errno wording; others keep their own message.
 */
#include "SystemReason.h"

namespace kdm {

std::string systemReason(const std::error_code &error)
{
    return error.category() == std::generic_category() ? systemReason(error.value()) : error.message();
}

} // namespace kdm
