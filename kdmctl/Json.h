// kdmctl's JSON: documents, and the one shape of an error in them.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace kdmctl {

// Objects keep their keys sorted: a document reads the same from run to run.
using Json = nlohmann::json;

// Indented, as people read it too. Bytes that are not UTF-8 (a file name in
// another encoding) become U+FFFD instead of ending the document.
std::string jsonText(const Json &document);

// One line, for a log that takes one document per line.
std::string jsonLine(const Json &document);

Json jsonStrings(const std::vector<std::string> &texts);

// An error as every document gives it: its kind, its text and, when it is
// about one, the file.
Json errorObject(std::string_view kind, const std::string &text, const std::string &file = {});

} // namespace kdmctl
