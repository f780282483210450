// The session file as found on disk at start: plain (a JSON array) or protected (here the
// reversible stand-in protection of the tests: "SEALED1:" and the JSON reversed). Loading never
// fails the client, what it loads never breaks a request header, records survive being written
// back, and saving what was loaded and starting again brings back the same cookies.
#include "service/api.h"
#include "service/atomic_file.h"
#include "service/session_file.h"
#include "tests/fuzz/client_rig.h"

namespace {

using namespace velquin;
using fuzz::require;

bool sameRecord(const persistedCookie& a, const persistedCookie& b) {
    return a.Name == b.Name && a.Value == b.Value && a.Path == b.Path && a.Domain == b.Domain &&
           a.Secure == b.Secure && a.HttpOnly == b.HttpOnly && a.Expires == b.Expires;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ClientRig rig;
    const std::string_view bytes = fuzz::bytesOf(data, size);

    // The codec alone: what decodes is written back and read again unchanged.
    if (const auto json = openSessionBytes(fakes::protection(rig.prot), bytes)) {
        if (const auto records = decodeSessionCookies(*json)) {
            if (const auto encoded = encodeSessionCookies(*records)) {
                const auto again = decodeSessionCookies(*encoded);
                require(again && again->size() == records->size(), "a written session file reads back");
                // Decoding already replaced text that is not UTF-8, so everything can be kept.
                for (std::size_t i = 0; i < records->size(); ++i)
                    require(sameRecord((*records)[i], (*again)[i]), "a record survives being written back");
            }
        }
    }

    // The client starting on it.
    rig.forgetSessionFile();
    createFolder(rig.stateFolder());
    require(replaceFile(rig.sessionFile(), bytes).has_value(), "the fuzzing folder is writable");
    auto client = rig.client();
    const std::string header = client->jar->cookieHeader(rig.origin + "/");
    require(!fuzz::breaksHeaderLine(header),
            "cookies loaded from the session file never break the Cookie header");

    // Saved as the client keeps it, then loaded by the next start.
    const auto before = fuzz::sentCookies(*client);
    client->saveCookiesFrom({});
    fuzz::requireReadableSessionFile(rig);
    client.reset();
    auto restarted = rig.client();
    fuzz::requireSameSession(before, fuzz::sentCookies(*restarted));
    return 0;
}
