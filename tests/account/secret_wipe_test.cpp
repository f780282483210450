// Credentials leave nothing behind on the heap. While a password sign-in (one password longer
// than a string's small buffer, one shorter), an add from a typed setup key and a backup export
// run from the boxes and forms to the transport, every block the program frees is searched for
// the credentials' bytes before it goes back to the allocator: none may still hold them.
#include "account/account.h"
#include "forms/code_editing.h"
#include "service/api.h"
#include "service/backup.h"
#include "session/async.h"
#include "session/flow.h"
#include "session/host.h"
#include "tests/service/fakes.h"

#include <gtest/gtest.h>

#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace velquin {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kShortPassword = "Pw9!xq7Z";
constexpr std::string_view kLongPassword = "correct horse battery staple 42";
constexpr std::string_view kSetupKey = "JBSWY3DPEHPK3PXPKRSXG5CTMVRXEZLU";
constexpr std::string_view kBackupPassword = "a backup password & more";
constexpr std::string_view kSecrets[] = {kShortPassword, kLongPassword, kSetupKey, kBackupPassword};

std::atomic<bool> watching = false;
std::atomic<int> blocksSeen = 0;
std::atomic<int> leaks = 0;

void onMalloc(const volatile void*, std::size_t) {}

// Runs inside the allocator, on whichever thread frees: no allocation, no locks.
void onFree(const volatile void* block) {
    if (!watching.load(std::memory_order_acquire) || !block) return;
    const std::size_t size = __sanitizer_get_allocated_size(block);
    const char* bytes = const_cast<const char*>(static_cast<const volatile char*>(block));
    blocksSeen.fetch_add(1, std::memory_order_relaxed);
    for (const std::string_view secret : kSecrets)
        if (memmem(bytes, size, secret.data(), secret.size())) {
            leaks.fetch_add(1);
            // Where it was freed: enough to find the copy that was not wiped.
            __sanitizer_print_stack_trace();
            return;
        }
}

// Sends nothing anywhere: answers by route, and notes which credentials reached it. It reads
// the body in place, as the program's own transport does.
struct Wire {
    std::atomic<unsigned> reached = 0;

    HttpTransport transport() {
        return HttpTransport{[this](const Context&, const HttpRequest& req) -> Result<HttpResponse> {
            const std::string_view body = req.body.view();
            for (std::size_t i = 0; i < std::size(kSecrets); ++i)
                if (body.find(kSecrets[i]) != std::string_view::npos) reached |= 1u << i;
            // The backup password goes form-encoded ("&" as %26): look for that too.
            if (body.find("a+backup+password+%26+more") != std::string_view::npos) reached |= 1u << 3;
            std::string answer = R"({"ok":true})";
            const std::string_view url = req.url;
            if (url.ends_with("/native/login/")) answer = R"({"ok":true,"csrf":"token"})";
            else if (body.find(R"("action":"list")") != std::string_view::npos)
                answer = R"({"ok":true,"revision":"r1","items":[]})";
            else if (body.find(R"("action":"auth_recent_status")") != std::string_view::npos)
                answer = R"({"ok":true,"recent_auth":true})";
            else if (url.ends_with(kExportPath)) answer = R"({"ok":true,"download_url":"/app/export/file/1"})";
            else if (url.ends_with("/file/1")) answer = "encrypted backup bytes";
            HttpResponse response;
            response.status = 200;
            response.readBody = [answer](std::size_t) -> Result<HttpBody> { return HttpBody{answer, false}; };
            return response;
        }};
    }
};

class SecretWipe : public ::testing::Test {
  protected:
    fakes::TempFolder folder;
    Wire wire;
    App app;
    std::string_view typedPassword = kShortPassword;
    std::vector<std::string> boxes; // what the flows told the user

    void SetUp() override {
        // Once for the program: the sanitizer keeps the hooks in a few slots that are never freed.
        static const int installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
        ASSERT_NE(installed, 0) << "the allocator takes no hooks: nothing could be checked";
        APIClientOptions o;
        o.origin = "https://svc.example.test";
        o.stateFolder = folder.path / "Velquin";
        o.transport = wire.transport();
        o.protection = fakes::protection(std::make_shared<fakes::Protection>());
        app.client = newAPIClient(std::move(o));
        app.email = reinterpret_cast<WindowHandle>(1);
        app.password = reinterpret_cast<WindowHandle>(2);
        app.host.getText = [](WindowHandle) { return std::string("me@example.test"); };
        app.host.getSecret = [this](WindowHandle) { return Secret(typedPassword); };
        app.host.message = [this](WindowHandle, std::string_view title, std::string_view text, bool) {
            boxes.push_back(std::string(title) + ": " + std::string(text));
        };
        app.host.runForm = [](App&, formReq& req) {
            FormResult result;
            result.Values.emplace();
            if (req.title == "Add Code") {
                (*result.Values)["setup"] = Secret(kSetupKey);
                (*result.Values)["name"] = Secret("Mail");
            } else {
                (*result.Values)["password"] = Secret(kBackupPassword);
                (*result.Values)["confirm"] = Secret(kBackupPassword);
            }
            return result;
        };
        installFlows(app);
    }
    void TearDown() override { watching = false; }

    template <class F> bool until(F done) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            drainAsync();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Every task has handed back its continuation and it has run.
    bool settled() {
        return until([&] { return app.client.use_count() == 1 && asyncQueue().size() == 0; });
    }
};

TEST_F(SecretWipe, TheCheckSeesAPlainCopy) {
    watching = true;
    { const std::string copy(kLongPassword); }
    watching = false;
    EXPECT_EQ(leaks.exchange(0), 1) << "a std::string holding a password went back unseen";
}

TEST_F(SecretWipe, NoFreedBlockHoldsACredentialAfterSignInAddAndExport) {
    app.host.fileDialog = [this](WindowHandle, bool, const std::string&, const std::string&) {
        return FileChoice{(folder.path / "backup.velquin").string(), true};
    };
    leaks = 0;
    blocksSeen = 0;
    watching = true;

    for (const std::string_view password : {kShortPassword, kLongPassword}) {
        typedPassword = password;
        showLogin(app);
        submitLogin(app);
        ASSERT_TRUE(until([&] { return app.authenticated; })) << app.loginStatus;
        ASSERT_TRUE(settled());
    }
    openAdd(app);
    ASSERT_TRUE(settled());
    exportBackup(app);
    ASSERT_TRUE(until([&] { return !boxes.empty(); }));
    ASSERT_TRUE(settled());

    watching = false;
    EXPECT_EQ(boxes, std::vector<std::string>{"Backup: Encrypted backup saved."});
    EXPECT_EQ(wire.reached.load(), 0b1111u) << "not every credential reached the wire: the check proved nothing";
    EXPECT_GT(blocksSeen.load(), 100) << "the check saw too few frees to mean anything";
    EXPECT_EQ(leaks.load(), 0) << "freed blocks still held a credential (stacks above)";
}

} // namespace
} // namespace velquin
