// Operations' outcomes as values a test compares: the error's kind, or the
// value, so that a failure prints what happened.
#pragma once

#include "sequence/Outcome.h"

#include <optional>
#include <ostream>
#include <variant>

namespace kdm::sequence {

inline std::ostream &operator<<(std::ostream &out, ErrorKind kind)
{
    return out << kindName(kind);
}

} // namespace kdm::sequence

namespace kdm::test {

// The kind of the outcome's error; nullopt when it succeeded.
template <typename T> std::optional<sequence::ErrorKind> failureOf(const sequence::Outcome<T> &outcome)
{
    if (outcome)
        return std::nullopt;
    return outcome.error().kind;
}

// The outcome's value, or its error's kind.
template <typename T> std::variant<T, sequence::ErrorKind> resultOf(const sequence::Outcome<T> &outcome)
{
    if (outcome)
        return outcome.value();
    return outcome.error().kind;
}

} // namespace kdm::test
