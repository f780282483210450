/*
 * Lets screen readers see and use the main window through IAccessible. A reader's WM_GETOBJECT
 * reaches onGetObject, which hands out an Accessible for the client area, the card list or the
 * menu bar; such an object holds just a Link and its node kind and works its answers out from App
 * when asked. The objects of a window share that Link, and disconnectAccessible clears its app
 * pointer so that objects still held by clients stop reading App. In the other direction,
 * focusCard, copyCode and notifyAccessibleChanges update the state first and then raise events,
 * because a reader comes back with questions when it hears one.
 */
#include "shell/accessibility_win.h"

#include "menus/menu_model.h"
#include "render/card_layout.h"
#include "service/com_win.h"
#include "service/handle_win.h"
#include "service/text_win.h"
#include "session/timing.h"
#include "shell/accessible_text.h"
#include "shell/card_focus.h"
#include "session/clipboard.h"
#include "session/host.h"
#include "shell/copy_mark_win.h"

#include <oleacc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwctype>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace velquin {

namespace {

static_assert(EVENT_OBJECT_LIVEREGIONCHANGED == 0x8019);
static_assert(kCodesListObjectId > 0 && kMenuBarObjectId > 0, "the system's own object ids are 0 and below");

// oleacc is not one of the DLLs the exe imports (it must start on a bare system with only those),
// and BSTRs come from oleaut32: both are looked up once, when a reader first asks. Without them
// the window answers WM_GETOBJECT as any window does.
struct OleCalls {
    // The modules are declared before the function pointers because members are initialised in
    // order of declaration, and the pointers are looked up in these modules. The search is limited
    // to the system directory.
    UniqueModule oleacc{LoadLibraryExW(L"oleacc.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)};
    UniqueModule oleaut{LoadLibraryExW(L"oleaut32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)};
    LRESULT(WINAPI* lresultFromObject)
    (REFIID, WPARAM, LPUNKNOWN) = entry<decltype(lresultFromObject)>(oleacc, "LresultFromObject");
    HRESULT(WINAPI* objectFromWindow)
    (HWND, DWORD, REFIID, void**) = entry<decltype(objectFromWindow)>(oleacc, "AccessibleObjectFromWindow");
    BSTR(WINAPI* allocString)
    (const OLECHAR*, UINT) = entry<decltype(allocString)>(oleaut, "SysAllocStringLen");

    // Gives null both when the module did not load and when it lacks the name, so a caller has one
    // test to make before the call.
    template <class F> static F entry(const UniqueModule& module, const char* name) {
        return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module.get(), name)))
                      : nullptr;
    }
};

const OleCalls& ole() {
    static const OleCalls calls;
    return calls;
}

// Objects handed out are marshalled from the UI thread's single-threaded apartment, so every call
// a client makes from elsewhere arrives here, on the thread that owns App, while it pumps.
void joinApartment() {
    // One apartment per thread, entered on the first call and held until the thread ends; later
    // calls on the same thread do nothing.
    thread_local const ComApartment apartment{COINIT_APARTMENTTHREADED};
    (void)apartment;
}

// What the objects of one main window share. Clients may keep an object after the window has
// gone; `app` is cleared then and every call answers "disconnected".
struct Link {
    App* app = nullptr;
    HWND hwnd = nullptr;
    // The thread that made the link; usable() turns away calls that arrive on another one.
    DWORD thread = 0;
    std::string announcement; // the status line of the main screen
    std::string shape;        // the screen and its element count when last painted
    std::string status;       // the sign-in or connection status when last painted
};

// At most one link is current at a time. Accessible objects hold shares of their own, so a link
// replaced here lives on until the last of them is released.
std::shared_ptr<Link>& currentLink() {
    static std::shared_ptr<Link> link;
    return link;
}

std::shared_ptr<Link> linkFor(App& app) {
    std::shared_ptr<Link>& link = currentLink();
    if (!link || link->app != &app || link->hwnd != app.hwnd) {
        // Objects of the previous window still hold the old link; clearing its app makes them
        // answer "disconnected" instead of describing the new window. The new link starts with an
        // empty shape, which notifyAccessibleChanges takes as nothing painted yet.
        if (link) link->app = nullptr;
        link = std::make_shared<Link>();
        link->app = &app;
        link->hwnd = app.hwnd;
        link->thread = GetCurrentThreadId();
    }
    return link;
}

// The lock screen is no main screen: no card, list or menu bar reaches a reader while locked.
bool mainScreen(const App& app) {
    return app.authenticated && !app.offline && !isLocked(app.lock);
}

// Child ids of the list count through this filtered list, not through app.items: when a search
// leaves the fourth and seventh items, child 2 is the seventh.
ItemList shownCards(const App& app) {
    return filteredItems(app.items, app.searchText);
}

RECT clientRect(HWND hwnd) {
    RECT rc{};
    GetClientRect(hwnd, &rc);
    return rc;
}

// Calls allocString without a test, which holds because onGetObject hands out no object while that
// entry is missing. The string belongs to whoever receives it.
BSTR bstr(std::string_view text) {
    const std::wstring wide = w(text);
    return ole().allocString(wide.c_str(), static_cast<UINT>(wide.size()));
}

HRESULT putText(BSTR* out, std::string_view text) {
    if (!out) return E_POINTER;
    *out = bstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// One element as a reader sees it: the object itself (child 0) or one of its simple children.
struct Element {
    std::string name;
    long role = ROLE_SYSTEM_CLIENT;
    long state = 0;
    std::string action;
    std::string shortcut;
    // Left empty for elements without a known place: accLocation then reports the member as not
    // found, and accHitTest passes over them.
    std::optional<Rect> where; // client coordinates
};

// VariantInit lives in oleaut32, which the exe does not import.
void clear(VARIANT* v) {
    // Only the type tag is written. An output VARIANT may arrive uninitialised, so nothing it
    // seems to hold may be freed here.
    v->vt = VT_EMPTY;
}

long screenTextRole(ScreenTextRole role) {
    return role == ScreenTextRole::Tab ? ROLE_SYSTEM_PAGETAB : ROLE_SYSTEM_STATICTEXT;
}

enum class Node { Client, List, MenuBar };

// One class plays all three nodes, and node_ decides what a child id means. The client's children
// are the menu bar, the list and the status line, or the screen's texts when the main screen is
// not shown; the other two have cards or menus as simple children, numbered from 1. Methods clear
// their output first, then check usable(), and only then touch App.
class Accessible final : public IAccessible {
  public:
    Accessible(std::shared_ptr<Link> link, Node node) : link_(std::move(link)), node_(node) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // The three interfaces form a single line of inheritance, so one pointer serves for all of
        // them.
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) || riid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied out first because refs_ is gone once the object has deleted itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IDispatch: readers call the vtable; nothing is scripted through names.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        if (const HRESULT hr = usable(); FAILED(hr)) return hr;
        // The list and the menu bar have the client object as their parent; the client's own
        // parent is the system's object for the window, asked for below.
        if (node_ != Node::Client) return newObject(link_, Node::Client, parent);
        if (!ole().objectFromWindow) return S_FALSE;
        return ole().objectFromWindow(link_->hwnd, static_cast<DWORD>(OBJID_WINDOW), __uuidof(IDispatch),
                                      reinterpret_cast<void**>(parent));
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        if (const HRESULT hr = usable(); FAILED(hr)) return hr;
        *count = childCount();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (const HRESULT hr = usable(); FAILED(hr)) return hr;
        const std::optional<long> id = childId(child);
        // Child 0 is this object itself, which is no child of its own.
        if (!id || *id == CHILDID_SELF) return E_INVALIDARG;
        if (const std::optional<Node> object = childObject(*id)) return newObject(link_, *object, out);
        return S_FALSE; // a simple element: its parent answers for it
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        return answer(child, name, [](const Element& e) { return e.name; });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT, BSTR* value) override {
        if (value) *value = nullptr;
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT, BSTR* text) override {
        if (text) *text = nullptr;
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return number(child, role, [](const Element& e) { return e.role; });
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return number(child, state, [](const Element& e) { return e.state; });
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override {
        if (help) *help = nullptr;
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
        if (file) *file = nullptr;
        if (topic) *topic = 0;
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override {
        return answer(child, keys, [](const Element& e) { return e.shortcut; });
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        if (!focus) return E_POINTER;
        clear(focus);
        if (const HRESULT hr = usable(); FAILED(hr)) return hr;
        const App& app = *link_->app;
        if (GetFocus() != link_->hwnd) return S_FALSE;
        // The client passes the question down: on the main screen it names the list as the focused
        // object, and the list in turn names the card. With focusedCard 2 the list answers child
        // 3; with no card focused it answers itself.
        if (node_ == Node::Client) {
            if (mainScreen(app)) return objectVariant(Node::List, focus);
            return idVariant(CHILDID_SELF, focus);
        }
        if (node_ == Node::List && mainScreen(app))
            return idVariant(focusedIndex() >= 0 ? focusedIndex() + 1 : CHILDID_SELF, focus);
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        if (!selection) return E_POINTER;
        clear(selection);
        if (const HRESULT hr = usable(); FAILED(hr)) return hr;
        // The focused card doubles as the selection, so the two cannot disagree.
        if (node_ == Node::List && focusedIndex() >= 0) return idVariant(focusedIndex() + 1, selection);
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return answer(child, action, [](const Element& e) { return e.action; });
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        if (const HRESULT hr = usable(); FAILED(hr)) return hr;
        const std::optional<long> id = childId(child);
        if (!id || *id < 0 || *id > childCount()) return E_INVALIDARG;
        if (node_ != Node::List || *id == CHILDID_SELF) return DISP_E_MEMBERNOTFOUND;
        if (flags & (SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION)) {
            // The window takes the keyboard first, because notifyCardFocus, reached through
            // focusCard, stays silent while the focus is elsewhere.
            SetFocus(link_->hwnd);
            focusCard(*link_->app, *id - 1);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override {
        if (!left || !top || !width || !height) return E_POINTER;
        *left = *top = *width = *height = 0;
        if (const HRESULT hr = usable(); FAILED(hr)) return hr;
        const std::optional<Element> e = element(child);
        if (!e) return E_INVALIDARG;
        if (!e->where) return DISP_E_MEMBERNOTFOUND;
        // Elements are kept in client coordinates and readers expect screen ones; only the corner
        // needs converting, as the size is the same in both.
        POINT corner{e->where->left, e->where->top};
        ClientToScreen(link_->hwnd, &corner);
        *left = corner.x;
        *top = corner.y;
        *width = e->where->width();
        *height = e->where->height();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        if (!end) return E_POINTER;
        clear(end);
        if (const HRESULT hr = usable(); FAILED(hr)) return hr;
        const std::optional<long> id = childId(start);
        const long count = childCount();
        if (!id || *id < 0 || *id > count) return E_INVALIDARG;
        // 0 stands for "nothing there". First and last child make sense from the object itself,
        // the sibling directions from one of its children. With three children, next from 3 gives
        // 4 and previous from 1 gives 0, and both end in S_FALSE below.
        long to = 0;
        switch (direction) {
        case NAVDIR_FIRSTCHILD: to = *id == CHILDID_SELF ? 1 : 0; break;
        case NAVDIR_LASTCHILD: to = *id == CHILDID_SELF ? count : 0; break;
        case NAVDIR_NEXT:
        case NAVDIR_DOWN:
        case NAVDIR_RIGHT: to = *id == CHILDID_SELF ? 0 : *id + 1; break;
        case NAVDIR_PREVIOUS:
        case NAVDIR_UP:
        case NAVDIR_LEFT: to = *id == CHILDID_SELF ? 0 : *id - 1; break;
        default: return E_INVALIDARG;
        }
        if (to < 1 || to > count) return S_FALSE;
        // A child that has an object of its own must be returned as that object; the others go
        // back as plain ids.
        if (const std::optional<Node> object = childObject(to)) return objectVariant(*object, end);
        return idVariant(to, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* hit) override {
        if (!hit) return E_POINTER;
        clear(hit);
        if (const HRESULT hr = usable(); FAILED(hr)) return hr;
        POINT at{x, y};
        ScreenToClient(link_->hwnd, &at);
        const RECT rc = clientRect(link_->hwnd);
        if (at.x < rc.left || at.y < rc.top || at.x >= rc.right || at.y >= rc.bottom) return S_FALSE;
        const long count = childCount();
        for (long id = 1; id <= count; ++id) {
            const std::optional<Element> e = elementOf(id);
            if (!e || !e->where || !e->where->contains(at.x, at.y)) continue;
            // A point on the right or bottom edge belongs to whatever lies beyond it: an element
            // from x 10 to 20 takes 10 up to 19, so two that touch do not both claim 20.
            if (e->where->bottom == at.y || e->where->right == at.x) continue; // edges are half-open here
            if (const std::optional<Node> object = childObject(id)) return objectVariant(*object, hit);
            return idVariant(id, hit);
        }
        // Points on the status line or on the texts of the other screens end here too, since those
        // elements carry no rectangle.
        return idVariant(CHILDID_SELF, hit);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        if (const HRESULT hr = usable(); FAILED(hr)) return hr;
        const std::optional<long> id = childId(child);
        if (!id || *id < 0 || *id > childCount()) return E_INVALIDARG;
        App& app = *link_->app;
        if (node_ == Node::List && *id > 0) {
            focusCard(app, *id - 1);
            // The index fits because childCount counted this same filtered list, and counts 0 away
            // from the main screen, where no id above 0 passes the check.
            const ItemList cards = shownCards(app);
            copyCode(app, cards[static_cast<std::size_t>(*id - 1)]);
            return S_OK;
        }
        if (node_ == Node::MenuBar && *id > 0) {
            // The popup runs a modal loop of its own; it opens once this call has returned.
            const std::string& title = app.menus[static_cast<std::size_t>(*id - 1)].title;
            // The title's first letter goes along in lower case as the menu's key, as if Alt and
            // that letter had been pressed: "Settings" sends 's'.
            PostMessageW(link_->hwnd, WM_SYSCOMMAND, SC_KEYMENU,
                         title.empty() ? 0 : std::towlower(w(title)[0]));
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

    static HRESULT newObject(const std::shared_ptr<Link>& link, Node node, IDispatch** out) {
        // A failed allocation has to come back as an error code, because a C++ exception must not
        // cross a COM call.
        auto* object = new (std::nothrow) Accessible(link, node);
        if (!object) return E_OUTOFMEMORY;
        *out = object; // the one reference it was born with
        return S_OK;
    }

  private:
    std::shared_ptr<Link> link_;
    Node node_;
    std::atomic<ULONG> refs_{1};

    // Has to pass before anything reads link_->app. The window is tested as well as the pointer,
    // since it can be destroyed before the link is cut, and the thread is tested because App is
    // read here without a lock.
    HRESULT usable() const {
        if (!link_->app || !IsWindow(link_->hwnd)) return CO_E_OBJNOTCONNECTED;
        if (GetCurrentThreadId() != link_->thread) return RPC_E_WRONG_THREAD;
        return S_OK;
    }

    // Ids are accepted as VT_I4 alone; for any other type the callers answer E_INVALIDARG or,
    // through element(), have no element to describe.
    static std::optional<long> childId(const VARIANT& v) {
        if (v.vt != VT_I4) return std::nullopt;
        return v.lVal;
    }

    // app.focusedCard can lag behind the list, for example when a search leaves three cards while
    // it still says 5; such an index counts as no focus (-1).
    int focusedIndex() const {
        const App& app = *link_->app;
        const int count = static_cast<int>(shownCards(app).size());
        return mainScreen(app) && app.focusedCard >= 0 && app.focusedCard < count ? app.focusedCard : -1;
    }

    long childCount() const {
        const App& app = *link_->app;
        switch (node_) {
        case Node::Client:
            // The status line's id serves as the count, so it has to stay the highest of the
            // client's ids. A child added to the client needs an id below it, and a case of its
            // own in elementOf.
            return mainScreen(app) ? kStatusChildId : static_cast<long>(screenTexts(app).size());
        case Node::List: return mainScreen(app) ? static_cast<long>(shownCards(app).size()) : 0;
        case Node::MenuBar: return mainScreen(app) ? static_cast<long>(app.menus.size()) : 0;
        }
        return 0;
    }

    // Names the children that are objects themselves. The status line, the cards and the menus are
    // not, so their parent answers for them.
    std::optional<Node> childObject(long id) const {
        if (node_ != Node::Client || !mainScreen(*link_->app)) return std::nullopt;
        if (id == 1) return Node::MenuBar;
        if (id == 2) return Node::List;
        return std::nullopt;
    }

    // The range check that elementOf relies on: it indexes cards, menus and texts by id - 1
    // without looking again.
    std::optional<Element> element(const VARIANT& child) const {
        const std::optional<long> id = childId(child);
        if (!id || *id < 0 || *id > childCount()) return std::nullopt;
        return elementOf(*id);
    }

    // Expects an id from 0 to childCount(). The element is built afresh for each question, so it
    // reflects the window as it is now, and nothing has to be updated when the list changes.
    std::optional<Element> elementOf(long id) const {
        const App& app = *link_->app;
        const HWND hwnd = link_->hwnd;
        const RECT rc = clientRect(hwnd);
        const bool focused = GetFocus() == hwnd;
        if (node_ == Node::Client) {
            if (id == CHILDID_SELF) {
                wchar_t title[128] = {};
                // A longer title is cut to 127 characters and the terminator.
                GetWindowTextW(hwnd, title, 128);
                return Element{narrow(title),
                               ROLE_SYSTEM_CLIENT,
                               focused ? STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED
                                       : STATE_SYSTEM_FOCUSABLE,
                               {},
                               {},
                               Rect{0, 0, rc.right, rc.bottom}};
            }
            if (mainScreen(app)) {
                if (id == 1) return elementOfChild(Node::MenuBar);
                if (id == 2) return elementOfChild(Node::List);
                return Element{
                    link_->announcement, ROLE_SYSTEM_STATICTEXT, STATE_SYSTEM_READONLY, {}, {}, {}};
            }
            const std::vector<ScreenText> texts = screenTexts(app);
            const ScreenText& t = texts[static_cast<std::size_t>(id - 1)];
            return Element{t.text,
                           screenTextRole(t.role),
                           STATE_SYSTEM_READONLY | (t.selected ? STATE_SYSTEM_SELECTED : 0),
                           {},
                           {},
                           {}};
        }
        if (id == CHILDID_SELF) return elementOfChild(node_);
        if (node_ == Node::MenuBar) {
            const menuHit& m = app.menus[static_cast<std::size_t>(id - 1)];
            std::string shortcut = m.title.empty() ? std::string() : "Alt+" + m.title.substr(0, 1);
            return Element{m.title,
                           ROLE_SYSTEM_MENUITEM,
                           STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_HASPOPUP,
                           std::string(kOpenMenuAction),
                           shortcut,
                           m.rect};
        }
        const ItemList cards = shownCards(app);
        const auto index = static_cast<std::size_t>(id - 1);
        // Uses the same metrics and scroll position as focusCard, so the place reported for a card
        // is the one it was scrolled to.
        const GridMetrics g =
            gridMetrics(app.density, rc.right, rc.bottom, app.searchVisible, cards.size(), app.dpi);
        const Rect r = gridCard(g, index, app.scrollY);
        long state = STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_SELECTABLE;
        if (static_cast<int>(index) == focusedIndex())
            state |= STATE_SYSTEM_SELECTED | (focused ? STATE_SYSTEM_FOCUSED : 0);
        // Edges that merely touch show nothing: with the list starting at y 100, a card whose
        // bottom is 100 is off screen, while one ending at 101 still shows a row of pixels. Such a
        // card stays in the list, so a reader can reach it and have it scrolled into view.
        if (r.bottom <= g.listTop || r.top >= rc.bottom) state |= STATE_SYSTEM_OFFSCREEN;
        return Element{cardAccessibleName(*cards[index], app.hideCodes, remainingSeconds(app, *cards[index])),
                       ROLE_SYSTEM_LISTITEM,
                       state,
                       std::string(kCopyCodeAction),
                       {},
                       r};
    }

    // The list and the menu bar as their own objects (child 0) and as children of the client.
    Element elementOfChild(Node node) const {
        const App& app = *link_->app;
        const RECT rc = clientRect(link_->hwnd);
        if (node == Node::MenuBar)
            return Element{std::string(kMenuBarName),
                           ROLE_SYSTEM_MENUBAR,
                           0,
                           {},
                           {},
                           Rect{0, 0, rc.right, px(kMenuBarHeight, app.dpi)}};
        // Only listTop is taken from these metrics, hence the card count of 0.
        const GridMetrics g = gridMetrics(app.density, rc.right, rc.bottom, app.searchVisible, 0, app.dpi);
        // The list reports the focus as its own only while no card has it; otherwise two elements
        // would claim it at once.
        const bool focused = GetFocus() == link_->hwnd && focusedIndex() < 0;
        // In a window shorter than the area above the list the bottom is held at listTop: with
        // listTop 90 and a client height of 40 the list has height 0 rather than -50.
        return Element{std::string(kCodesListName),
                       ROLE_SYSTEM_LIST,
                       focused ? STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED : STATE_SYSTEM_FOCUSABLE,
                       {},
                       {},
                       Rect{0, g.listTop, rc.right, std::max(g.listTop, static_cast<int>(rc.bottom))}};
    }

    // The shared path of the text properties; `field` picks the one wanted. An element without
    // that text gives S_FALSE and a null string, which tells a reader there is none, whereas an
    // unknown child is an error.
    template <class Field> HRESULT answer(const VARIANT& child, BSTR* out, Field field) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (const HRESULT hr = usable(); FAILED(hr)) return hr;
        const std::optional<Element> e = element(child);
        if (!e) return E_INVALIDARG;
        const std::string text = field(*e);
        if (text.empty()) return S_FALSE;
        return putText(out, text);
    }

    // The counterpart of answer for role and state. Here 0 is a proper value, as the menu bar's
    // state shows, so it is returned like any other.
    template <class Field> HRESULT number(const VARIANT& child, VARIANT* out, Field field) {
        if (!out) return E_POINTER;
        clear(out);
        if (const HRESULT hr = usable(); FAILED(hr)) return hr;
        const std::optional<Element> e = element(child);
        if (!e) return E_INVALIDARG;
        return idVariant(field(*e), out);
    }

    static HRESULT idVariant(long id, VARIANT* out) {
        out->vt = VT_I4;
        out->lVal = id;
        return S_OK;
    }

    // The new object's single reference passes to the VARIANT, and the receiver releases it. On
    // failure `out` keeps the empty type its caller gave it.
    HRESULT objectVariant(Node node, VARIANT* out) const {
        IDispatch* object = nullptr;
        if (const HRESULT hr = newObject(link_, node, &object); FAILED(hr)) return hr;
        out->vt = VT_DISPATCH;
        out->pdispVal = object;
        return S_OK;
    }
};

void raise(HWND hwnd, DWORD event, LONG object, LONG child) {
    if (hwnd) NotifyWinEvent(event, hwnd, object, child);
}

} // namespace

LRESULT onGetObject(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    // The object id is 32 bits wide and may be negative, but can arrive zero-extended in a 64-bit
    // lParam. Narrowing it first restores the sign: 0xFFFFFFFC becomes -4, which is OBJID_CLIENT.
    const LONG id = static_cast<LONG>(static_cast<DWORD>(lp));
    std::optional<Node> node;
    if (id == OBJID_CLIENT) node = Node::Client;
    if (id == kCodesListObjectId) node = Node::List;
    if (id == kMenuBarObjectId) node = Node::MenuBar;
    // The two entries an object cannot do without are tested here, before one exists. The third,
    // objectFromWindow, is tested where it is used, in get_accParent.
    if (!node || !ole().lresultFromObject || !ole().allocString || hwnd != app.hwnd)
        return DefWindowProcW(hwnd, WM_GETOBJECT, wp, lp);
    // The thread must be in its apartment before an object is marshalled from it.
    joinApartment();
    IDispatch* object = nullptr;
    if (FAILED(Accessible::newObject(linkFor(app), *node, &object)))
        return DefWindowProcW(hwnd, WM_GETOBJECT, wp, lp);
    // LresultFromObject keeps its own reference for the client; ours ends here.
    const LRESULT result = ole().lresultFromObject(__uuidof(IAccessible), wp, object);
    object->Release();
    return result;
}

void focusCard(App& app, int index) {
    const ItemList cards = shownCards(app);
    if (cards.empty()) {
        app.focusedCard = -1;
        return;
    }
    // Callers may pass an index past either end: with four cards, 9 becomes 3 and -1 becomes 0.
    app.focusedCard = std::clamp(index, 0, static_cast<int>(cards.size()) - 1);
    // Without a window there is nothing to scroll, repaint or announce; the index alone is kept.
    if (!app.hwnd) return;
    const RECT rc = clientRect(app.hwnd);
    const GridMetrics g =
        gridMetrics(app.density, rc.right, rc.bottom, app.searchVisible, cards.size(), app.dpi);
    // The scroll position is settled before the event goes out, so a reader that asks for the
    // card's place in reply gets the new one.
    app.scrollY = scrollToShowCard(g, app.focusedCard, app.scrollY, rc.bottom);
    InvalidateRect(app.hwnd, nullptr, FALSE);
    notifyCardFocus(app);
}

void copyCode(App& app, const ItemRef& item, CopyWhich which) {
    // Every way of copying comes here: while locked, none of them copies anything.
    if (!item || isLocked(app.lock)) return;
    // An item that yields no code to copy ends the call quietly, with the clipboard, the
    // announcement and the mark left as they were.
    const std::optional<CodeToCopy> code = codeToCopy(*item, app.hideCodes, which);
    if (!code) return;
    const auto now = std::chrono::steady_clock::now();
    // Announcement and mark follow only a successful copy, so neither a listener nor a viewer is
    // told "Copied" when the clipboard was busy. The time at which the code is to be cleared is
    // reckoned from the single `now` taken above.
    if (!copyForAWhile(app, code->code, codeClearTime(app, *item, now, code->periodsAhead))) {
        message(
            app.host, app.hwnd, "Copy Code",
            "The code could not be copied: another program is using the clipboard. Try again in a moment.",
            true);
        return;
    }
    announceCopied(app);
    showCopyMark(app, item, which);
}

void notifyCardFocus(const App& app) {
    if (!mainScreen(app) || !app.hwnd || GetFocus() != app.hwnd) return;
    if (app.focusedCard < 0 || app.focusedCard >= static_cast<int>(shownCards(app).size())) return;
    // The event names the list's object id and a child, 1 more than the index because 0 is the
    // list itself: card 0 is child 1. A reader sends that object id back in WM_GETOBJECT, and
    // onGetObject answers with the list.
    raise(app.hwnd, EVENT_OBJECT_FOCUS, kCodesListObjectId, app.focusedCard + 1);
    raise(app.hwnd, EVENT_OBJECT_SELECTION, kCodesListObjectId, app.focusedCard + 1);
}

void announceCopied(App& app) {
    if (!app.hwnd) return;
    // Stored before the events are raised, since a reader replies to them by asking for the status
    // line's name.
    linkFor(app)->announcement = std::string(kCopiedAnnouncement);
    // The name may already read "Copied" from the last copy: the events go out all the same, so
    // every copy is heard.
    raise(app.hwnd, EVENT_OBJECT_NAMECHANGE, OBJID_CLIENT, kStatusChildId);
    raise(app.hwnd, EVENT_OBJECT_LIVEREGIONCHANGED, OBJID_CLIENT, kStatusChildId);
    raise(app.hwnd, EVENT_SYSTEM_ALERT, OBJID_CLIENT, kStatusChildId);
}

// Compares what is shown with what the link remembers and raises events for the differences alone,
// so repainting an unchanged screen stays silent however often it happens.
void notifyAccessibleChanges(App& app) {
    if (!app.hwnd) return;
    const std::shared_ptr<Link> link = linkFor(app);
    std::string shape, status;
    long statusChild = 0;
    if (mainScreen(app)) {
        // The codes and their seconds are left out of the shape; with them in it, the running
        // countdown would report a reordered list again and again.
        shape = "main " + std::to_string(shownCards(app).size());
    } else {
        const std::vector<ScreenText> texts = screenTexts(app);
        shape = app.offline ? "offline " : "sign-in ";
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // The status is kept out of the shape, so a new message is announced as a changed name
            // and not as a rebuilt screen.
            if (texts[i].role == ScreenTextRole::Status) {
                status = texts[i].text;
                statusChild = static_cast<long>(i) + 1;
            } else {
                // The star makes a change of selected tab count as a new shape even though the
                // texts stay the same.
                shape += texts[i].text + (texts[i].selected ? "*" : "") + "\n";
            }
        }
    }
    // The first shape is just recorded: there is no earlier screen it could differ from. Even an
    // empty main screen gives "main 0", so an empty text cannot mean anything else.
    const bool first = link->shape.empty();
    if (shape != link->shape) {
        link->shape = shape;
        if (!first) {
            raise(app.hwnd, EVENT_OBJECT_REORDER, OBJID_CLIENT, CHILDID_SELF);
            if (mainScreen(app)) raise(app.hwnd, EVENT_OBJECT_REORDER, kCodesListObjectId, CHILDID_SELF);
        }
    }
    if (status != link->status) {
        // A cleared status is remembered but raises nothing. That way the same message, shown
        // again after a gap, differs from the stored empty text and is announced once more.
        link->status = status;
        if (!status.empty()) {
            raise(app.hwnd, EVENT_OBJECT_NAMECHANGE, OBJID_CLIENT, statusChild);
            raise(app.hwnd, EVENT_SYSTEM_ALERT, OBJID_CLIENT, statusChild);
        }
    }
}

void disconnectAccessible(const App& app) {
    std::shared_ptr<Link>& link = currentLink();
    if (link && link->app == &app) {
        // Resetting the pointer alone would not do: clients' objects share the link and would go
        // on reading App through it. A link that belongs to another App is left as it is.
        link->app = nullptr;
        link.reset();
    }
}

} // namespace velquin
