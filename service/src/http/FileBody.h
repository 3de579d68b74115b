#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace mireva::service {

// A file opened for reading. Its size and time stamp are taken from the open file, so they
// describe exactly what is sent even if the path is replaced meanwhile.
class OpenFile {
public:
    // Nothing when the path cannot be opened as a regular file.
    static std::shared_ptr<const OpenFile> open(const std::filesystem::path& path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::uint64_t size() const { return size_; }
    std::int64_t modifiedSeconds() const { return modifiedSeconds_; }         // since the epoch
    std::int64_t modifiedNanoseconds() const { return modifiedNanoseconds_; } // within that second
    // Reads up to size bytes at offset; the count read, 0 at the end, -1 on an error.
    std::int64_t readAt(std::uint64_t offset, char* data, std::size_t size) const;

private:
    explicit OpenFile(int fd)
        : fd_(fd) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::int64_t modifiedSeconds_ = 0;
    std::int64_t modifiedNanoseconds_ = 0;
};

// A body the transport sends from a file, chunk by chunk, instead of from memory.
struct FileSlice {
    std::shared_ptr<const OpenFile> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

} // namespace mireva::service
