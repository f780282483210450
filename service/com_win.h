#pragma once
// COM for the threads that need it, and its interface pointers, owned like every other handle.
#include <windows.h>
#include <objbase.h>

namespace velquin {

// The calling thread in a COM apartment (COINIT_MULTITHREADED or COINIT_APARTMENTTHREADED) for
// the owner's life. A thread already in another apartment keeps it, and has nothing to undo.
class ComApartment {
  public:
    explicit ComApartment(DWORD model) : hr_(CoInitializeEx(nullptr, model)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }

  private:
    HRESULT hr_;
};

// Owns one COM interface pointer: released with its owner.
template <class T> struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p) p->Release();
    }
    T** put() { return &p; }
    // For the calls that hand out an interface as void** (QueryInterface and its kin).
    void** putVoid() { return reinterpret_cast<void**>(&p); }
    T* operator->() const { return p; }
};

} // namespace velquin
