// The main window without a mouse, end to end against the stand-in service: the keys move a
// focus among the cards and copy its code, the ring shows where it is, and a screen reader's
// view of the window (read through Active Accessibility from another thread, as a reader reads
// it) names the cards, the menu titles and the sign-in screen's texts.
#include "forms/forms_win.h"
#include "render/card_layout.h"
#include "session/colour.h"
#include "shell/accessibility_win.h"
#include "shell/accessible_text.h"
#include "shell/card_focus.h"
#include "session/host.h"
#include "shell/host_win.h"
#include "tests/support/main_window_win.h"

#include <gtest/gtest.h>

#include <oleacc.h>
#include <windows.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace velquin {
namespace {

using testsupport::clipboardText;

bool putOnClipboard(const wchar_t* text) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    const std::size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool ok = false;
    if (memory) {
        std::memcpy(GlobalLock(memory), text, bytes);
        GlobalUnlock(memory);
        ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        if (!ok) GlobalFree(memory);
    }
    CloseClipboard();
    return ok;
}

// A client's reference to an accessible object, released when it goes.
struct AccRef {
    IAccessible* p = nullptr;
    AccRef() = default;
    explicit AccRef(IAccessible* a) : p(a) {}
    AccRef(const AccRef&) = delete;
    AccRef& operator=(const AccRef&) = delete;
    AccRef(AccRef&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    ~AccRef() {
        if (p) p->Release();
    }
    IAccessible* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

VARIANT childVar(long id) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

std::string takeText(HRESULT hr, BSTR text) {
    std::string out = SUCCEEDED(hr) && text ? narrow(text) : std::string();
    if (text) SysFreeString(text);
    return out;
}

std::string nameOf(const AccRef& object, long child) {
    BSTR text = nullptr;
    const HRESULT hr = object->get_accName(childVar(child), &text);
    return takeText(hr, text);
}

std::string actionOf(const AccRef& object, long child) {
    BSTR text = nullptr;
    const HRESULT hr = object->get_accDefaultAction(childVar(child), &text);
    return takeText(hr, text);
}

long numberOf(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*), const AccRef& object,
              long child) {
    VARIANT out;
    VariantInit(&out);
    const HRESULT hr = (object.p->*get)(childVar(child), &out);
    const long value = SUCCEEDED(hr) && out.vt == VT_I4 ? out.lVal : -1;
    VariantClear(&out);
    return value;
}
long roleOf(const AccRef& object, long child) {
    return numberOf(&IAccessible::get_accRole, object, child);
}
long stateOf(const AccRef& object, long child) {
    return numberOf(&IAccessible::get_accState, object, child);
}

long childCount(const AccRef& object) {
    long n = -1;
    return SUCCEEDED(object->get_accChildCount(&n)) ? n : -1;
}

AccRef childObject(const AccRef& parent, long child) {
    IDispatch* dispatch = nullptr;
    if (parent->get_accChild(childVar(child), &dispatch) != S_OK || !dispatch) return AccRef{};
    IAccessible* acc = nullptr;
    dispatch->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&acc));
    dispatch->Release();
    return AccRef{acc};
}

AccRef windowObject(HWND hwnd, LONG id) {
    IAccessible* acc = nullptr;
    if (FAILED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(id), __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&acc))))
        return AccRef{};
    return AccRef{acc};
}

// The thread of a screen reader: its own apartment, joined for the length of the reading.
struct ReaderThread {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ReaderThread() = default;
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;
    ~ReaderThread() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

// The focus, selection and name events the window raises, heard as a reader hears them.
struct HeardEvent {
    DWORD event;
    LONG object;
    LONG child;
};
std::vector<HeardEvent> heard;
HWND listenedWindow = nullptr;

void CALLBACK onWinEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
    if (hwnd == listenedWindow) heard.push_back({event, object, child});
}

class KeyboardA11y : public testsupport::MainWindowTest {
  protected:
    void signIn() {
        startSignedIn();
        ASSERT_TRUE(run([&] { return !app->cardHits.empty(); }));
        SetForegroundWindow(app->hwnd);
        // Signed in by the keyboard, the focus was on the Sign In button, now hidden: the window
        // takes it back, so the card keys work without a click.
        ASSERT_TRUE(run([&] { return GetFocus() == app->hwnd; }, 3000)) << "focus left on a hidden control";
    }

    void key(WPARAM vk, HWND to = nullptr) { PostMessageW(to ? to : app->hwnd, WM_KEYDOWN, vk, 1); }

