/*
 * Opens a file read-only, takes its size and modification time from the open descriptor with
 * fstat, and reads it at explicit offsets with pread, so several readers sharing one object need
 * no common file position.
 */
#include "http/FileBody.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mireva::service {

std::shared_ptr<const OpenFile> OpenFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Owned before fstat, so the early return for a failed or non-regular file still closes the
    // descriptor in the destructor.
    std::shared_ptr<OpenFile> file(new OpenFile(fd));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    file->size_ = static_cast<std::uint64_t>(st.st_size);
    file->modifiedSeconds_ = st.st_mtim.tv_sec;
    file->modifiedNanoseconds_ = st.st_mtim.tv_nsec;
    return file;
}

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::int64_t OpenFile::readAt(std::uint64_t offset, char* data, std::size_t size) const {
    for (;;) {
        const auto n = ::pread(fd_, data, size, static_cast<off_t>(offset));
        // A read interrupted by a signal is retried rather than reported as an error.
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

} // namespace mireva::service
