#include "platform/text_convert.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using platform::copyUtf8ToField;
using platform::utf16ToUtf8;
using platform::utf8ToUtf16;

TEST(TextConvert, RoundTripsEveryPlane) {
    const std::string text = "Gate \xE5\xA4\xA7\xE9\x97\xA8 \xF0\x9F\x93\xB7"; // "Gate 大门 📷"
    const std::u16string wide = utf8ToUtf16(text);
    EXPECT_EQ(wide, u"Gate 大门 \U0001F4F7");
    EXPECT_EQ(utf16ToUtf8(wide), text);
}

TEST(TextConvert, MalformedInputBecomesReplacementCharacters) {
    // truncated sequence, overlong slash, lone continuation byte, UTF-8 encoded surrogate
    EXPECT_EQ(utf8ToUtf16("a\xE5\xA4"), u"a\uFFFD\uFFFD");
    EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
    EXPECT_EQ(utf8ToUtf16("\x80z"), u"\uFFFDz");
    EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    // unpaired surrogates on the way back
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(TextConvert, LimitsCutOnlyAtCharacterBoundaries) {
    // 大 is 3 bytes and one UTF-16 unit, 📷 is 4 bytes and two units.
    EXPECT_EQ(utf8ToUtf16("ab\xF0\x9F\x93\xB7", 3), u"ab");
    EXPECT_EQ(utf16ToUtf8(u"a大b", 3), "a");
    EXPECT_EQ(utf16ToUtf8(u"a大b", 4), "a\xE5\xA4\xA7");
    EXPECT_EQ(platform::utf8CutToUtf16Units("\xE5\xA4\xA7\xF0\x9F\x93\xB7z", 2), "\xE5\xA4\xA7");
}

struct FieldCase {
    const char* text;
    std::size_t fieldSize;
    const char* stored;
    bool fits;
};

class CopyToField : public testing::TestWithParam<FieldCase> {};

TEST_P(CopyToField, StaysInsideTheFieldAndNulTerminated) {
    const FieldCase c = GetParam();
    char buffer[16];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(copyUtf8ToField(buffer, c.fieldSize, c.text), c.fits);
    EXPECT_STREQ(buffer, c.stored);
    for (std::size_t i = std::strlen(c.stored); i < c.fieldSize; ++i) {
        EXPECT_EQ(buffer[i], '\0') << "byte " << i;
    }
    for (std::size_t i = c.fieldSize; i < sizeof buffer; ++i) {
        EXPECT_EQ(buffer[i], 'X') << "written past the field at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyToField,
    testing::Values(FieldCase{"abc", 8, "abc", true}, FieldCase{"abcdefg", 8, "abcdefg", true},
                    FieldCase{"abcdefgh", 8, "abcdefg", false},
                    // 大大 needs 6 bytes + NUL: 6 bytes of field hold one 大
                    FieldCase{"\xE5\xA4\xA7\xE5\xA4\xA7", 6, "\xE5\xA4\xA7", false},
                    FieldCase{"\xE5\xA4\xA7\xE5\xA4\xA7", 7, "\xE5\xA4\xA7\xE5\xA4\xA7", true},
                    FieldCase{"a\xF0\x9F\x93\xB7", 5, "a", false}, FieldCase{"", 1, "", true},
                    FieldCase{"x", 1, "", false}));

TEST(TextConvert, FieldWithoutTerminatorIsReadBounded) {
    char field[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(platform::fieldText(field), "abcd");
}

TEST(TextConvert, Utf16FieldIsBoundedAndTerminated) {
    char16_t field[4];
    EXPECT_FALSE(platform::copyUtf8ToUtf16Field(field, 4, "abcd"));
    EXPECT_EQ(std::u16string(field), u"abc");
    EXPECT_TRUE(platform::copyUtf8ToUtf16Field(field, 4, "\xE5\xA4\xA7"));
    EXPECT_EQ(std::u16string(field), u"大");
    // a surrogate pair that would leave no room for the NUL is left out whole
    EXPECT_FALSE(platform::copyUtf8ToUtf16Field(field, 4, "ab\xF0\x9F\x93\xB7"));
    EXPECT_EQ(std::u16string(field), u"ab");
}

// A text from outside made fit to show and to log: one line, its own direction, valid UTF-8.
TEST(TextConvert, PrintableTextKeepsALineALine) {
    const std::pair<std::string, std::string> cases[] = {
        {"Gate 1", "Gate 1"},
        {"\xe5\xa4\xa7\xe9\x97\xa8", "\xe5\xa4\xa7\xe9\x97\xa8"}, // CJK stays
        {"a\nb\rc\td\x7f", "a b c d "},
        {"a\xc2\x85"
         "b",
         "a b"}, // C1 NEL
        {"a\xe2\x80\xa8"
         "b",
         "a b"}, // line separator
        {"a\xe2\x80\xae"
         "b\xe2\x81\xa6"
         "c",
         "abc"}, // override and isolate go
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"}, // not UTF-8
        {std::string("a\0b", 3), "a b"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(platform::printableText(in), out) << in;
    }
}

TEST(TextConvert, LeadingInt) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"9abc", 9},
                 {"x", 0},
                 {"", 0},
                 {"  42", 42},
                 {"-5", -5},
                 {"+7", 7},
                 {"1 2", 1},
                 {"99999999999", INT_MAX},
                 {"-99999999999", INT_MIN},
                 {"\t\n12", 12}};
    for (const auto& c : cases) {
        EXPECT_EQ(platform::leadingInt(c.text), c.value) << '"' << c.text << '"';
    }
}

} // namespace
