#pragma once
// COM for the threads that need it, owned like every other handle.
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

} // namespace velquin
