// The radix codings of setup codes, against the test vectors of RFC 4648 and the forms an
// exporting app writes (either base64 alphabet, padding or none).
#include "forms/base32_base64.h"

#include <gtest/gtest.h>

namespace velquin {
namespace {

TEST(Base64Decode, ReadsEitherAlphabetWithOrWithoutPadding) {
    struct Case {
        std::string_view text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"Zm9vYg", "foob"},       // padding left out
        {"+/+/", "\xFB\xFF\xBF"}, // standard alphabet
        {"-_-_", "\xFB\xFF\xBF"}, // URL-safe alphabet
        {"AA==", std::string("\0", 1)},
        {"Z", std::nullopt}, // one character left over is no byte at all
        {"Zm9vY", std::nullopt},
        {"Zm9v!", std::nullopt},
        {"Zm 9v", std::nullopt},
        {"Zg=a", std::nullopt}, // '=' only at the end
        {"Zm9v\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
}

TEST(Base32Encode, WritesUpperCaseWithoutPadding) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"f", "MY"},
        {"fo", "MZXQ"},
        {"foo", "MZXW6"},
        {"foob", "MZXW6YQ"},
        {"fooba", "MZXW6YTB"},
        {"foobar", "MZXW6YTBOI"},
        {"12345678901234567890", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"},
        {"\xFF\xFF\xFF\xFF\xFF", "77777777"},
        {std::string_view("\0\0\0\0\0", 5), "AAAAAAAA"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(base32Encode(bytes), text) << text;
}

} // namespace
} // namespace velquin
