// A file that replaces its target only when committed: the rows go to a
// temporary file next to the target, which is renamed over the target at the
// end. Readers thus see either the old file or the whole new one, never a
// half-written one. Unlike QSaveFile it does not force the data to disk
// before the rename: the output can be made again, and a flush of tens of
// megabytes would cost more than the rest of a short run. A target that is a
// link is followed; one that is not a regular file (a device, a pipe) is
// written to directly.
#pragma once

#include <cstddef>
#include <string>

class ReplacingFile {
public:
    explicit ReplacingFile(std::string target) : target_(std::move(target)) {}
    ~ReplacingFile();  // drops the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file; false with errorString() set on failure.
    bool open();
    // Appends n bytes; false with errorString() set on failure.
    bool write(const char* data, std::size_t n);
    // Closes the temporary file and renames it over the target.
    bool commit();
    const std::string& errorString() const { return error_; }

private:
    bool fail(const char* what);
    std::string target_, temp_, error_;
    int fd_ = -1;
    bool direct_ = false;  // writing straight to a device or pipe
    bool committed_ = false;
};
