#pragma once
// The session rig with the form seams scripted: each form asked for is recorded and answered
// with the next scripted result (cancelled when none is left), and each opened reorder window
// is recorded with its list.
#include "session/form_records.h"
#include "tests/session/session_rig.h"

#include <deque>
#include <functional>

namespace rig {

struct FormAnswer {
    FormResult result;
    std::function<void()> meanwhile; // runs while the form is "open", before it answers
};

inline FormAnswer submitted(const std::map<std::string, std::string>& values) {
    std::map<std::string, Secret> typed;
    for (const auto& [key, value] : values)
        typed.emplace(key, Secret(value));
    return {FormResult{std::move(typed), false, {}}, {}};
}
inline FormAnswer dangerPressed() {
    return {FormResult{std::nullopt, false, "danger"}, {}};
}
inline FormAnswer cancelled() {
    return {velquin::cancelledResult(), {}};
}

class FormTest : public SessionTest {
  protected:
    std::deque<FormAnswer> answers;
    std::vector<formReq> asked;
    std::vector<ReorderList> reorderOpened;

    void SetUp() override {
        SessionTest::SetUp();
        app.host.runForm = [this](App&, formReq& req) {
            asked.push_back(req);
            if (answers.empty()) return cancelledResult();
            FormAnswer a = std::move(answers.front());
            answers.pop_front();
            if (a.meanwhile) a.meanwhile();
            return a.result;
        };
        app.host.openReorder = [this](App&, ReorderList list) { reorderOpened.push_back(std::move(list)); };
    }

    // The bodies of the "/app/api/" actions sent, by action.
    std::vector<Json> sentBodies(const std::string& action) {
        std::vector<Json> out;
        for (const auto& s : service->requests(action)) {
            Json body = s.body;
            body.erase("action");
            out.push_back(body);
        }
        return out;
    }
};

} // namespace rig
