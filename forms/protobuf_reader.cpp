/*
 * Reads protobuf fields off the front of a view that shrinks as it goes. A caller takes a key,
 * then uses its wire type to choose varint, bytes or skip for the value. A failed step may already
 * have consumed bytes, so reading cannot resume after false.
 */
#include "forms/protobuf_reader.h"

#include <cstddef>

namespace velquin {

bool ProtobufReader::varint(std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (rest.empty()) return false;
        const auto b = static_cast<unsigned char>(rest.front());
        rest.remove_prefix(1);
        if (shift == 63 && b > 1) return false;
        // Seven bits per byte, lowest group first: AC 02 gives 44 + (2 << 7) = 300.
        value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

bool ProtobufReader::key(ProtobufKey& out) {
    std::uint64_t k = 0;
    if (!varint(k)) return false;
    out = {k >> 3, static_cast<unsigned>(k & 7)};
    return true;
}

bool ProtobufReader::bytes(std::string_view& out) {
    std::uint64_t length = 0;
    // The length is compared as 64 bits before the casts, so narrowing to size_t cannot lose
    // anything.
    if (!varint(length) || length > rest.size()) return false;
    out = rest.substr(0, static_cast<std::size_t>(length));
    rest.remove_prefix(static_cast<std::size_t>(length));
    return true;
}

bool ProtobufReader::skip(unsigned wireType) {
    std::uint64_t ignored = 0;
    std::string_view span;
    const auto fixed = [this](std::size_t width) {
        if (rest.size() < width) return false;
        rest.remove_prefix(width);
        return true;
    };
    switch (wireType) {
    case 0: return varint(ignored);
    case 1: return fixed(8);
    case 2: return bytes(span);
    case 5: return fixed(4);
    default: return false; // groups (3, 4) were never part of the message; 6, 7 do not exist
    }
}

} // namespace velquin
