/*
 * Serves archives from memory and gives the fuzzers a private temporary folder. fuzz_serve_archive
 * stores the bytes and installs mem_open, which gives each opened path its own MemFile and the
 * callbacks that read, measure and close it. The open count rises in mem_open and falls in
 * mem_close, so a fuzzer can check for leaks once it has closed everything.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "data/l96.h"

namespace {

// Borrows the bytes and never frees them. The pointer is taken at open time, so serving another
// input does not change an archive that is already open.
struct MemFile {
    const uint8_t* data;
    size_t size;
};

const uint8_t* g_data = nullptr;
size_t g_size = 0;
int g_open = 0;

int mem_read_at(void* handle, uint64_t offset, void* buf, size_t len) {
    const MemFile* m = static_cast<const MemFile*>(handle);
    // Testing the offset first keeps the subtraction from wrapping. For size 10 and offset 8, a
    // length of 3 fails because only 2 bytes remain.
    if (offset > m->size || len > m->size - offset) return -1;
    if (len) std::memcpy(buf, m->data + offset, len);
    return 0;
}

uint64_t mem_size(void* handle) { return static_cast<const MemFile*>(handle)->size; }

void mem_close(void* handle) {
    delete static_cast<MemFile*>(handle);
    g_open--;
}

bool is_archive_path(const char* path) {
    size_t n = std::strlen(path);
    return n >= 4 && strcasecmp(path + n - 4, ".l96") == 0;
}

int mem_open(const char* path, FileOps* ops) {
    if (!path || !is_archive_path(path)) return -1;
    ops->handle = new MemFile{g_data, g_size};
    ops->read_at = mem_read_at;
    ops->size = mem_size;
    ops->close = mem_close;
    g_open++;
    return 0;
}

std::string& temp_dir_storage() {
    static std::string dir;
    return dir;
}

void remove_temp_dir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing during exit.
    if (!temp_dir_storage().empty()) std::filesystem::remove_all(temp_dir_storage(), ec);
}

}  // namespace

void fuzz_serve_archive(const uint8_t* data, size_t size) {
    g_data = data;
    g_size = size;
    l96_set_open_fn(data ? mem_open : nullptr);
}

int fuzz_open_files() { return g_open; }

const std::string& fuzz_temp_dir() {
    std::string& dir = temp_dir_storage();
    if (dir.empty()) {
        std::string base = (std::filesystem::temp_directory_path() / "bf-fuzz-XXXXXX").string();
        // mkdtemp replaces the X letters in place, so it needs the string's own writable buffer.
        if (!mkdtemp(base.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = base;
        // Registered after the static string was constructed, so the handler runs before that
        // string is destroyed.
        std::atexit(remove_temp_dir);
    }
    return dir;
}

bool fuzz_write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose comes first so the file is closed even after a short write, and its result counts
    // because buffered bytes may only reach the disk here.
    return std::fclose(f) == 0 && ok;
}

void fuzz_quiet_stdout() {
    int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
}
