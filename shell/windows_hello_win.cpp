#include "shell/windows_hello_win.h"

#include "service/com_win.h"
#include "service/handle_win.h"
#include "service/text_win.h"
#include "session/async.h"
#include "session/host.h"

#include <windows.h>
#include <inspectable.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velquin {

namespace {

// Windows.Security.Credentials.UI, declared here as its metadata gives it: the toolchain's
// headers have none of it. The results are 32-bit enums.
constexpr int kAvailable = 0; // UserConsentVerifierAvailability::Available
constexpr int kVerified = 0;  // UserConsentVerificationResult::Verified
constexpr int kStarted = 0;   // AsyncStatus::Started

constexpr GUID kStaticsId = {0xaf4f3f91, 0x564c, 0x4ddc, {0xb8, 0xb5, 0x97, 0x34, 0x47, 0x62, 0x7c, 0x65}};
struct IUserConsentVerifierStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CheckAvailabilityAsync(IInspectable** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestVerificationAsync(HSTRING message, IInspectable** operation) = 0;
};

constexpr GUID kInteropId = {0x39e050c3, 0x4e74, 0x441a, {0x8d, 0xc0, 0xb8, 0x11, 0x04, 0xdf, 0x94, 0x9c}};
struct IUserConsentVerifierInterop : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE RequestVerificationForWindowAsync(HWND owner, HSTRING message, REFIID riid,
                                                                        void** operation) = 0;
};

// IAsyncOperation<T> for a 32-bit enum T: only its result is read, through this layout.
struct IAsyncOperationOfEnum : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IUnknown** handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResults(std::int32_t* result) = 0;
};

constexpr GUID kAsyncInfoId = {0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
struct IAsyncInfoStatus : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Id(std::uint32_t* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(std::int32_t* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* error) = 0;
    virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// IAsyncOperation<UserConsentVerificationResult>, the parameterised interface's id as the Windows
// Runtime derives it (a name-based UUID of "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};
// enum(Windows.Security.Credentials.UI.UserConsentVerificationResult;i4))").
constexpr GUID kVerificationOperation = {
    0xfd596ffd, 0x2318, 0x558f, {0x9d, 0xbe, 0xd2, 0x1d, 0xf4, 0x37, 0x64, 0xa5}};

constexpr wchar_t kVerifierClass[] = L"Windows.Security.Credentials.UI.UserConsentVerifier";

// The Windows Runtime's entry points, in combase (Windows 8 and later), looked up once. A system
// without them has no user-consent verification.
struct RuntimeCalls {
    UniqueModule combase{LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)};
    HRESULT(WINAPI* activationFactory)
    (HSTRING, REFIID, void**) = entry<decltype(activationFactory)>("RoGetActivationFactory");
    HRESULT(WINAPI* createString)
    (const wchar_t*, UINT32, HSTRING*) = entry<decltype(createString)>("WindowsCreateString");
    HRESULT(WINAPI* deleteString)(HSTRING) = entry<decltype(deleteString)>("WindowsDeleteString");

    template <class F> F entry(const char* name) const {
        return combase ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(combase.get(), name)))
                       : nullptr;
    }
    bool usable() const { return activationFactory && createString && deleteString; }
};

const RuntimeCalls& runtime() {
    static const RuntimeCalls calls;
    return calls;
}

class RuntimeString {
  public:
    explicit RuntimeString(const std::wstring& text) {
        if (FAILED(runtime().createString(text.c_str(), static_cast<UINT32>(text.size()), &s_))) s_ = nullptr;
    }
    ~RuntimeString() {
        if (s_) runtime().deleteString(s_);
    }
    RuntimeString(const RuntimeString&) = delete;
    RuntimeString& operator=(const RuntimeString&) = delete;
    HSTRING get() const { return s_; }

  private:
    HSTRING s_ = nullptr;
};

template <class Factory> bool verifierFactory(const GUID& id, ComRef<Factory>& factory) {
    if (!runtime().usable()) return false;
    const RuntimeString name(kVerifierClass);
    return name.get() && SUCCEEDED(runtime().activationFactory(name.get(), id, factory.putVoid())) &&
           factory.p;
}