    static void holdControl(bool down) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = down ? 0x80 : 0;
        SetKeyboardState(keys);
    }

    ItemList shown() const { return filteredItems(app->items, app->searchText); }

    GridMetrics grid() const {
        RECT rc{};
        GetClientRect(app->hwnd, &rc);
        return gridMetrics(app->density, rc.right, rc.bottom, app->searchVisible, shown().size(), app->dpi);
    }

    // The card's place on screen as the window last laid the grid out.
    Rect cardRect(int index) const { return gridCard(grid(), static_cast<std::size_t>(index), app->scrollY); }

    // A pixel of the window's client area as the screen shows it.
    COLORREF screenPixel(int x, int y) const {
        POINT at{x, y};
        ClientToScreen(app->hwnd, &at);
        HDC screen = GetDC(nullptr);
        const COLORREF colour = GetPixel(screen, at.x, at.y);
        ReleaseDC(nullptr, screen);
        return colour;
    }

    // The row just inside a card's top edge, half way along: the ring's when focused, else the panel.
    COLORREF cardEdge(int index) const {
        const Rect r = cardRect(index);
        return screenPixel((r.left + r.right) / 2, r.top + 1);
    }
};

TEST_F(KeyboardA11y, KeysMoveTheFocusScrollToItAndCopyItsCode) {
    wireWin32System(system);
    signIn();
    const int count = static_cast<int>(shown().size());
    ASSERT_GE(count, 8); // more cards than one screen holds
    ASSERT_EQ(grid().columns, 1);
    EXPECT_EQ(app->focusedCard, -1);
    EXPECT_FALSE(app->keyboardCues);

    struct Step {
        WPARAM key;
        int expected;
    };
    const int page = visibleRows(grid(), [&] {
        RECT rc{};
        GetClientRect(app->hwnd, &rc);
        return static_cast<int>(rc.bottom);
    }());
    const Step steps[] = {
        {VK_DOWN, 0},        {VK_DOWN, 1}, {VK_UP, 0},      {VK_UP, 0},    {VK_RIGHT, 0},
        {VK_END, count - 1}, {VK_HOME, 0}, {VK_NEXT, page}, {VK_PRIOR, 0},
    };
    for (const Step& s : steps) {
        key(s.key);
        ASSERT_TRUE(run([&] { return app->focusedCard == s.expected; }, 5000))
            << "key " << s.key << " left the focus on " << app->focusedCard << ", not " << s.expected;
        // The focused card is in view, whole.
        const Rect r = cardRect(app->focusedCard);
        RECT rc{};
        GetClientRect(app->hwnd, &rc);
        EXPECT_GE(r.top, grid().listTop) << "card " << app->focusedCard;
        EXPECT_LE(r.bottom, rc.bottom) << "card " << app->focusedCard;
    }
    EXPECT_TRUE(app->keyboardCues);
    key(VK_END);
    ASSERT_TRUE(run([&] { return app->focusedCard == count - 1; }));
    EXPECT_GT(app->scrollY, 0);

    // Enter and Ctrl+C copy the focused card's code.
    key(VK_HOME);
    key(VK_DOWN);
    ASSERT_TRUE(run([&] { return app->focusedCard == 1; }));
    ASSERT_TRUE(putOnClipboard(L"untouched"));
    key(VK_RETURN);
    ASSERT_TRUE(run([&] { return clipboardText() == str(*shown()[1], "code"); })) << clipboardText();

    key(VK_DOWN);
    ASSERT_TRUE(run([&] { return app->focusedCard == 2; }));
    holdControl(true);
    key('C');
    const bool copied = run([&] { return clipboardText() == str(*shown()[2], "code"); });
    holdControl(false);
    EXPECT_TRUE(copied) << clipboardText();

    // Hidden codes are not copied, by key as by click.
    app->hideCodes = true;
    ASSERT_TRUE(putOnClipboard(L"untouched"));
    key(VK_RETURN);
    idle(300);
    EXPECT_EQ(clipboardText(), "untouched");
}

