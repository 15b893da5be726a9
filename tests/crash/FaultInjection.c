/*
 * A preload library for the crash tests: it sits in front of the C library's file-changing
 * calls of a program started with LD_PRELOAD and, steered by the environment,
 *
 *   TARNWICK_FAULT_LOG=PATH      appends one line "K CALL TARGET" to PATH for every counted
 *                                call, just before making it, so the log is whole even when
 *                                the process is killed; the number of lines is the count
 *   TARNWICK_FAULT_AT=N          kills the process with SIGKILL just before its Nth counted
 *                                call (no exit handlers, no flushing: as a kill or a power
 *                                cut would leave things)
 *   TARNWICK_FAULT_NO_TMPFILE=PATH
 *                                refuses every open with O_TMPFILE (EOPNOTSUPP, as a file
 *                                system without unnamed files does) and appends one line
 *                                "open FOLDER" per refusal to PATH
 *   TARNWICK_FAULT_MAKE=N:PATH   just before the Nth counted call, makes a new file at PATH
 *                                (exclusively, as another program would) holding
 *                                "made by another program", and logs "made PATH" when it did
 *   TARNWICK_FAULT_NO_LINKS=1    link, linkat and renameat2 fail with EINVAL, as on the FAT,
 *                                exFAT and NTFS drivers that have neither hard links nor a
 *                                rename that refuses to replace
 *
 * Counted are the calls that change a file: write, writev, pwrite, pwritev, ftruncate,
 * fsync, fdatasync, fallocate, posix_fallocate and copy_file_range (with their 64-bit
 * names) on a descriptor of a regular file or a folder (fsync of a folder makes a rename
 * durable), and truncate, rename, renameat, renameat2, link, linkat, unlink, unlinkat and
 * remove always. Writes to pipes and terminals (progress lines, messages) are not counted.
 *
 * The library is written in C and built without the sanitizers, so that it also loads into
 * a sanitizer build of the program (which then needs ASAN_OPTIONS=verify_asan_link_order=0,
 * because the sanitizer runtime is no longer first in the list of libraries).
 */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

/* The next definition of a symbol after this library: the C library's (or a sanitizer's
 * wrapper around it). Looked up on first use, since calls may come before constructors. */
#define REAL(name)                                                       \
    static __typeof__(name)* real_##name;                                \
    if (real_##name == NULL) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

static unsigned long counted;

/* Appends text to the file named by the environment variable, through the kernel directly
 * so that the library never sees its own writes. */
static void append_line(const char* variable, const char* text)
{
    const char* path = getenv(variable);
    if (path == NULL || path[0] == '\0') return;
    const int saved = errno;
    const long fd = syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        size_t done = 0;
        const size_t size = strlen(text);
        while (done < size) {
            const long n = syscall(SYS_write, (int)fd, text + done, size - done);
            if (n <= 0) break;
            done += (size_t)n;
        }
        syscall(SYS_close, (int)fd);
    }
    errno = saved;
}

static void describe_fd(int fd, char* out, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const int saved = errno;
    const ssize_t n = readlink(link, out, size - 1);
    errno = saved;
    if (n < 0)
        snprintf(out, size, "fd %d", fd);
    else
        out[n] = '\0';
}

/* Another program's file, made at the chosen moment. */
static void make_file(unsigned long number)
{
    const char* make = getenv("TARNWICK_FAULT_MAKE");
    if (make == NULL || make[0] == '\0') return;
    char* rest = NULL;
    if (strtoul(make, &rest, 10) != number || *rest != ':') return;
    const int saved = errno;
    const long fd = syscall(SYS_openat, AT_FDCWD, rest + 1, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        static const char text[] = "made by another program";
        syscall(SYS_write, (int)fd, text, sizeof text - 1);
        syscall(SYS_close, (int)fd);
        char line[4200];
        snprintf(line, sizeof line, "made %s\n", rest + 1);
        append_line("TARNWICK_FAULT_LOG", line);
    }
    errno = saved;
}

/* True when links and the rename that refuses to replace must fail as those drivers fail. */
static int refuse_links(void)
{
    const char* no = getenv("TARNWICK_FAULT_NO_LINKS");
    if (no == NULL || no[0] == '\0') return 0;
    errno = EINVAL;
    return 1;
}

