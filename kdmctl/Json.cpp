/*
 * Dumps documents indented by four, or on one line; invalid UTF-8 becomes U+FFFD. errorObject adds
 * "file" only when it is not empty.
 */
#include "Json.h"

namespace kdmctl {

std::string jsonText(const Json &document)
{
    return document.dump(4, ' ', false, Json::error_handler_t::replace);
}

std::string jsonLine(const Json &document)
{
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json jsonStrings(const std::vector<std::string> &texts)
{
    return Json(texts);
}

Json errorObject(std::string_view kind, const std::string &text, const std::string &file)
{
    Json object{{"kind", kind}, {"text", text}};
    if (!file.empty())
        object["file"] = file;
    return object;
}

} // namespace kdmctl