TEST_F(KeyboardA11y, TheRingShowsOnlyOnceTheKeyboardIsUsedAndOnlyWhereTheFocusIs) {
    signIn();
    const COLORREF focus = rgb(app->theme.Focus);
    const COLORREF panel = rgb(app->theme.Panel);
    ASSERT_NE(focus, panel);
    ASSERT_TRUE(run([&] { return cardEdge(0) == panel; })) << std::hex << cardEdge(0);

    key(VK_DOWN);
    ASSERT_TRUE(run([&] { return cardEdge(0) == focus; })) << std::hex << cardEdge(0);
    EXPECT_EQ(cardEdge(1), panel);
    key(VK_DOWN);
    ASSERT_TRUE(run([&] { return cardEdge(1) == focus; })) << std::hex << cardEdge(1);
    EXPECT_EQ(cardEdge(0), panel);

    // Typing searches; Tab goes between the search box and the cards, and the ring is drawn only
    // while the cards have the focus.
    PostMessageW(app->hwnd, WM_CHAR, L'c', 1);
    ASSERT_TRUE(
        run([&] { return app->searchVisible && app->searchText == "c" && GetFocus() == app->search; }));
    EXPECT_EQ(app->focusedCard, 0);
    ASSERT_TRUE(run([&] { return cardEdge(0) == panel; })) << std::hex << cardEdge(0);
    PostMessageW(app->search, WM_CHAR, L'u', 1);
    ASSERT_TRUE(run([&] { return app->searchText == "cu"; }));
    ASSERT_FALSE(shown().empty()); // Cumulus Cloud, and the bank by its account
    key(VK_TAB, app->search);
    ASSERT_TRUE(run([&] { return GetFocus() == app->hwnd; }));
    ASSERT_TRUE(run([&] { return cardEdge(0) == focus; })) << std::hex << cardEdge(0);
    key(VK_TAB);
    ASSERT_TRUE(run([&] { return GetFocus() == app->search; }));
    ASSERT_TRUE(run([&] { return cardEdge(0) == panel; })) << std::hex << cardEdge(0);

    // Typed on the cards, a character goes to the end of the search text.
    key(VK_TAB, app->search);
    ASSERT_TRUE(run([&] { return GetFocus() == app->hwnd; }));
    PostMessageW(app->hwnd, WM_CHAR, L'm', 1);
    ASSERT_TRUE(run([&] { return app->searchText == "cum" && GetFocus() == app->search; }))
        << app->searchText;
}

TEST_F(KeyboardA11y, OnlyANewSearchTextSendsTheFocusBackToTheFirstMatch) {
    signIn();
    PostMessageW(app->hwnd, WM_CHAR, L'c', 1);
    ASSERT_TRUE(run([&] { return app->searchText == "c" && GetFocus() == app->search; }));
    ASSERT_GE(shown().size(), 2u);
    key(VK_TAB, app->search);
    ASSERT_TRUE(run([&] { return GetFocus() == app->hwnd && app->focusedCard == 0; }));
    key(VK_DOWN);
    ASSERT_TRUE(run([&] { return app->focusedCard == 1; }));

    // The box tells of gaining and losing the focus too; the focused card stays where it was.
    key(VK_TAB);
    ASSERT_TRUE(run([&] { return GetFocus() == app->search; }));
    key(VK_TAB, app->search);
    ASSERT_TRUE(run([&] { return GetFocus() == app->hwnd; }));
    idle(200);
    EXPECT_EQ(app->focusedCard, 1);

    // Another text shows other cards: the focus starts again at the first. (The Tab into the box
    // selected its text, so the letter typed replaces it.)
    PostMessageW(app->search, WM_CHAR, L'u', 1);
    ASSERT_TRUE(run([&] { return app->searchText != "c"; })) << app->searchText;
    EXPECT_EQ(app->focusedCard, 0);
}

TEST_F(KeyboardA11y, TheApplicationsKeyOpensTheFocusedCardsEditForm) {
    signIn();
    key(VK_DOWN);
    key(VK_DOWN);
    key(VK_DOWN);
    ASSERT_TRUE(run([&] { return app->focusedCard == 2; }));
    const std::string title = str(*shown()[2], "title");
    std::string named;
    testsupport::Driver user([&] {
        // Shown once its fields are made and filled; found before that, it may have none yet.
        HWND form = nullptr;
        if (!testsupport::waitFor([&] {
                return (form = FindWindowW(kFormWindowClass, L"Customize Code")) != nullptr && IsWindowVisible(form);
            }))
            return;
        HWND name = GetDlgItem(form, kFormFieldFirst);
        wchar_t text[256] = {};
        GetWindowTextW(name, text, 256);
        named = narrow(text);
        PostMessageW(form, WM_CLOSE, 0, 0);
    });
    // What the system sends for the Applications key and Shift+F10: a context menu at (-1, -1).
    PostMessageW(app->hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(app->hwnd), MAKELPARAM(-1, -1));
    ASSERT_TRUE(run([&] { return user.finished(); }, 30000));
    EXPECT_EQ(named, title);
    EXPECT_TRUE(run([&] { return !FindWindowW(kFormWindowClass, nullptr) && IsWindowEnabled(app->hwnd); }));
}

