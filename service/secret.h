#pragma once
// A credential in memory: a password, a recovery or link code, a setup key, or a request body
// that carries one. Its bytes always live in storage of its own on the heap (never in a small
// in-object buffer that a move would copy and leave behind), and every block it lets go of is
// overwritten first: when it is destroyed, when it grows, when it is assigned over or cleared.
// A moved-from Secret is empty and holds nothing.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

// Overwrites `size` bytes at `p` with zeros in a way the optimiser may not leave out.
void wipeBytes(void* p, std::size_t size) noexcept;
// Zeros `text` through its whole capacity (a shorter value written earlier may still sit in the
// spare part, or in the small in-object buffer), then empties it.
void wipe(std::string& text) noexcept;
void wipe(std::wstring& text) noexcept;

// std::allocator that zeros every block before handing it back.
template <class T> struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U> WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        wipeBytes(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U> friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) noexcept {
        return true;
    }
};

class Secret {
  public:
    Secret() = default;
    explicit Secret(std::string_view text) : bytes_(text.begin(), text.end()) {}
    // The text of `source`, which is wiped.
    static Secret take(std::string& source);

    std::string_view view() const noexcept { return {bytes_.data(), bytes_.size()}; }
    operator std::string_view() const noexcept { return view(); }
    const char* data() const noexcept { return bytes_.data(); }
    char* data() noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }

    void reserve(std::size_t n) { bytes_.reserve(n); }
    // Grows or shrinks to `n` bytes; new bytes are zero.
    void resize(std::size_t n) { bytes_.resize(n); }
    Secret& append(std::string_view text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    Secret& operator+=(std::string_view text) { return append(text); }
    Secret& operator+=(char c) {
        bytes_.push_back(c);
        return *this;
    }
    // Zeros the bytes and forgets them; the storage stays for reuse.
    void clear() noexcept {
        wipeBytes(bytes_.data(), bytes_.size());
        bytes_.clear();
    }

    // Compares every byte whatever the first difference, so the time taken tells nothing of
    // where two secrets of the same length differ.
    friend bool operator==(const Secret& a, std::string_view b) noexcept;
    friend bool operator==(const Secret& a, const Secret& b) noexcept { return a == b.view(); }

  private:
    std::vector<char, WipingAllocator<char>> bytes_;
};

// `text` with the blanks at either end left out, as its own Secret.
Secret trimmed(std::string_view text);

// A member of a request body that is a secret: it is written straight into the body's own
// Secret, never into a JSON value (whose strings are freed as they are).
struct SecretField {
    std::string name;
    Secret value;
};
using SecretFields = std::vector<SecretField>;

// Appends `text` as a JSON string (quotes, backslashes and control characters escaped; other
// bytes as they are).
void appendJSONString(Secret& out, std::string_view text);

} // namespace velquin
