#include "icons/icon_store.h"

#include "icons/uri_reference.h"
#include "service/api.h"
#include "service/ascii.h"
#include "service/atomic_file.h"
#include "service/json_value.h"
#include "service/session_file.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

namespace velquin {

std::string hexDigest(const std::array<std::uint8_t, 32>& digest) {
    return hexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

namespace {

// Resolves `reference` against `base` and applies the icon rule; `refusal` is the text of a
// reference that parses but may not be fetched.
Result<std::string> resolveHttps(std::string_view reference, std::string_view base, std::string_view refusal,
                                 bool parseErrorIsRefusal) {
    auto ref = parseUriReference(reference);
    if (!ref) {
        if (parseErrorIsRefusal) return std::unexpected(plainError(std::string(refusal)));
        return std::unexpected(ref.error());
    }
    auto baseUri = parseUriReference(base);
    if (!baseUri || !baseUri->scheme) return std::unexpected(plainError(std::string(refusal)));
    UriReference target = resolveReference(*baseUri, *ref);
    if (target.scheme != "https" || target.host.empty() || target.userInfo)
        return std::unexpected(plainError(std::string(refusal)));
    target.fragment.reset();
    if (target.port == "443") target.port.clear();
    if (target.path.empty()) target.path = "/";
    return recompose(target);
}

} // namespace

Result<std::string> resolveIconURL(std::string_view reference, std::string_view origin) {
    return resolveHttps(trimSpace(reference), std::string(origin) + "/", kUnsupportedImageURL, false);
}

Result<std::string> redirectTarget(std::string_view current, std::string_view location) {
    return resolveHttps(location, current, kUnsupportedImageRedirect, true);
}

namespace {

// "scheme://host:port" of an absolute URL, the port always written; nothing when it has none.
std::optional<std::string> originOf(std::string_view url) {
    const auto uri = parseUriReference(url);
    if (!uri || !uri->scheme || !uri->hasAuthority || uri->host.empty() || uri->userInfo) return std::nullopt;
    std::string_view port = uri->port;
    while (port.size() > 1 && port.front() == '0')
        port.remove_prefix(1);
    if (port.empty() && *uri->scheme == "https") port = "443";
    if (port.empty() && *uri->scheme == "http") port = "80";
    return *uri->scheme + "://" + uri->host + ":" + std::string(port);
}

} // namespace

bool sameOrigin(std::string_view url, std::string_view origin) {
    const auto a = originOf(url);
    return a && a == originOf(origin);
}

std::optional<Error> CountingSemaphore::acquire(const Context& ctx) {
    return waitWithContext(ctx, cv, mu, [this] {
        if (free == 0) return false;
        --free;
        return true;
    });
}

void CountingSemaphore::release() {
    {
        std::lock_guard lock(mu);
        ++free;
    }
    cv.notify_one();
}

int CountingSemaphore::available() {
    std::lock_guard lock(mu);
    return free;
}

namespace {

// Gives a semaphore place back on every way out (an allocation that throws included).
struct SlotLease {
    CountingSemaphore& slots;
    ~SlotLease() { slots.release(); }
};

} // namespace

Result<DecodedImage> decodeIconInTurn(const Context& ctx, std::string_view bytes, const ImageDecoder& decoder,
                                      CountingSemaphore& largeDecodes) {
    const auto header = readImageHeader(bytes);
    if (!header || !isLargeDecode(header->width, header->height)) return decodeIcon(bytes, decoder);
    if (auto ended = largeDecodes.acquire(ctx)) return std::unexpected(*ended);
    SlotLease turn{largeDecodes};
    return decodeIcon(bytes, decoder);
}

bool iconCacheFresh(std::filesystem::file_time_type saved, std::filesystem::file_time_type now) {
    return saved > now || now - saved < kIconFreshFor;
}

bool isIconTempName(const std::filesystem::path& name) {
    // replaceFile's unique temporary name: "<digest>.img." + 16 hexadecimal digits + ".tmp".
    // Read in the platform's own characters: a name that is not text in the narrow code page
    // would make string() throw.
    const auto text = name.filename().native();
    constexpr std::size_t kRandom = 16, kImg = 5, kTmp = 4; // ".img.", ".tmp"
    if (text.size() <= kImg + kRandom + kTmp) return false;
    const std::size_t random = text.size() - kTmp - kRandom;
    const auto is = [&](std::size_t at, std::string_view ascii) {
        for (std::size_t i = 0; i < ascii.size(); ++i)
            if (text[at + i] != static_cast<unsigned char>(ascii[i])) return false;
        return true;
    };
    if (!is(text.size() - kTmp, ".tmp") || !is(random - kImg, ".img.")) return false;
    for (std::size_t i = random; i < random + kRandom; ++i) {
        const auto c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

void pruneIconCache(const std::filesystem::path& dir, std::size_t keep, std::filesystem::file_time_type now) {
    namespace fs = std::filesystem;
    static const fs::path::string_type suffix = fs::path(".img").native();
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const bool img = entry.path().native().ends_with(suffix);
        if (!img && !isIconTempName(entry.path())) continue;
        std::error_code info;
        const fs::file_status status = entry.symlink_status(info);
        if (info || fs::is_directory(status)) continue;
        const fs::file_time_type saved = entry.last_write_time(info);
        if (info) continue;
        if (img) {
            files.emplace_back(saved, entry.path());
        } else if (saved < now - kIconTempOrphanedAfter) {
            // Left by a save that never finished (a crash, a killed process). A younger one may
            // be another running instance's save in progress, and stays.
            fs::remove(entry.path(), info);
        }
    }
    if (files.size() <= keep) return;
    const auto excess = static_cast<std::ptrdiff_t>(files.size() - keep);
    std::nth_element(files.begin(), files.begin() + excess - 1, files.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto f = files.begin(); f != files.begin() + excess; ++f)
        fs::remove(f->second, ec);
}

std::filesystem::path iconStore::cachePath(std::string_view url) const {
    if (!sha256) return {};
    const auto digest = sha256(url);
    if (!digest) return {};
    return dir / (hexDigest(*digest) + ".img");
}

namespace {

// A cached file that can be used: its picture and when it was saved.
struct CachedIcon {
    DecodedImage image;
    std::filesystem::file_time_type saved;
};

std::optional<CachedIcon> readCached(const Context& ctx, const std::filesystem::path& path,
                                     const ImageDecoder& decoder, CountingSemaphore& largeDecodes) {
    std::error_code ec;
    const auto saved = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    auto bytes = readWholeFile(path, kMaxIconBytes);
    if (!bytes) return std::nullopt;
    auto image = decodeIconInTurn(ctx, *bytes, decoder, largeDecodes);
    if (!image) return std::nullopt;
    return CachedIcon{std::move(*image), saved};
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The declared body length, when there is exactly one that is a plain decimal number.
std::optional<std::uint64_t> declaredLength(const HttpHeaders& headers) {
    const auto values = headerValues(headers, "Content-Length");
    if (values.size() != 1 || values[0].empty() || values[0].size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : values[0]) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

} // namespace

Result<DecodedImage> iconStore::load(const Context& ctx, std::string_view reference) {
    const auto url = resolveIconURL(reference, origin);
    if (!url) return std::unexpected(url.error());
    const std::filesystem::path path = cachePath(*url);

    // Decoding a cached copy takes a slot as a download does: a cache full of large pictures
    // must not decode all at once on start-up, and nothing is held decoded while waiting.
    if (auto ended = slots.acquire(ctx)) return std::unexpected(*ended);
    SlotLease lease{slots};

    std::optional<DecodedImage> stale;
    if (!path.empty()) {
        if (auto cached = readCached(ctx, path, decoder, largeDecodes)) {
            if (iconCacheFresh(cached->saved, std::filesystem::file_time_type::clock::now()))
                return std::move(cached->image);
            stale = std::move(cached->image);
        }
    }

    // A large cached copy that gave up waiting for its turn: the load is over, not a download.
    if (auto ended = ctx.done()) return std::unexpected(*ended);
    auto fetched = fetch(ctx, *url);
    if (!fetched) {
        if (stale) return std::move(*stale);
        return std::unexpected(fetched.error());
    }
    if (!path.empty()) save(path, fetched->bytes);
    return std::move(fetched->image);
}

Result<FetchedIcon> iconStore::fetch(const Context& ctx, const std::string& url) {
    // One limit for the whole chain of redirects and the body, as for any one download.
    const Context bounded = ctx.withTimeout(http.timeLimit);
    std::string current = url;
    for (int requests = 1;; ++requests) {
        HttpRequest request{"GET", current, {}, {}};
        setHeader(request.headers, "User-Agent", std::string(kUserAgent));
        setHeader(request.headers, "Accept", std::string(kIconAccept));
        // The service's jar only for the service's own origin: another host (or the service's
        // host on another port) could otherwise read the session cookie or flood the jar with
        // cookies of its own until the session cookie is evicted.
        HttpClient hop = http;
        if (!sameOrigin(current, origin)) hop.jar = nullptr;
        auto response = httpSend(hop, bounded, std::move(request));
        if (!response) return std::unexpected(response.error());

        // Redirects are followed here rather than by the transport, so that each hop's cookies
        // are decided by its own origin and the rule below sees every target.
        const std::string location = headerValue(response->headers, "Location");
        if (isRedirect(response->status) && !location.empty()) {
            if (requests >= kIconRequestsPerChain)
                return std::unexpected(plainError(std::string(kUnsupportedImageRedirect)));
            auto next = redirectTarget(current, location);
            if (!next) return std::unexpected(next.error());
            current = std::move(*next);
            continue;
        }
        if (response->status != 200)
            return std::unexpected(
                plainError("image request returned status " + std::to_string(response->status)));
        if (const auto length = declaredLength(response->headers); length && *length > kMaxIconBytes)
            return std::unexpected(plainError(std::string(kIconFileTooLarge)));
        if (!response->readBody) return std::unexpected(plainError(std::string(kIconFileTooLarge)));
        // One byte over the limit is enough to tell an over-long body.
        auto body = response->readBody(kMaxIconBytes + 1);
        if (!body) return std::unexpected(body.error());
        auto image = decodeIconInTurn(bounded, body->bytes, decoder, largeDecodes);
        if (!image) return std::unexpected(image.error());
        return FetchedIcon{std::move(*image), std::move(body->bytes)};
    }
}

void iconStore::save(const std::filesystem::path& path, std::string_view bytes) const {
    createFolder(dir);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return;
    // A name of its own for each temporary file: two tasks may save the same icon at once.
    if (!replaceFile(path, bytes, TempName::unique)) return;
    pruneIconCache(dir);
}

std::shared_ptr<iconStore> newIconStore(const APIClient& client, IconStoreOptions options) {
    auto store = std::make_shared<iconStore>();
    store->http = client.http;
    store->http.timeLimit = kIconTimeLimit;
    store->origin = client.origin;
    store->dir = client.statePath.parent_path() / kIconCacheFolder;
    store->decoder = std::move(options.decoder);
    store->sha256 = std::move(options.sha256);
    return store;
}

} // namespace velquin
