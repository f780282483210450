#pragma once
// The records of an input form and of the reorder window: what a flow asks for and what it gets
// back. They sit under the application record because the main window's hand-off queue carries
// form requests, and the window seams in App take and return them.
#include "service/secret.h"
#include "session/bounded_queue.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquin {

// One field of a form. The key "color" makes a colour field and "link_code_display" a
// large-print edit box (both compared case-sensitively).
struct FieldSpec {
    std::string Key;
    std::string Label;
    bool Secret = false; // typed text is masked; ignored for colour fields
    std::string Value;   // the initial text; a colour field's colour as "#RRGGBB"
};

// The one answer of a form: the values (primary button only), a cancellation, or the danger
// action.
// Every typed value is kept as a Secret: a form does not know which of its fields hold
// credentials once it has answered, and plain names cost nothing to wipe.
struct FormResult {
    std::optional<std::map<std::string, Secret>> Values;
    bool Cancel = false;
    std::string Action; // "danger" after the danger button

    friend bool operator==(const FormResult&, const FormResult&) = default;
};

inline FormResult cancelledResult() {
    return FormResult{std::nullopt, true, {}};
}

// The value typed for `key` ("" when there is none), read in place.
inline std::string_view valueOf(const FormResult& result, const std::string& key) {
    if (!result.Values) return {};
    const auto it = result.Values->find(key);
    return it == result.Values->end() ? std::string_view() : it->second.view();
}

// Takes the value typed for `key` out of the answer, leaving nothing of it behind there.
inline Secret takeValue(FormResult& result, const std::string& key) {
    if (!result.Values) return {};
    const auto it = result.Values->find(key);
    if (it == result.Values->end()) return {};
    Secret value = std::move(it->second);
    result.Values->erase(it);
    return value;
}

// One request for a form. `result` receives exactly one answer; a capacity of one lets the
// window deliver it without ever waiting.
struct formReq {
    std::string title;
    std::string submit;
    std::string danger; // empty: no danger button
    std::vector<FieldSpec> fields;
    std::shared_ptr<BoundedQueue<FormResult>> result = std::make_shared<BoundedQueue<FormResult>>(1);
};

// The reorder window's list: the codes' ids (as text) and the names shown, always the same
// length and always swapped together.
struct ReorderList {
    std::vector<std::string> ids;
    std::vector<std::string> names;

    friend bool operator==(const ReorderList&, const ReorderList&) = default;
};

} // namespace velquin
