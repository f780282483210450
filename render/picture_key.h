#pragma once
// Everything a kept picture's pixels depend on, packed into one string: two keys are equal
// exactly when every value added to them was.
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace velquin {

class PictureKey {
  public:
    template <class T> void add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // Texts carry their length, so that "ab" + "c" and "a" + "bc" differ.
    void add(std::string_view text) {
        add(text.size());
        bytes_.append(text);
    }
    std::string take() { return std::move(bytes_); }

  private:
    std::string bytes_;
};

} // namespace velquin
