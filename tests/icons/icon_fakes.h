#pragma once
// Stand-ins for the icon code's seams: a network answering from a handler and recording what
// was sent, a platform decoder that "decodes" to the header's size in one colour, bitmaps that
// count their deletion, the sample icons of the stand-in service, and image headers built by
// hand.
#include "icons/icons.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace iconfakes {

using namespace velquin;

// SHA-256 for the tests: OpenSSL natively, BCrypt in the Windows build.
Sha256 testSha256();

struct Reply {
    int status = 200;
    HttpHeaders headers;
    std::string body;
    std::optional<Error> sendError;
};

inline Reply ok(std::string body) {
    return Reply{200, {}, std::move(body), std::nullopt};
}
inline Reply status(int code) {
    return Reply{code, {}, "nope", std::nullopt};
}
inline Reply redirect(int code, std::string location) {
    return Reply{code, {{"Location", std::move(location)}}, "Moved", std::nullopt};
}

// A network whose answers come from `handler` (which may block); every request is recorded.
struct Net {
    std::mutex mu;
    std::vector<HttpRequest> sent;
    int bodyReads = 0;
    std::function<Reply(const HttpRequest&)> handler;

    std::vector<HttpRequest> requests() {
        std::lock_guard lock(mu);
        return sent;
    }
    int reads() {
        std::lock_guard lock(mu);
        return bodyReads;
    }
};

inline HttpTransport transport(std::shared_ptr<Net> net) {
    return HttpTransport{[net](const Context&, const HttpRequest& req) -> Result<HttpResponse> {
        {
            std::lock_guard lock(net->mu);
            net->sent.push_back(req);
        }
        Reply r = net->handler ? net->handler(req) : status(404);
        if (r.sendError) return std::unexpected(*r.sendError);
        HttpResponse resp;
        resp.status = r.status;
        resp.headers = r.headers;
        resp.readBody = [net, body = std::move(r.body)](std::size_t limit) -> Result<HttpBody> {
            {
                std::lock_guard lock(net->mu);
                ++net->bodyReads;
            }
            if (body.size() > limit) return HttpBody{body.substr(0, limit), true};
            return HttpBody{body, false};
        };
        return resp;
    }};
}

// "Decodes" PNG, JPEG and GIF to the size of their header, scaled down as asked, every pixel
// `bgra`.
inline ImageDecoder solidDecoder(std::array<std::uint8_t, 4> bgra = {0x10, 0x20, 0x30, 0xFF},
                                 std::shared_ptr<std::atomic<int>> calls = nullptr) {
    return ImageDecoder{[bgra, calls](std::string_view bytes, ImageFormat, int maxSide) -> Result<DecodedImage> {
        if (calls) ++*calls;
        auto header = readImageHeader(bytes);
        if (!header) return std::unexpected(header.error());
        const PictureSize size = fitWithin(header->width, header->height, maxSide);
        DecodedImage image;
        image.width = size.width;
        image.height = size.height;
        for (std::int64_t i = 0; i < std::int64_t{size.width} * size.height; ++i)
            image.bgra.insert(image.bgra.end(), bgra.begin(), bgra.end());
        return image;
    }};
}

// The start of a PNG file declaring `width` × `height`, padded with `padding` bytes.
inline std::string pngHeader(std::uint32_t width, std::uint32_t height, std::size_t padding = 16) {
    std::string b = "\x89PNG\r\n\x1A\n";
    const auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b += static_cast<char>((v >> s) & 0xFF);
    };
    be32(13);
    b += "IHDR";
    be32(width);
    be32(height);
    b += std::string("\x08\x06\x00\x00\x00", 5);
    b += std::string(padding, '\0');
    return b;
}

