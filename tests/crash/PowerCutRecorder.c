/*
 * A preload library that records what a program does to one file, for the power-cut tests:
 *
 *   TARNWICK_RECORD_FILE=PATH   the file whose changes are recorded (matched by device and
 *                               inode, whatever descriptor or name reaches it)
 *   TARNWICK_RECORD_LOG=PATH    the log, appended to as each call is made
 *
 * Each entry of the log is one byte for the call, then two 64-bit little-endian numbers, then
 * for a write its bytes:
 *
 *   'W' offset size data    a write of size bytes at offset (write, pwrite, pwritev...)
 *   'T' length 0            a change of length (ftruncate, truncate)
 *   'S' 0 0                 a flush (fsync, fdatasync)
 *   'A' offset size         a reservation (fallocate, posix_fallocate); the flags are not
 *                           kept: the program under test reserves without changing the length
 *
 * Other calls (copy_file_range among them) end the process with status 86, so that a test
 * never passes because a change went unrecorded. Like the fault library this one is C and
 * built without the sanitizers.
 */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define REAL(name)                                                       \
    static __typeof__(name)* real_##name;                                \
    if (real_##name == NULL) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

static int have_target = -1; /* -1: not looked up yet */
static dev_t target_dev;
static ino_t target_ino;

static int is_target_stat(const struct stat* st)
{
    if (have_target < 0) {
        const char* path = getenv("TARNWICK_RECORD_FILE");
        struct stat t;
        have_target = path != NULL && path[0] != '\0' && stat(path, &t) == 0;
        if (have_target) {
            target_dev = t.st_dev;
            target_ino = t.st_ino;
        }
    }
    return have_target && st->st_dev == target_dev && st->st_ino == target_ino;
}

static int is_target_fd(int fd)
{
    const int saved = errno;
    struct stat st;
    const int known = fstat(fd, &st) == 0;
    errno = saved;
    return known && is_target_stat(&st);
}

static int is_target_path(const char* path)
{
    const int saved = errno;
    struct stat st;
    const int known = stat(path, &st) == 0;
    errno = saved;
    return known && is_target_stat(&st);
}

static void put_all(int fd, const void* bytes, size_t size)
{
    const char* p = bytes;
    while (size > 0) {
        const long n = syscall(SYS_write, fd, p, size);
        if (n <= 0) _exit(87);
        p += n;
        size -= (size_t)n;
    }
}

/* One entry; the data may come in pieces (a writev). */
static void log_entry(char call, uint64_t a, uint64_t b, const struct iovec* pieces, int count)
{
    const char* path = getenv("TARNWICK_RECORD_LOG");
    if (path == NULL || path[0] == '\0') return;
    const int saved = errno;
    const long fd = syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) _exit(87);
    unsigned char head[17];
    head[0] = (unsigned char)call;
    for (int i = 0; i < 8; ++i) {
        head[1 + i] = (unsigned char)(a >> (8 * i));
        head[9 + i] = (unsigned char)(b >> (8 * i));
    }
    put_all((int)fd, head, sizeof head);
    for (int i = 0; i < count; ++i) put_all((int)fd, pieces[i].iov_base, pieces[i].iov_len);
    syscall(SYS_close, (int)fd);
    errno = saved;
}

/* Records the bytes a write really wrote, at the offset it wrote them. */
static void log_write(int fd, const struct iovec* pieces, int count, ssize_t written, off_t at)
{
    if (written <= 0) return;
    struct iovec kept[64];
    int n = 0;
    size_t left = (size_t)written;
    for (int i = 0; i < count && left > 0 && n < 64; ++i) {
        const size_t take = pieces[i].iov_len < left ? pieces[i].iov_len : left;
        kept[n].iov_base = pieces[i].iov_base;
        kept[n].iov_len = take;
        ++n;
        left -= take;
    }
    if (left > 0) _exit(86);
    (void)fd;
    log_entry('W', (uint64_t)at, (uint64_t)written, kept, n);
}

static off_t position(int fd) { return lseek(fd, 0, SEEK_CUR); }

static void refuse(void) { _exit(86); }

ssize_t write(int fd, const void* buffer, size_t size)
{
    REAL(write);
    if (!is_target_fd(fd)) return real_write(fd, buffer, size);
    const off_t at = (fcntl(fd, F_GETFL) & O_APPEND) ? lseek(fd, 0, SEEK_END) : position(fd);
    const ssize_t n = real_write(fd, buffer, size);
    struct iovec piece = {(void*)buffer, size};
    log_write(fd, &piece, 1, n, at);
    return n;
}

