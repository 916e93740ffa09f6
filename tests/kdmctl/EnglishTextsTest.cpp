// kdmctl's English texts, a table made from the Linguist file at build time.
#include "EnglishTexts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(EnglishTexts, EveryTextIsFoundAndNothingElse)
{
    ASSERT_FALSE(kdmctl::EnglishTexts.empty());
    // The lookup halves the table: it must be sorted byte for byte, each source once.
    EXPECT_TRUE(std::adjacent_find(kdmctl::EnglishTexts.begin(), kdmctl::EnglishTexts.end(),
                                   [](const kdmctl::TextPair &a, const kdmctl::TextPair &b) {
                                       return !(a.source < b.source);
                                   }) == kdmctl::EnglishTexts.end());
    for (const kdmctl::TextPair &pair : kdmctl::EnglishTexts)
        EXPECT_EQ(kdmctl::englishText(pair.source), pair.english) << pair.source;
    // Full-width and ideographic characters survive the build's escaping.
    EXPECT_EQ(kdmctl::englishText("入力映像が無いか、不適切です。"), "No input picture, or an unsuitable one.");
    EXPECT_EQ(kdmctl::englishText("dot , RGB\u300024bit"), "dot , RGB 24bit");
    EXPECT_EQ(kdmctl::englishText("no such text"), std::nullopt);
    EXPECT_EQ(kdmctl::englishText(""), std::nullopt);
}

} // namespace