// The menu of the open popup, or null when none shows.
HMENU openPopupMenu() {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (!popup || !IsWindowVisible(popup)) return nullptr;
    return reinterpret_cast<HMENU>(SendMessageW(popup, 0x01E1 /* MN_GETHMENU */, 0, 0));
}

TEST_F(KeyboardA11y, AltLettersOpenThePaintedMenusAndTheArrowsWalkAlongTheBar) {
    signIn();
    std::vector<HMENU> opened;
    bool closed = false;
    testsupport::Driver user([&] {
        // Each step: the popup that must be open, then the key pressed in it.
        const std::pair<std::size_t, WPARAM> steps[] = {{1, VK_RIGHT}, {2, VK_LEFT},  {1, VK_LEFT},
                                                        {0, VK_LEFT},  {4, VK_RIGHT}, {0, VK_RIGHT},
                                                        {1, VK_RETURN}};
        for (const auto& [index, press] : steps) {
            HMENU want = app->menus[index].menu;
            if (!testsupport::waitFor([&] { return openPopupMenu() == want; }, 10000)) return;
            opened.push_back(want);
            PostMessageW(FindWindowW(L"#32768", nullptr), WM_KEYDOWN, press, 1);
        }
        closed = testsupport::waitFor([] { return openPopupMenu() == nullptr; }, 10000);
    });
    PostMessageW(app->hwnd, WM_SYSCHAR, L'c', 1 << 29); // Alt+C: Codes
    ASSERT_TRUE(run([&] { return user.finished(); }, 60000));
    EXPECT_EQ(opened.size(), 7u);
    EXPECT_TRUE(closed);
    // Opened from the keyboard, the popup had its first item selected: Enter chose "Search...".
    EXPECT_TRUE(run([&] { return app->searchVisible; }, 5000));
}

