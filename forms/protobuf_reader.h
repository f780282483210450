#pragma once
// A reader of protobuf's wire format, just enough for the migration export's message: varints,
// length-delimited fields and skipping the rest. Every step checks what is left and answers
// false rather than reading past the end, so a damaged code is refused, never overread.
#include <cstdint>
#include <string_view>

namespace velquin {

// A field's key: its number and its wire type (0 varint, 1 64-bit, 2 length-delimited,
// 5 32-bit).
struct ProtobufKey {
    std::uint64_t field = 0;
    unsigned wireType = 0;
};

// Reads from the front of `rest`, which shrinks by what each step consumed.
struct ProtobufReader {
    std::string_view rest;

    // At most ten bytes; the tenth may only carry the top bit of a 64-bit value.
    bool varint(std::uint64_t& value);
    bool key(ProtobufKey& out);
    // A length-delimited field's bytes, which still lie in the message.
    bool bytes(std::string_view& out);
    // Passes over the value of a field of this wire type; groups (3, 4) and the wire types that
    // do not exist (6, 7) are refused.
    bool skip(unsigned wireType);
};

} // namespace velquin
