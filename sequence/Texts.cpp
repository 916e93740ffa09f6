#include "Texts.h"

#include <utility>

namespace kdm::texts {

namespace {

Translation &installed()
{
    static Translation translation;
    return translation;
}

} // namespace

void setTranslation(Translation translation)
{
    installed() = std::move(translation);
}

std::string shown(std::string_view source)
{
    const Translation &translation = installed();
    return translation ? translation(source.data()) : std::string(source);
}

} // namespace kdm::texts
