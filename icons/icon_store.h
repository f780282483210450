#pragma once
// The icon store: turns an item's icon reference into a decoded picture. It resolves and vets
// the URL, keeps a disk cache of the downloaded files beside the session file, downloads
// missing or stale icons over HTTPS with at most six downloads at once, and holds every file
// and picture to the size limits. It runs on background tasks only.
#include "icons/image_decode.h"
#include "service/context.h"
#include "service/http.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

struct APIClient;

inline constexpr std::chrono::milliseconds kIconTimeLimit{20000};
inline constexpr int kIconRequestsPerChain = 6; // the first request and at most 5 redirects
inline constexpr int kIconSlots = 6;
inline constexpr std::size_t kMaxIconCacheFiles = 500;
inline constexpr std::chrono::seconds kIconFreshFor{604800}; // 7 days
inline constexpr std::string_view kIconCacheFolder = "icons-v1";
inline constexpr std::string_view kIconAccept = "image/png,image/jpeg,image/webp,image/gif;q=0.9,*/*;q=0.1";
inline constexpr std::string_view kUnsupportedImageURL = "unsupported image URL";
inline constexpr std::string_view kUnsupportedImageRedirect = "unsupported image redirect";

// SHA-256 of the bytes (BCrypt in the program); nothing when the platform cannot hash.
using Sha256 = std::function<std::optional<std::array<std::uint8_t, 32>>(std::string_view bytes)>;

// The 64 lower-case hexadecimal digits of a digest.
std::string hexDigest(const std::array<std::uint8_t, 32>& digest);

// The https URL an icon reference names: trimmed, parsed and resolved against `origin` + "/"
// after RFC 3986, refused ("unsupported image URL") unless its scheme is https, it has a host
// and no user information; without its fragment. Scheme and host come out in lower case, an
// explicit port 443 and an empty path as "/", so that spellings of one URL share a cache file.
Result<std::string> resolveIconURL(std::string_view reference, std::string_view origin);

// The next URL of a redirect from `current` to `location`, under the same rule; else
// "unsupported image redirect".
Result<std::string> redirectTarget(std::string_view current, std::string_view location);

// True when `url` has exactly the origin of `origin` (scheme, host and port, an absent port
// being 443): only such requests carry and receive the service's cookies.
bool sameOrigin(std::string_view url, std::string_view origin);

// A counting semaphore whose waiters give up when their context ends.
struct CountingSemaphore {
    explicit CountingSemaphore(int places) : free(places) {}
    CountingSemaphore(const CountingSemaphore&) = delete;
    CountingSemaphore& operator=(const CountingSemaphore&) = delete;

    // Takes a place, or returns the error of the context that ended first.
    std::optional<Error> acquire(const Context& ctx);
    void release();
    int available();

    std::mutex mu;
    std::condition_variable cv;
    int free;
};

// decodeIcon, but a large decode (isLargeDecode of the header's size) only while it holds
// `largeDecodes`' place, waiting for it until the context ends. Small pictures never wait.
Result<DecodedImage> decodeIconInTurn(const Context& ctx, std::string_view bytes, const ImageDecoder& decoder,
                                      CountingSemaphore& largeDecodes);

// True when a file saved at `saved` may be used without asking the network again at `now`.
bool iconCacheFresh(std::filesystem::file_time_type saved, std::filesystem::file_time_type now);

// A save's temporary file older than this was left by a save that never finished: a download
// is written in well under its 20 s limit, and a younger file may be another instance's.
inline constexpr std::chrono::minutes kIconTempOrphanedAfter{10};

// True for the name of a save's temporary file in the cache ("<digest>.img.<16 hex>.tmp").
bool isIconTempName(const std::filesystem::path& name);

// Deletes the oldest ".img" files of `dir` (by modification time) until at most `keep` are
// left, and the temporary files of saves older than kIconTempOrphanedAfter at `now`. Folders
// and files with other names are never touched; failures are ignored.
void pruneIconCache(const std::filesystem::path& dir, std::size_t keep = kMaxIconCacheFiles,
                    std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

struct FetchedIcon {
    DecodedImage image;
    std::string bytes; // as received, for the cache
};

// Everything newIconStore takes from the platform.
struct IconStoreOptions {
    ImageDecoder decoder; // PNG, JPEG, GIF (WIC in the program)
    Sha256 sha256;        // cache file names (BCrypt in the program)
};

struct iconStore {
    // The service client's transport and jar, 20 s per download. The jar is used only for
    // requests to `origin` itself: any other host gets no cookie and keeps none it sets.
    HttpClient http;
    std::string origin;        // base of relative references
    std::filesystem::path dir; // the cache folder, created by the first save
    CountingSemaphore slots{kIconSlots};
    // Shared by cached copies and downloads: one large decode at a time.
    CountingSemaphore largeDecodes{1};
    ImageDecoder decoder;
    Sha256 sha256;

    // The cache file of `url`; empty when it cannot be named (then nothing is cached).
    std::filesystem::path cachePath(std::string_view url) const;
    // The picture `reference` names, once a slot is free (waiting until the context ends): a
    // fresh cached copy, else a download, else the stale cached copy when the download fails.
    Result<DecodedImage> load(const Context& ctx, std::string_view reference);
    // One download with its redirects, checked and decoded; every hop sends and stores cookies
    // only when it is on the service's origin.
    Result<FetchedIcon> fetch(const Context& ctx, const std::string& url);
    // Puts `bytes` into the cache as `path` and prunes the folder; failures only lose caching.
    void save(const std::filesystem::path& path, std::string_view bytes) const;
};

// A store beside the client's session file, sharing its transport and (for the service's own
// origin) its cookie jar.
std::shared_ptr<iconStore> newIconStore(const APIClient& client, IconStoreOptions options);

} // namespace velquin