TEST_F(KeyboardA11y, AReaderHearsTheCardsTheMenuTitlesAndTheFocus) {
    wireWin32System(system);
    signIn();
    listenedWindow = app->hwnd;
    heard.clear();
    const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_NAMECHANGE, nullptr,
                                               onWinEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_TRUE(hook);

    key(VK_DOWN);
    key(VK_DOWN);
    ASSERT_TRUE(run([&] { return app->focusedCard == 1; }));

    // What the reader should hear, less the seconds, which go on counting while it reads.
    const auto expectedNames = [&] {
        std::vector<std::string> names;
        for (const ItemRef& item : shown())
            names.push_back(cardAccessibleName(*item, app->hideCodes, 0));
        return names;
    };
    const std::vector<std::string> before = expectedNames();

    struct Reading {
        long rootRole = 0, rootChildren = 0, listRole = 0, listChildren = 0, menuRole = 0, menuChildren = 0;
        std::vector<std::string> names, menuNames;
        std::vector<long> itemRoles, itemStates;
        std::string action, status;
        long focus = 0;
    } got;
    testsupport::Driver reader([&] {
        ReaderThread com;
        const AccRef root = windowObject(app->hwnd, OBJID_CLIENT);
        if (!root) return;
        got.rootRole = roleOf(root, CHILDID_SELF);
        got.rootChildren = childCount(root);
        const AccRef menu = childObject(root, 1);
        const AccRef list = childObject(root, 2);
        if (!menu || !list) return;
        got.menuRole = roleOf(menu, CHILDID_SELF);
        got.menuChildren = childCount(menu);
        for (long i = 1; i <= got.menuChildren; ++i)
            got.menuNames.push_back(nameOf(menu, i));
        got.listRole = roleOf(list, CHILDID_SELF);
        got.listChildren = childCount(list);
        for (long i = 1; i <= got.listChildren; ++i) {
            got.names.push_back(nameOf(list, i));
            got.itemRoles.push_back(roleOf(list, i));
            got.itemStates.push_back(stateOf(list, i));
        }
        got.action = actionOf(list, 3);
        VARIANT focus;
        VariantInit(&focus);
        if (list->get_accFocus(&focus) == S_OK && focus.vt == VT_I4) got.focus = focus.lVal;
        // The default action of the third item copies its code and announces it.
        list->accDoDefaultAction(childVar(3));
        got.status = nameOf(root, kStatusChildId);
    });
    ASSERT_TRUE(run([&] { return reader.finished(); }, 30000));
    const std::vector<std::string> after = expectedNames();

    EXPECT_EQ(got.rootRole, ROLE_SYSTEM_CLIENT);
    EXPECT_EQ(got.rootChildren, 3);
    EXPECT_EQ(got.menuRole, ROLE_SYSTEM_MENUBAR);
    EXPECT_EQ(got.menuNames, (std::vector<std::string>{"File", "Codes", "Account", "Settings", "Help"}));
    EXPECT_EQ(got.listRole, ROLE_SYSTEM_LIST);
    ASSERT_EQ(got.listChildren, static_cast<long>(before.size()));
    ASSERT_EQ(got.names.size(), before.size());
    const std::regex seconds(", [0-9]+ seconds? left$");
    for (std::size_t i = 0; i < got.names.size(); ++i) {
        EXPECT_TRUE(std::regex_search(got.names[i], seconds)) << got.names[i];
        const std::string name = std::regex_replace(got.names[i], seconds, ", 0 seconds left");
        EXPECT_TRUE(name == before[i] || name == after[i]) << got.names[i] << " vs " << before[i];
        EXPECT_EQ(got.itemRoles[i], ROLE_SYSTEM_LISTITEM);
        EXPECT_EQ((got.itemStates[i] & STATE_SYSTEM_FOCUSED) != 0, i == 1) << i;
    }
    // The list is the stand-in's, in its order: an untitled entry is read as the card draws it,
    // and an eight-digit code in two groups of four.
    EXPECT_EQ(got.names[0].rfind("Northwind Mail, demo@velquin.test, code ", 0), 0u) << got.names[0];
    EXPECT_TRUE(std::regex_search(got.names[2],
                                  std::regex("^Harbor Bank, customer 0042 1187, code [0-9]{4} [0-9]{4}, ")))
        << got.names[2];
    EXPECT_EQ(got.names[9].rfind("Velquin, untitled@velquin.test, code ", 0), 0u) << got.names[9];
    // Cards scrolled out of view are in the list all the same, marked as such.
    EXPECT_NE(got.itemStates.back() & STATE_SYSTEM_OFFSCREEN, 0);
    EXPECT_EQ(got.itemStates.front() & STATE_SYSTEM_OFFSCREEN, 0);
    EXPECT_EQ(got.action, "Copy code");
    EXPECT_EQ(got.focus, 2);
    EXPECT_EQ(got.status, "Copied");
    EXPECT_TRUE(run([&] { return clipboardText() == str(*shown()[2], "code"); })) << clipboardText();
    EXPECT_EQ(app->focusedCard, 2);

    // The focus moves were raised for the list's items, and the copy as a name change.
    ASSERT_TRUE(run(
        [&] {
            bool focusOnThird = false, copiedName = false;
            for (const HeardEvent& e : heard) {
                focusOnThird |=
                    e.event == EVENT_OBJECT_FOCUS && e.object == kCodesListObjectId && e.child == 3;
                copiedName |= e.event == EVENT_OBJECT_NAMECHANGE && e.object == OBJID_CLIENT &&
                              e.child == kStatusChildId;
            }
            return focusOnThird && copiedName;
        },
        5000));
    bool focusOnSecond = false;
    for (const HeardEvent& e : heard)
        focusOnSecond |= e.event == EVENT_OBJECT_FOCUS && e.object == kCodesListObjectId && e.child == 2;
    EXPECT_TRUE(focusOnSecond);
    UnhookWinEvent(hook);
}

TEST_F(KeyboardA11y, TheSignInScreenIsReadAsItIsPainted) {
    start();
    ASSERT_TRUE(run([&] { return !app->offline && !app->connectionLoading; }));
    app->loginStatus = "The e-mail address or password is not correct.";
    InvalidateRect(app->hwnd, nullptr, FALSE);
    std::vector<std::string> names;
    std::vector<long> roles;
    testsupport::Driver reader([&] {
        ReaderThread com;
        const AccRef root = windowObject(app->hwnd, OBJID_CLIENT);
        if (!root) return;
        for (long i = 1, n = childCount(root); i <= n; ++i) {
            names.push_back(nameOf(root, i));
            roles.push_back(roleOf(root, i));
        }
    });
    ASSERT_TRUE(run([&] { return reader.finished(); }, 30000));
    EXPECT_EQ(names,
              (std::vector<std::string>{"Velquin", "Password", "Link Code", "Recovery", "Email address",
                                        "Password", "The e-mail address or password is not correct."}));
    ASSERT_EQ(roles.size(), 7u);
    EXPECT_EQ(roles[1], ROLE_SYSTEM_PAGETAB);
    EXPECT_EQ(roles[6], ROLE_SYSTEM_STATICTEXT);
}

} // namespace
} // namespace velquin
