// A screen reader of its own process, for the tests: it reads every name and value in a window's
// accessibility tree through MSAA, as a reader does from outside, and writes them to a file, one
// UTF-8 line each. Its arguments: the window's handle (decimal) or class name, and the file.
// Exit code 0 once the tree was read, 2 when the window gave no object, 1 on bad arguments or an
// unwritable file.
#include <oleacc.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
    const int len = static_cast<int>(wcslen(text));
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, len, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, len, out.data(), n, nullptr, nullptr);
    return out;
}

// Each child that is an object of its own is walked too.
void readTree(IAccessible* object, std::vector<std::string>& texts, int depth = 0) {
    if (!object || depth > 6) return;
    const auto read = [&](const VARIANT& child) {
        BSTR text = nullptr;
        if (SUCCEEDED(object->get_accName(child, &text)) && text) texts.push_back(utf8(text));
        if (text) SysFreeString(text);
        text = nullptr;
        if (SUCCEEDED(object->get_accValue(child, &text)) && text) texts.push_back(utf8(text));
        if (text) SysFreeString(text);
    };
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    read(self);
    long count = 0;
    if (FAILED(object->get_accChildCount(&count)) || count <= 0) return;
    std::vector<VARIANT> children(static_cast<std::size_t>(count));
    long got = 0;
    if (FAILED(AccessibleChildren(object, 0, count, children.data(), &got))) return;
    for (long i = 0; i < got; ++i) {
        VARIANT& child = children[static_cast<std::size_t>(i)];
        if (child.vt == VT_DISPATCH && child.pdispVal) {
            IAccessible* inner = nullptr;
            if (SUCCEEDED(child.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&inner)))) {
                readTree(inner, texts, depth + 1);
                inner->Release();
            }
        } else if (child.vt == VT_I4) {
            read(child);
        }
        VariantClear(&child);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 1;
    // A handle, or the class name of a top-level window (to read a running program by hand).
    const HWND window = iswdigit(argv[1][0]) ? reinterpret_cast<HWND>(static_cast<INT_PTR>(_wtoi64(argv[1])))
                                             : FindWindowW(argv[1], nullptr);
    std::vector<std::string> texts;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IAccessible* root = nullptr;
    const bool reached = SUCCEEDED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                                              __uuidof(IAccessible), reinterpret_cast<void**>(&root))) &&
                         root;
    if (reached) {
        readTree(root, texts);
        root->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    FILE* out = _wfopen(argv[2], L"wb");
    if (!out) return 1;
    for (const std::string& text : texts)
        std::fprintf(out, "%s\n", text.c_str());
    std::fclose(out);
    return reached ? 0 : 2;
}
