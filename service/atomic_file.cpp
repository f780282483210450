#include "service/atomic_file.h"

#include "service/ascii.h"
#include "service/session_file.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace velquin {

namespace {

// The few file calls the writer needs, one spelling for both platforms. Descriptors rather than
// streams: only they can create a file exclusively, set its mode when it is made and flush it
// to the disk.
#ifdef _WIN32
int openTemporary(const std::filesystem::path& p, bool exclusive) {
    return ::_wopen(p.c_str(),
                    _O_WRONLY | _O_CREAT | (exclusive ? _O_EXCL : _O_TRUNC) | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}
long writeSome(int fd, const char* data, std::size_t n) {
    return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
int flushToDisk(int fd) {
    return ::_commit(fd);
}
int closeFile(int fd) {
    return ::_close(fd);
}
#else
int openTemporary(const std::filesystem::path& p, bool exclusive) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC) | O_CLOEXEC, 0600);
    // A temporary file an earlier run left behind keeps its mode through O_TRUNC.
    if (fd >= 0 && !exclusive) ::fchmod(fd, 0600);
    return fd;
}
long writeSome(int fd, const char* data, std::size_t n) {
    return static_cast<long>(::write(fd, data, std::min<std::size_t>(n, 1u << 30)));
}
int flushToDisk(int fd) {
    return ::fsync(fd);
}
int closeFile(int fd) {
    return ::close(fd);
}
#endif

Error failure(const std::filesystem::path& target, std::string_view why) {
    return fileError(pathToUtf8(target) + ": " + std::string(why));
}

std::string systemText(int code) {
    return std::generic_category().message(code);
}

// Owns the temporary file until it has been renamed over the target: every other way out
// closes and removes it.
struct TempFile {
    std::filesystem::path path;
    int fd = -1;
    bool renamed = false;

    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd >= 0) closeFile(fd);
        if (!renamed && !path.empty()) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
};

Result<void> openTemp(TempFile& temp, const std::filesystem::path& target, TempName tempName) {
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path candidate = target;
        if (tempName == TempName::fixed) {
            candidate += ".tmp";
        } else {
            auto suffix = randomHex(8);
            if (!suffix) return std::unexpected(suffix.error());
            candidate += "." + *suffix + ".tmp";
        }
        errno = 0;
        const int fd = openTemporary(candidate, tempName == TempName::unique);
        if (fd >= 0) {
            temp.path = std::move(candidate);
            temp.fd = fd;
            return {};
        }
        // Another name is tried only when a random one was taken.
        if (tempName == TempName::fixed || errno != EEXIST || attempt >= 8)
            return std::unexpected(failure(target, systemText(errno ? errno : EIO)));
    }
}

} // namespace

Result<void> replaceFile(const std::filesystem::path& target, std::string_view bytes, TempName tempName) {
    if (!target.has_filename()) return std::unexpected(failure(target, "not a file name"));
    TempFile temp;
    if (auto opened = openTemp(temp, target, tempName); !opened) return opened;

    std::size_t done = 0;
    while (done < bytes.size()) {
        errno = 0;
        const long n = writeSome(temp.fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return std::unexpected(failure(target, systemText(errno ? errno : EIO)));
        done += static_cast<std::size_t>(n);
    }
    // Flushed to the disk before the rename: after a crash the target is the old file or the
    // whole new one, never a renamed but empty one.
    if (flushToDisk(temp.fd) != 0) return std::unexpected(failure(target, systemText(errno)));
    const int fd = std::exchange(temp.fd, -1);
    if (closeFile(fd) != 0) return std::unexpected(failure(target, systemText(errno)));

    std::error_code ec;
    std::filesystem::rename(temp.path, target, ec);
    if (ec) return std::unexpected(failure(target, ec.message()));
    temp.renamed = true;
    return {};
}

} // namespace velquin
