#pragma once
// Everything a kept picture's pixels depend on, folded into one 64-bit hash as it is added, so
// building a key every tick allocates nothing. Two keys are equal when every value added to them
// was; two different inputs share a key with a chance of 2^-64, which for a picture cache means
// one stale frame in a lifetime of many universes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace velquin {

class PictureKey {
  public:
    template <class T> void add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        unsigned char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        addBytes(bytes, sizeof value);
    }
    // Texts carry their length, so that "ab" + "c" and "a" + "bc" differ.
    void add(std::string_view text) {
        add(text.size());
        addBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    std::uint64_t take() const { return mix(hash_); }

  private:
    // FNV-1a over the bytes, then a final avalanche (splitmix64's) so that keys differing in one
    // byte differ in about half their bits.
    void addBytes(const unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            hash_ = (hash_ ^ p[i]) * 0x100000001b3ULL;
    }
    static std::uint64_t mix(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

} // namespace velquin
