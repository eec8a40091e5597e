// A file that replaces its target only when committed: the rows go to a
// temporary file next to the target, which is renamed over the target at the
// end. Readers thus see either the old file or the whole new one, never a
// half-written one. Unlike QSaveFile it does not force the data to disk
// before the rename: the output can be made again, and a flush of tens of
// megabytes would cost more than the rest of a short run.
//
// A target that is a link is followed, a dangling one included: the file it
// names is written, and the link stays. A target that is not a regular file
// (a device, a pipe) is written to directly: what was written then cannot be
// taken back, and bytesWritten() says how much went.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

class ReplacingFile {
public:
    explicit ReplacingFile(std::string target) : target_(std::move(target)) {}
    ~ReplacingFile();  // drops the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // A blocking open or write that a signal interrupts gives up when this
    // flag is set (else it is retried).
    void setInterrupt(const std::atomic<bool>* flag) { interrupt_ = flag; }
    // Before open(): leave a target that holds exactly the bytes written
    // alone (see above). Only for bytes that all go through write().
    void keepIdentical() { keepIdentical_ = true; }

    // Creates the temporary file (or opens a device or pipe); false with
    // errorString() set on failure.
    bool open();
    // Appends n bytes; false with errorString() set on failure.
    bool write(const char* data, std::size_t n);
    // Closes the temporary file and renames it over the target, or dates
    // the target now when it holds exactly what was written (keepIdentical).
    bool commit();
    const std::string& errorString() const { return error_; }

    // Writing straight to a device or pipe.
    bool direct() const { return direct_; }
    // Bytes that went straight to a device or pipe.
    std::size_t bytesWritten() const { return written_; }
    // The temporary file (empty when direct).
    const std::string& tempPath() const { return temp_; }

private:
    bool fail(const char* what);
    bool interrupted() const { return interrupt_ != nullptr && interrupt_->load(); }
    bool writeAll(const char* data, std::size_t n);
    bool matches(const char* data, std::size_t n);
    bool stopMatching();
    std::vector<char>& compareBuffer();
    std::string target_, temp_, error_;
    int fd_ = -1;
    bool direct_ = false;  // writing straight to a device or pipe
    bool committed_ = false;
    bool keepIdentical_ = false;
    // While the bytes written so far equal the target's first `matched_`
    // bytes, nothing goes to the temporary file; `old_` reads the target.
    int old_ = -1;
    bool matching_ = false;
    std::size_t matched_ = 0;
    std::vector<char> buffer_;  // the target's bytes, a part at a time
    std::size_t written_ = 0;
    const std::atomic<bool>* interrupt_ = nullptr;
};