/* One counted call: logged, and the process ends here when it is the chosen one. */
static void count_call(const char* call, const char* target, const char* second)
{
    const unsigned long number = __atomic_add_fetch(&counted, 1, __ATOMIC_SEQ_CST);
    char line[8400];
    snprintf(line, sizeof line, "%lu %s %s%s%s\n", number, call, target, second != NULL ? " -> " : "",
             second != NULL ? second : "");
    append_line("TARNWICK_FAULT_LOG", line);
    make_file(number);
    const char* at = getenv("TARNWICK_FAULT_AT");
    if (at != NULL && at[0] != '\0' && strtoul(at, NULL, 10) == number) {
        syscall(SYS_kill, getpid(), SIGKILL);
        _exit(137); /* not reached: SIGKILL cannot be caught */
    }
}

/* Calls on descriptors count only for files and folders. */
static void count_fd_call(const char* call, int fd)
{
    struct stat st;
    const int saved = errno;
    const int known = fstat(fd, &st) == 0;
    errno = saved;
    if (!known || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return;
    char target[4200];
    describe_fd(fd, target, sizeof target);
    count_call(call, target, NULL);
}

/* The file a *at() call names: `path` as given when absolute or relative to the working
 * folder, else after the path of the folder descriptor. */
static void describe_at(int folder, const char* path, char* out, size_t size)
{
    if (path == NULL) path = "";
    if (folder == AT_FDCWD || path[0] == '/') {
        snprintf(out, size, "%s", path);
        return;
    }
    char base[4200];
    describe_fd(folder, base, sizeof base);
    snprintf(out, size, "%s/%s", base, path);
}

static void count_at_call(const char* call, int dirfd, const char* path, int dirfd2, const char* path2)
{
    char first[8400];
    char second[8400];
    describe_at(dirfd, path, first, sizeof first);
    if (path2 != NULL) describe_at(dirfd2, path2, second, sizeof second);
    count_call(call, first, path2 != NULL ? second : NULL);
}

/* ---- writes ---------------------------------------------------------------------------- */

ssize_t write(int fd, const void* buffer, size_t size)
{
    REAL(write);
    count_fd_call("write", fd);
    return real_write(fd, buffer, size);
}

ssize_t writev(int fd, const struct iovec* pieces, int count)
{
    REAL(writev);
    count_fd_call("writev", fd);
    return real_writev(fd, pieces, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset)
{
    REAL(pwrite);
    count_fd_call("pwrite", fd);
    return real_pwrite(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset)
{
    REAL(pwrite64);
    count_fd_call("pwrite64", fd);
    return real_pwrite64(fd, buffer, size, offset);
}

ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t offset)
{
    REAL(pwritev);
    count_fd_call("pwritev", fd);
    return real_pwritev(fd, pieces, count, offset);
}

ssize_t pwritev64(int fd, const struct iovec* pieces, int count, off64_t offset)
{
    REAL(pwritev64);
    count_fd_call("pwritev64", fd);
    return real_pwritev64(fd, pieces, count, offset);
}

ssize_t pwritev2(int fd, const struct iovec* pieces, int count, off_t offset, int flags)
{
    REAL(pwritev2);
    count_fd_call("pwritev2", fd);
    return real_pwritev2(fd, pieces, count, offset, flags);
}

ssize_t pwritev64v2(int fd, const struct iovec* pieces, int count, off64_t offset, int flags)
{
    REAL(pwritev64v2);
    count_fd_call("pwritev64v2", fd);
    return real_pwritev64v2(fd, pieces, count, offset, flags);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t size, unsigned int flags)
{
    REAL(copy_file_range);
    count_fd_call("copy_file_range", out);
    return real_copy_file_range(in, inOffset, out, outOffset, size, flags);
}

/* ---- lengths and space ------------------------------------------------------------------ */

int ftruncate(int fd, off_t length)
{
    REAL(ftruncate);
    count_fd_call("ftruncate", fd);
    return real_ftruncate(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    REAL(ftruncate64);
    count_fd_call("ftruncate64", fd);
    return real_ftruncate64(fd, length);
}

int truncate(const char* path, off_t length)
{
    REAL(truncate);
    count_call("truncate", path, NULL);
    return real_truncate(path, length);
}

int truncate64(const char* path, off64_t length)
{
    REAL(truncate64);
    count_call("truncate64", path, NULL);
    return real_truncate64(path, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    REAL(fallocate);
    count_fd_call("fallocate", fd);
    return real_fallocate(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length)
{
    REAL(fallocate64);
    count_fd_call("fallocate64", fd);
    return real_fallocate64(fd, mode, offset, length);
}

int posix_fallocate(int fd, off_t offset, off_t length)
{
    REAL(posix_fallocate);
    count_fd_call("posix_fallocate", fd);
    return real_posix_fallocate(fd, offset, length);
}

int posix_fallocate64(int fd, off64_t offset, off64_t length)
{
    REAL(posix_fallocate64);
    count_fd_call("posix_fallocate64", fd);
    return real_posix_fallocate64(fd, offset, length);
}

/* ---- flushes ------------------------------------------------------------------------------ */

int fsync(int fd)
{
    REAL(fsync);
    count_fd_call("fsync", fd);
    return real_fsync(fd);
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    count_fd_call("fdatasync", fd);
    return real_fdatasync(fd);
}

/* ---- names --------------------------------------------------------------------------------- */

int rename(const char* from, const char* to)
{
    REAL(rename);
    count_call("rename", from, to);
    return real_rename(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    REAL(renameat);
    count_at_call("renameat", fromFolder, from, toFolder, to);
    return real_renameat(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    REAL(renameat2);
    count_at_call("renameat2", fromFolder, from, toFolder, to);
    if (refuse_links()) return -1;
    return real_renameat2(fromFolder, from, toFolder, to, flags);
}

int link(const char* from, const char* to)
{
    REAL(link);
    count_call("link", from, to);
    if (refuse_links()) return -1;
    return real_link(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    REAL(linkat);
    /* linkat(fd, "", ...) with AT_EMPTY_PATH names the descriptor's own file */
    if ((flags & AT_EMPTY_PATH) && from[0] == '\0') {
        char source[4200];
        describe_fd(fromFolder, source, sizeof source);
        count_at_call("linkat", AT_FDCWD, source, toFolder, to);
    } else {
        count_at_call("linkat", fromFolder, from, toFolder, to);
    }
    if (refuse_links()) return -1;
    return real_linkat(fromFolder, from, toFolder, to, flags);
}

int unlink(const char* path)
{
    REAL(unlink);
    count_call("unlink", path, NULL);
    return real_unlink(path);
}

int unlinkat(int folder, const char* path, int flags)
{
    REAL(unlinkat);
    count_at_call("unlinkat", folder, path, AT_FDCWD, NULL);
    return real_unlinkat(folder, path, flags);
}

/* The C library's remove() unlinks without going through unlink(). */
int remove(const char* path)
{
    REAL(remove);
    count_call("remove", path, NULL);
    return real_remove(path);
}

/* ---- opens: the O_TMPFILE refusal ----------------------------------------------------------- */

/* True when the open must fail as on a file system without unnamed files. */
static int refuse_tmpfile(int folder, const char* path, int flags)
{
    const char* log = getenv("TARNWICK_FAULT_NO_TMPFILE");
    if (log == NULL || log[0] == '\0' || (flags & O_TMPFILE) != O_TMPFILE) return 0;
    char where[8400];
    char line[8410];
    describe_at(folder, path, where, sizeof where);
    snprintf(line, sizeof line, "open %s\n", where);
    append_line("TARNWICK_FAULT_NO_TMPFILE", line);
    errno = EOPNOTSUPP;
    return 1;
}

/* The mode argument is there only when the flags ask for one. */
#define MODE_ARGUMENT(flags, mode)                                         \
    mode_t mode = 0;                                                       \
    if (((flags) & O_CREAT) || ((flags) & O_TMPFILE) == O_TMPFILE) {       \
        va_list rest;                                                      \
        va_start(rest, flags);                                             \
        mode = (mode_t)va_arg(rest, int);                                  \
        va_end(rest);                                                      \
    }

int open(const char* path, int flags, ...)
{
    REAL(open);
    MODE_ARGUMENT(flags, mode)
    if (refuse_tmpfile(AT_FDCWD, path, flags)) return -1;
    return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    REAL(open64);
    MODE_ARGUMENT(flags, mode)
    if (refuse_tmpfile(AT_FDCWD, path, flags)) return -1;
    return real_open64(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    REAL(openat);
    MODE_ARGUMENT(flags, mode)
    if (refuse_tmpfile(folder, path, flags)) return -1;
    return real_openat(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...)
{
    REAL(openat64);
    MODE_ARGUMENT(flags, mode)
    if (refuse_tmpfile(folder, path, flags)) return -1;
    return real_openat64(folder, path, flags, mode);
}
