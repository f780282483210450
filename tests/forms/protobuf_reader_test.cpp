// The wire-format reader under the migration export: each step reads what is there or answers
// false, and never reads past the end of the message.
#include "forms/protobuf_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace velquin {
namespace {

using namespace std::string_view_literals;

// Each byte carries seven bits, lowest group first, and its top bit says that another follows: AC
// 02 is 0x2C + (2 << 7) = 300. Nine bytes fill 63 bits, so a tenth may add only the last one: 01
// is accepted there, 02 is refused.
TEST(ProtobufReader, VarintsOfEveryLengthAndTheMalformedOnes) {
    struct Case {
        std::string_view bytes;
        bool read;
        std::uint64_t value;
        std::size_t left; // bytes after the varint
    };
    // The sv suffix keeps a leading zero byte in the view; a plain literal converts up to its
    // first NUL and would arrive empty.
    const Case cases[] = {
        {"\x00"sv, true, 0, 0},
        {"\x01", true, 1, 0},
        {"\x7F", true, 127, 0},
        {"\x80\x01", true, 128, 0},
        {"\xAC\x02xy", true, 300, 2},
        {"\xFF\xFF\xFF\xFF\x0F", true, 0xFFFFFFFF, 0},
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", true, std::numeric_limits<std::uint64_t>::max(), 0},
        {"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", true, std::uint64_t{1} << 63, 0},
        {"", false, 0, 0},
        {"\x80", false, 0, 0},                                     // cut off
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x02", false, 0, 0}, // more than 64 bits
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x81\x00", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        ProtobufReader in{c.bytes};
        std::uint64_t value = 0;
        ASSERT_EQ(in.varint(value), c.read);
        // After a refusal neither the value nor the remaining bytes are checked, so callers should
        // rely on neither.
        if (c.read) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(in.rest.size(), c.left);
        }
    }
}

// A key is a varint whose low three bits are the wire type and the rest the field number. A2 06
// decodes to 802, which is 100 x 8 + 2. Field 0 is split like the others, so turning it down is
// left to the caller.
TEST(ProtobufReader, KeysSplitIntoFieldAndWireType) {
    struct Case {
        std::string_view bytes;
        std::uint64_t field;
        unsigned wireType;
    };
    const Case cases[] = {
        {"\x08", 1, 0}, {"\x12", 2, 2},   {"\x1D", 3, 5},
        {"\x39", 7, 1}, {"\x00"sv, 0, 0}, {"\xA2\x06", 100, 2},
    };
    for (const Case& c : cases) {
        ProtobufReader in{c.bytes};
        ProtobufKey key;
        ASSERT_TRUE(in.key(key)) << c.field;
        EXPECT_EQ(key.field, c.field);
        EXPECT_EQ(key.wireType, c.wireType);
        EXPECT_TRUE(in.rest.empty());
    }
    ProtobufReader cut{"\x80"};
    ProtobufKey key;
    EXPECT_FALSE(cut.key(key));
}

// The length has to be compared with the bytes that remain. Added to a position first, the largest
// 64-bit length would wrap round and seem to fit. The payloads use p, q and r because a hex escape
// swallows following hex digits: "\x03abc" would be a single escape.
TEST(ProtobufReader, LengthDelimitedBytesStayWithinTheMessage) {
    struct Case {
        std::string_view bytes;
        bool read;
        std::string_view value;
        std::string_view left;
    };
    const Case cases[] = {
        {"\x03pqrX", true, "pqr", "X"},
        {"\x00X"sv, true, "", "X"},
        {"\x03pqr", true, "pqr", ""},
        {"\x04pqr", false, "", ""},                                     // longer than what is left
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01pqr", false, "", ""}, // a length no message has
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        ProtobufReader in{c.bytes};
        std::string_view value;
        ASSERT_EQ(in.bytes(value), c.read);
        if (c.read) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(in.rest, c.left);
        }
    }
}

// Each wire type with a value followed by "X", then cut one byte short.
TEST(ProtobufReader, SkipsTheFourWireTypesAndRefusesTheRest) {
    struct Case {
        unsigned wireType;
        std::string_view value; // what skip passes over
    };
    const Case skippable[] = {{0, "\x96\x01"}, {1, "12345678"}, {2, "\x02pq"}, {5, "1234"}};
    for (const Case& c : skippable) {
        SCOPED_TRACE(c.wireType);
        // The string is named, not a temporary, so its bytes outlive a reader that may only view
        // them.
        const std::string whole = std::string(c.value) + "X";
        ProtobufReader in{whole};
        ASSERT_TRUE(in.skip(c.wireType));
        EXPECT_EQ(in.rest, "X");
        // The cut leaves a varint whose last byte promises another, seven or three bytes of a
        // fixed width, or one byte where the length says two.
        ProtobufReader cut{c.value.substr(0, c.value.size() - 1)};
        EXPECT_FALSE(cut.skip(c.wireType)) << "cut one byte short";
    }
    // Nine bytes are enough for either fixed width, so a refusal here comes from the type and not
    // from a lack of data.
    for (const unsigned refused : {3u, 4u, 6u, 7u}) { // groups; wire types that do not exist
        ProtobufReader in{"12345678X"};
        EXPECT_FALSE(in.skip(refused)) << refused;
    }
}

} // namespace
} // namespace velquin