// Waits for an operation to end, calling `wait` between looks; its result, or nothing when it
// failed, was cancelled or never answered.
template <class Wait> std::optional<std::int32_t> resultOf(IInspectable* operation, Wait wait) {
    ComRef<IAsyncInfoStatus> info;
    if (!operation || FAILED(operation->QueryInterface(kAsyncInfoId, info.putVoid())) || !info.p)
        return std::nullopt;
    std::int32_t status = kStarted;
    while (SUCCEEDED(info.p->get_Status(&status)) && status == kStarted)
        if (!wait()) {
            info.p->Cancel();
            return std::nullopt;
        }
    std::int32_t result = -1;
    if (FAILED(static_cast<IAsyncOperationOfEnum*>(operation)->GetResults(&result))) return std::nullopt;
    return result;
}

// Whether Windows Hello is set up for this user now. The system may take a moment to answer: it
// is given `patience`, after which the answer is no.
bool availableNow(std::chrono::milliseconds patience) {
    const ComApartment apartment{COINIT_MULTITHREADED};
    ComRef<IUserConsentVerifierStatics> verifier;
    if (!verifierFactory(kStaticsId, verifier)) return false;
    ComRef<IInspectable> operation;
    if (FAILED(verifier.p->CheckAvailabilityAsync(operation.put()))) return false;
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    const std::optional<std::int32_t> answer = resultOf(operation.p, [giveUp] {
        Sleep(20);
        return std::chrono::steady_clock::now() < giveUp;
    });
    return answer == kAvailable;
}

// What the system last said, read and written on the UI thread only; `asking` keeps a second
// prompt from opening over the first.
struct HelloState {
    bool known = false;
    bool available = false;
    bool checking = false;
    bool asking = false;
};

// The system's prompt over `owner`; the window's messages keep flowing meanwhile, as under a
// message box. A WM_QUIT that arrives is put back for the main loop.
bool verifyNow(HWND owner, std::string_view reason) {
    const ComApartment apartment{COINIT_APARTMENTTHREADED};
    ComRef<IUserConsentVerifierInterop> verifier;
    if (!verifierFactory(kInteropId, verifier)) return false;
    const RuntimeString message(w(reason));
    ComRef<IInspectable> operation;
    if (!message.get() || FAILED(verifier.p->RequestVerificationForWindowAsync(owner, message.get(),
                                                                                kVerificationOperation,
                                                                                operation.putVoid())))
        return false;
    bool quit = false;
    WPARAM quitCode = 0;
    const std::optional<std::int32_t> answer = resultOf(operation.p, [&] {
        if (quit) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        for (MSG msg; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = msg.wParam;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return true;
    });
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    return answer == kVerified;
}

} // namespace

UserConsent windowsHello(App& app) {
    auto state = std::make_shared<HelloState>();
    UserConsent consent;
    // Never asked (the lock's form, opened with the lock off): the system is asked here and now,
    // once, on the UI thread, so it is given two seconds at most. While a check runs on its task,
    // the last answer stands.
    consent.available = [state] {
        if (!state->known && !state->checking) {
            state->available = availableNow(std::chrono::seconds(2));
            state->known = true;
        }
        return state->available;
    };
    consent.verify = [state, &app](std::string_view reason) {
        if (!state->available || state->asking) return false;
        state->asking = true;
        const bool verified = verifyNow(static_cast<HWND>(app.hwnd), reason);
        state->asking = false;
        return verified;
    };
    consent.refresh = [state, &app] {
        if (state->checking) return;
        state->checking = true;
        const auto answered = [state, &app](bool available) -> std::function<void()> {
            return [state, &app, available] {
                state->checking = false;
                state->known = true;
                if (std::exchange(state->available, available) == available) return;
                if (app.host.layout) app.host.layout(app);
                invalidate(app.host);
            };
        };
        startTask(app, TaskSteps{
                           [answered]() { return answered(availableNow(std::chrono::seconds(10))); },
                           [answered](Error) { return answered(false); },
                       });
    };
    return consent;
}

} // namespace velquin
