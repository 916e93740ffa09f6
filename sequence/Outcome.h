// How an operation with the unit ended: its value, or an error that says what
// kind of failure it was, what it was about and, in words, why. Every
// operation of the tools returns one; each front end turns the kind and the
// subject into what it shows (a window's texts, kdmctl's exit status, message
// and JSON) in one place.
#pragma once

#include <cassert>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace kdm::sequence {

enum class ErrorKind {
    Refused,       // refused before anything was sent: bad input, with the reason
    NoAnswer,      // the unit did not answer
    WrongAnswer,   // the unit answered wrongly, or a verification failed
    Interrupted,   // stopped at a safe point on a request to stop
    HeldElsewhere, // another program holds the unit: what was refused never reached it
    FileError,     // a file or the system failed, with the system's reason
};

// The name kdmctl's JSON gives a kind.
std::string_view kindName(ErrorKind kind);

// What an error is about. Front ends decide by it, never by a text: which
// status line a window shows, which JSON fields kdmctl writes.
struct Subject {
    enum class Kind {
        None,    // nothing in particular (a stop, a busy sequence)
        Package, // the update package file
        Record,  // one record of a package, with its image
        File,    // a file an operation reads on its own (a command file, a timing data file)
        Output,  // what an operation writes: a file, a log, a standard stream
        Unit,    // the unit itself
    };
    Kind kind = Kind::None;
    std::string path;       // the file, the record's image or the output, as shown (UTF-8); else empty
    std::size_t record = 0; // Record: its place in the package, from 1

    static Subject ofPackage(std::string path) { return {Kind::Package, std::move(path), 0}; }
    static Subject ofRecord(std::size_t number, std::string image) { return {Kind::Record, std::move(image), number}; }
    static Subject ofFile(std::string path) { return {Kind::File, std::move(path), 0}; }
    static Subject ofOutput(std::string path) { return {Kind::Output, std::move(path), 0}; }
    static Subject ofUnit() { return {Kind::Unit, {}, 0}; }

    bool is(Kind k) const { return kind == k; }
    friend bool operator==(const Subject &, const Subject &) = default;
};

struct Error {
    ErrorKind kind = ErrorKind::Refused;
    std::string text; // English, for logs and the command line; the windows show their own texts
    Subject subject;
    friend bool operator==(const Error &, const Error &) = default;
};

inline Error failure(ErrorKind kind, std::string text, Subject subject = {})
{
    return Error{kind, std::move(text), std::move(subject)};
}

// Another program, process `pid` (0 when the system does not tell), held the
// unit, so the commands it refused were not sent. About the unit.
Error heldElsewhere(int pid);

// An operation's value, or its error. Look at it: ignoring one is a mistake.
template <typename T> class [[nodiscard]] Outcome {
public:
    Outcome(T value) : m_result(std::in_place_index<0>, std::move(value)) {}
    Outcome(Error error) : m_result(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_result.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const &
    {
        assert(ok());
        return std::get<0>(m_result);
    }
    T &value() &
    {
        assert(ok());
        return std::get<0>(m_result);
    }
    T &&value() &&
    {
        assert(ok());
        return std::get<0>(std::move(m_result));
    }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }

    const Error &error() const
    {
        assert(!ok());
        return std::get<1>(m_result);
    }
    // True when it failed with `kind`.
    bool failedWith(ErrorKind kind) const { return !ok() && error().kind == kind; }

private:
    std::variant<T, Error> m_result;
};

// An operation that gives nothing but its success.
struct Done {
    friend bool operator==(const Done &, const Done &) = default;
};

} // namespace kdm::sequence
