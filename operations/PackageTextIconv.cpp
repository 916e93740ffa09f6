// The C library's CP932 (glibc's, also named WINDOWS-31J): Windows' mapping,
// the NEC and IBM rows, the user-defined rows as private use characters.
// Where the C library has no such converter, nothing but ASCII converts.
#include "CodePage932.h"

#include <cstring>

#include <iconv.h>

namespace kdm::operations::codepage932 {

struct Converter::State {
    State() : converter(iconv_open("UTF-8", "CP932")) {}
    ~State()
    {
        if (available())
            iconv_close(converter);
    }
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    bool available() const { return converter != reinterpret_cast<iconv_t>(-1); }

    iconv_t converter;
};

Converter::Converter() : m_state(std::make_unique<State>()) {}

Converter::~Converter() = default;

void Converter::append(std::string_view run, std::string &text)
{
    // A character of n bytes gives at most 4 bytes of UTF-8, U+FFFD
    // included: what is left of the room never falls short of four
    // times what is left of the run.
    const std::size_t start = text.size();
    text.resize(start + 4 * run.size());
    char *out = text.data() + start;
    std::size_t outLeft = 4 * run.size();
    char *in = const_cast<char *>(run.data());
    std::size_t inLeft = run.size();
    if (m_state->available())
        iconv(m_state->converter, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        if (m_state->available() &&
            iconv(m_state->converter, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1))
            break;
        // Stopped before a character it has no mapping for (EILSEQ; a run
        // of whole characters gives no other reason): that character is
        // replaced, and the run goes on after it.
        const std::size_t length = isLeadByte(static_cast<unsigned char>(*in)) && inLeft >= 2 ? 2 : 1;
        const std::string_view converted = unconverted(std::string_view(in, length));
        std::memcpy(out, converted.data(), converted.size());
        out += converted.size();
        outLeft -= converted.size();
        in += length;
        inLeft -= length;
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
}

} // namespace kdm::operations::codepage932
