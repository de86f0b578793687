/*
 * Reads a font file into one shared buffer with POSIX calls. The file is opened first and then
 * checked through its descriptor, so type and size belong to the same file that is read, even if
 * the path is replaced meanwhile.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "draw/text/font_system.hpp"

namespace draw::text {
namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Call this straight after the failing call, before anything else can overwrite errno. In a return
// statement it runs before Descriptor's destructor closes the file.
std::error_code last_error() {
    return {errno, std::system_category()};
}

}  // namespace

std::expected<FontBytes, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                          std::uint64_t limit) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the regular-file check
    // below then refuses it.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return std::unexpected(last_error());
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) return std::unexpected(last_error());
    if (S_ISDIR(status.st_mode))
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // Checked before the buffer is allocated, so the limit also bounds the memory asked for.
    if (static_cast<std::uint64_t>(status.st_size) > limit)
        return std::unexpected(std::make_error_code(std::errc::file_too_large));
    auto bytes =
        std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes->size()) {
        const auto got =
            ::pread(file.fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (got == 0) break;  // the file shrank while we read it
        done += static_cast<std::size_t>(got);
    }
    // Drops the zero-filled tail left when the read ended early.
    bytes->resize(done);
    return FontBytes(std::move(bytes));
}

std::expected<FontBytes, std::error_code> FontSystem::read(
    const std::filesystem::path& path) const {
    return read_whole_file(path, MAX_FONT_FILE);
}

}  // namespace draw::text
