#include "cli/replacing_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (old_ >= 0) ::close(old_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool ReplacingFile::fail(const char* what) {
    error_ = std::string(what) + ": " + std::strerror(errno);
    return false;
}

namespace {

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool ReplacingFile::open() {
    if (target_.empty()) {
        error_ = "no file name given";
        return false;
    }
    // The new file takes the target's permissions when it exists, else the
    // usual ones for a new file (0666 less the umask).
    struct stat st;
    mode_t mode;
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return fail("cannot replace it");
        }
        if (!S_ISREG(st.st_mode)) {
            // A device, a pipe or a socket (/dev/null, /dev/stdout, a named
            // pipe) is written to directly: renaming over it would replace it.
            // Opening a pipe waits for a reader; a signal ends the wait.
            for (;;) {
                fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd_ >= 0 || errno != EINTR || interrupted()) break;
            }
            if (fd_ < 0) return fail("cannot open it");
            direct_ = true;
            return true;
        }
        // A link is followed: the file it names is replaced, the link stays.
        if (char* real = ::realpath(target_.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
        mode = st.st_mode & 07777;
        if (keepIdentical_) {
            old_ = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            matching_ = old_ >= 0;
        }
    } else {
        if (errno != ENOENT) return fail("cannot open it");
        // A link to a file that does not exist yet is followed too, link
        // after link: that file is made, the links stay.
        for (int hops = 0;; ++hops) {
            struct stat ls;
            if (::lstat(target_.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode)) break;
            if (hops == 40) {
                errno = ELOOP;
                return fail("cannot follow its links");
            }
            std::vector<char> link(PATH_MAX + 1);
            const ssize_t n = ::readlink(target_.c_str(), link.data(), link.size() - 1);
            if (n < 0) return fail("cannot read the link");
            const std::string to(link.data(), static_cast<std::size_t>(n));
            target_ = to.empty() || to[0] == '/' ? to : directoryOf(target_) + "/" + to;
        }
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    std::vector<char> name(target_.begin(), target_.end());
    for (const char c : std::string(".XXXXXX")) name.push_back(c);
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) return fail("cannot create a file next to it");
    temp_ = name.data();
    if (::fchmod(fd_, mode) != 0) return fail("cannot set its permissions");
    return true;
}

bool ReplacingFile::writeAll(const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::write(fd_, data, n);
        if (k < 0) {
            if (errno == EINTR && !interrupted()) continue;
            return fail("cannot write");
        }
        data += k;
        n -= static_cast<std::size_t>(k);
        if (direct_) written_ += static_cast<std::size_t>(k);
    }
    return true;
}

namespace {

// pread that goes on after a signal; what it read, 0 at the end, -1 on error.
ssize_t readAt(int fd, char* into, std::size_t n, std::size_t at) {
    for (;;) {
        const ssize_t k = ::pread(fd, into, n, static_cast<off_t>(at));
        if (k >= 0 || errno != EINTR) return k;
    }
}

constexpr std::size_t compareBytes = std::size_t{1} << 16;

}  // namespace

std::vector<char>& ReplacingFile::compareBuffer() {
    if (buffer_.empty()) buffer_.resize(compareBytes);
    return buffer_;
}

// Whether the target's bytes from matched_ on are exactly data[0..n).
bool ReplacingFile::matches(const char* data, std::size_t n) {
    std::vector<char>& buffer = compareBuffer();
    for (std::size_t at = 0; at < n;) {
        const ssize_t k = readAt(old_, buffer.data(), std::min(n - at, buffer.size()), matched_ + at);
        if (k <= 0 || std::memcmp(buffer.data(), data + at, static_cast<std::size_t>(k)) != 0) return false;
        at += static_cast<std::size_t>(k);
    }
    return true;
}

// The bytes written differ from the target's: the part that matched is
// copied into the temporary file, which is written from then on.
bool ReplacingFile::stopMatching() {
    matching_ = false;
    std::vector<char>& buffer = compareBuffer();
    for (std::size_t at = 0; at < matched_;) {
        const ssize_t k = readAt(old_, buffer.data(), std::min(matched_ - at, buffer.size()), at);
        if (k < 0) return fail("cannot read it back");
        if (k == 0) {
            // Another program shortened the file during the run.
            error_ = "it changed while the run compared it";
            return false;
        }
        if (!writeAll(buffer.data(), static_cast<std::size_t>(k))) return false;
        at += static_cast<std::size_t>(k);
    }
    ::close(old_);
    old_ = -1;
    return true;
}

bool ReplacingFile::write(const char* data, std::size_t n) {
    if (matching_) {
        if (matches(data, n)) {
            matched_ += n;
            return true;
        }
        if (!stopMatching()) return false;
    }
    return writeAll(data, n);
}

bool ReplacingFile::commit() {
    if (matching_) {
        // Every byte matched; the target holds exactly them when it ends
        // there. It is then dated now (which needs the right to write it)
        // and the empty temporary file goes.
        char more;
        if (readAt(old_, &more, 1, matched_) == 0 && ::futimens(old_, nullptr) == 0) {
            ::close(fd_);
            fd_ = -1;
            ::unlink(temp_.c_str());
            ::close(old_);
            old_ = -1;
            committed_ = true;
            return true;
        }
        if (!stopMatching()) return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail("cannot write");
    if (!direct_ && ::rename(temp_.c_str(), target_.c_str()) != 0) return fail("cannot replace it");
    committed_ = true;
    return true;
}