// A WebP file whose lossless header declares `width` × `height` (no picture data follows).
inline std::string webpLosslessHeader(std::uint32_t width, std::uint32_t height) {
    std::string chunk = "\x2F";
    const std::uint32_t bits = (width - 1) | (height - 1) << 14;
    for (int s = 0; s < 32; s += 8)
        chunk += static_cast<char>((bits >> s) & 0xFF);
    chunk += std::string(9, '\0'); // an even chunk size
    const auto le32 = [](std::uint32_t v) {
        std::string out;
        for (int s = 0; s < 32; s += 8)
            out += static_cast<char>((v >> s) & 0xFF);
        return out;
    };
    const std::string body = "WEBPVP8L" + le32(static_cast<std::uint32_t>(chunk.size())) + chunk;
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// Folder of the stand-in service's sample icons. The variable carries a Unix path, which Wine
// shows on drive Z:.
inline std::filesystem::path sampleIconFolder() {
    const char* root = std::getenv("VELQUIN_SOURCE_DIR");
    std::string dir = root ? root : ".";
#ifdef _WIN32
    if (!dir.empty() && dir.front() == '/') dir = "Z:" + dir;
#endif
    return std::filesystem::path(dir) / "tools" / "devservice" / "icons";
}

// A 4096 x 4096 picture of one colour, #3366CC, made by make-icon-bombs before the tests run
// ("bomb.png", "bomb.jpg" progressive, "bomb.webp" lossless).
inline std::string iconBomb(const char* name) {
    const char* dir = std::getenv("VELQUIN_ICON_BOMBS_DIR");
    std::string path = dir ? dir : "";
#ifdef _WIN32
    if (!path.empty() && path.front() == '/') path = "Z:" + path;
#endif
    std::ifstream in(std::filesystem::path(path) / name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << name << " not found in VELQUIN_ICON_BOMBS_DIR (" << path << ")";
    return bytes;
}

inline std::string sampleIcon(const char* name) {
    std::ifstream in(sampleIconFolder() / name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << "sample icon " << name << " not found in " << sampleIconFolder().string();
    return bytes;
}

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::random_device rd;
        path = std::filesystem::temp_directory_path() /
               ("velquin-icons-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

inline void writeFile(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void setAge(const std::filesystem::path& p, std::chrono::seconds age) {
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - age);
}

// A store over `net` with its cache in `folder`/icons-v1.
inline std::shared_ptr<iconStore> makeStore(std::shared_ptr<Net> net, const std::filesystem::path& folder,
                                            std::string origin = "https://svc.example.test:8443") {
    auto store = std::make_shared<iconStore>();
    store->http = HttpClient{transport(net),
                             std::make_shared<CookieJar>([] { return std::int64_t{1'700'000'000'000}; }),
                             kIconTimeLimit};
    store->origin = std::move(origin);
    store->dir = folder / "icons-v1";
    store->decoder = solidDecoder();
    store->sha256 = testSha256();
    return store;
}

// Polls until `done` holds or `ms` pass.
template <class F> bool eventually(F done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Bitmaps that are only numbers; `live` counts the ones not yet deleted.
struct FakeBitmaps {
    static inline std::atomic<int> live = 0;
    static inline std::atomic<std::uintptr_t> next = 0x1000;
    static void free(BitmapHandle) { --live; }
    static BitmapOwner make(const imageBits&) {
        ++live;
        return BitmapOwner(reinterpret_cast<BitmapHandle>(next.fetch_add(16)),
                           BitmapDeleter{&FakeBitmaps::free});
    }
};

// The UI thread's queue as the tests see it: continuations wait here until the test runs them.
struct UiQueue {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> queued;

    ToUI toUI() {
        return [this](std::function<void()> fn) {
            {
                std::lock_guard lock(mu);
                queued.push_back(std::move(fn));
            }
            cv.notify_all();
        };
    }
    // Runs the next continuation, waiting for it at most `ms`; false when none came.
    bool runNext(int ms = 10000) {
        std::function<void()> fn;
        {
            std::unique_lock lock(mu);
            if (!cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !queued.empty(); }))
                return false;
            fn = std::move(queued.front());
            queued.pop_front();
        }
        fn();
        return true;
    }
};

} // namespace iconfakes