ssize_t writev(int fd, const struct iovec* pieces, int count)
{
    REAL(writev);
    if (!is_target_fd(fd)) return real_writev(fd, pieces, count);
    const off_t at = position(fd);
    const ssize_t n = real_writev(fd, pieces, count);
    log_write(fd, pieces, count, n, at);
    return n;
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset)
{
    REAL(pwrite);
    const ssize_t n = real_pwrite(fd, buffer, size, offset);
    if (is_target_fd(fd)) {
        struct iovec piece = {(void*)buffer, size};
        log_write(fd, &piece, 1, n, offset);
    }
    return n;
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset)
{
    REAL(pwrite64);
    const ssize_t n = real_pwrite64(fd, buffer, size, offset);
    if (is_target_fd(fd)) {
        struct iovec piece = {(void*)buffer, size};
        log_write(fd, &piece, 1, n, offset);
    }
    return n;
}

ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t offset)
{
    REAL(pwritev);
    const ssize_t n = real_pwritev(fd, pieces, count, offset);
    if (is_target_fd(fd)) log_write(fd, pieces, count, n, offset);
    return n;
}

ssize_t pwritev64(int fd, const struct iovec* pieces, int count, off64_t offset)
{
    REAL(pwritev64);
    const ssize_t n = real_pwritev64(fd, pieces, count, offset);
    if (is_target_fd(fd)) log_write(fd, pieces, count, n, offset);
    return n;
}

ssize_t pwritev2(int fd, const struct iovec* pieces, int count, off_t offset, int flags)
{
    REAL(pwritev2);
    if (is_target_fd(fd)) refuse();
    return real_pwritev2(fd, pieces, count, offset, flags);
}

ssize_t pwritev64v2(int fd, const struct iovec* pieces, int count, off64_t offset, int flags)
{
    REAL(pwritev64v2);
    if (is_target_fd(fd)) refuse();
    return real_pwritev64v2(fd, pieces, count, offset, flags);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t size, unsigned int flags)
{
    REAL(copy_file_range);
    if (is_target_fd(out)) refuse();
    return real_copy_file_range(in, inOffset, out, outOffset, size, flags);
}

int ftruncate(int fd, off_t length)
{
    REAL(ftruncate);
    const int r = real_ftruncate(fd, length);
    if (r == 0 && is_target_fd(fd)) log_entry('T', (uint64_t)length, 0, NULL, 0);
    return r;
}

int ftruncate64(int fd, off64_t length)
{
    REAL(ftruncate64);
    const int r = real_ftruncate64(fd, length);
    if (r == 0 && is_target_fd(fd)) log_entry('T', (uint64_t)length, 0, NULL, 0);
    return r;
}

int truncate(const char* path, off_t length)
{
    REAL(truncate);
    const int target = is_target_path(path);
    const int r = real_truncate(path, length);
    if (r == 0 && target) log_entry('T', (uint64_t)length, 0, NULL, 0);
    return r;
}

int truncate64(const char* path, off64_t length)
{
    REAL(truncate64);
    const int target = is_target_path(path);
    const int r = real_truncate64(path, length);
    if (r == 0 && target) log_entry('T', (uint64_t)length, 0, NULL, 0);
    return r;
}

/* A reservation that changes the length would change what a power cut leaves: refused. */
static void log_reserve(int fd, int mode, off64_t offset, off64_t length, int result)
{
    if (!is_target_fd(fd)) return;
    if (!(mode & FALLOC_FL_KEEP_SIZE)) refuse();
    if (result == 0) log_entry('A', (uint64_t)offset, (uint64_t)length, NULL, 0);
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    REAL(fallocate);
    const int r = real_fallocate(fd, mode, offset, length);
    log_reserve(fd, mode, offset, length, r);
    return r;
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length)
{
    REAL(fallocate64);
    const int r = real_fallocate64(fd, mode, offset, length);
    log_reserve(fd, mode, offset, length, r);
    return r;
}

int posix_fallocate(int fd, off_t offset, off_t length)
{
    REAL(posix_fallocate);
    if (is_target_fd(fd)) refuse();
    return real_posix_fallocate(fd, offset, length);
}

int posix_fallocate64(int fd, off64_t offset, off64_t length)
{
    REAL(posix_fallocate64);
    if (is_target_fd(fd)) refuse();
    return real_posix_fallocate64(fd, offset, length);
}

int fsync(int fd)
{
    REAL(fsync);
    const int r = real_fsync(fd);
    if (r == 0 && is_target_fd(fd)) log_entry('S', 0, 0, NULL, 0);
    return r;
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    const int r = real_fdatasync(fd);
    if (r == 0 && is_target_fd(fd)) log_entry('S', 0, 0, NULL, 0);
    return r;
}
