#include "bundle/mdlBundleFile.h"
#include "container/mdlAttachment.h"
#include "host/File.h"
#include "host/mdlFileExist.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace mdlAttachment {

namespace {

using host::Quoted;
using host::Status;

// Copies byte ranges from one open file to another. The kernel copies them itself where it
// can (no trip through user memory, shared blocks on file systems that allow it); when it
// refuses for this pair of files, the rest goes through one bounded buffer.
class RangeCopier {
public:
    RangeCopier(const host::File& from, host::File& to, std::string toName)
        : from_(from), to_(to), toName_(std::move(toName))
    {
    }

    // Copies exactly `length` bytes from `fromOffset` to `toOffset`. Running into the end of
    // the source is a failure: the file changed while it was being copied.
    Status Copy(std::int64_t fromOffset, std::int64_t toOffset, std::int64_t length)
    {
        std::int64_t done = 0;
        while (done < length && kernelCopy_) {
            loff_t in = fromOffset + done;
            loff_t out = toOffset + done;
            const ssize_t n = ::copy_file_range(from_.Fd(), &in, to_.Fd(), &out,
                                                static_cast<std::size_t>(length - done), 0);
            if (n > 0) {
                done += n;
            } else if (n == 0) {
                return Shrunk(fromOffset + length);
            } else if (errno == EINTR) {
                continue;
            } else if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                       errno == EBADF) {
                kernelCopy_ = false;
            } else {
                return Failed(errno);
            }
        }
        while (done < length) {
            if (!buffer_) buffer_ = std::make_unique<std::uint8_t[]>(kVideoPiece);
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(length - done, kVideoPiece));
            std::size_t got = 0;
            if (Status s = from_.ReadAt(fromOffset + done, buffer_.get(), want, got); !s) return s;
            if (got == 0) return Shrunk(fromOffset + length);
            if (Status s = to_.WriteAt(toOffset + done, buffer_.get(), got); !s) return s;
            done += static_cast<std::int64_t>(got);
        }
        return Status::Ok();
    }

private:
    Status Shrunk(std::int64_t expected) const
    {
        return Status::Fail("Can't read " + Quoted(from_.Path()) + ": the file ended before byte " +
                            std::to_string(expected) + " (it changed while being copied)");
    }

    Status Failed(int error) const
    {
        // Space, quota and size limits belong to the file being written; anything else may
        // come from either side.
        if (error == ENOSPC || error == EDQUOT || error == EFBIG)
            return Status::Fail("Can't write " + Quoted(toName_) + ": " + host::ErrorText(error));
        return Status::Fail("Can't copy " + Quoted(from_.Path()) + " to " + Quoted(toName_) + ": " +
                            host::ErrorText(error));
    }

    const host::File& from_;
    host::File& to_;
    std::string toName_;
    bool kernelCopy_ = true;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

// Opens the video at `path` for reading; it must be a regular file.
Status OpenVideo(const std::string& path, host::File& file)
{
    if (path.empty()) return Status::Fail("No input video given");
    if (Status s = file.Open(path, host::File::Mode::Read); !s) return s;
    struct stat info {};
    if (::fstat(file.Fd(), &info) != 0)
        return Status::Fail("Can't read " + Quoted(path) + ": " + host::ErrorText(errno));
    if (!S_ISREG(info.st_mode)) return Status::Fail("Can't read " + Quoted(path) + ": not a regular file");
    return Status::Ok();
}

// Why the subtitle at `path` can't be packed, or "" when it is a readable file.
std::string SubtitleProblem(const std::string& path)
{
    if (path.empty()) return "the path is empty";
    // Non-blocking, so that a named pipe is refused instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return host::ErrorText(errno);
    struct stat info {};
    const int error = ::fstat(fd, &info) != 0 ? errno : 0;
    ::close(fd);
    if (error != 0) return host::ErrorText(error);
    if (S_ISDIR(info.st_mode)) return host::ErrorText(EISDIR);
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    return "";
}

// The likely cause when appending to the bundle failed: the bundle or its folder can't be
// written; otherwise the writing itself failed.
std::string BundleProblem(const std::string& BundlePath)
{
    const int fd = ::open(BundlePath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return "the bundle could not be written (is the disk full?)";
    }
    if (errno != ENOENT) return host::ErrorText(errno);
    const std::string folder = host::FolderOf(BundlePath);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return host::ErrorText(errno);
    return "the bundle could not be written";
}

// Rebuilds the bundle from scratch with one entry per subtitle, named by its file name.
Status BuildBundle(const std::vector<std::string>& SubtitlePaths, const std::string& BundlePath)
{
    if (mdlFileExist::FileExist(BundlePath)) {
        if (Status s = host::DeleteFile(BundlePath); !s) return s;
    }
    for (const std::string& subtitle : SubtitlePaths) {
        std::string problem = SubtitleProblem(subtitle);
        std::string entryName;
        if (problem.empty()) {
            entryName = host::FileNamePart(subtitle);
            if (entryName.empty()) problem = "it has no file name";
        }
        if (!problem.empty()) return Status::Fail("Can't add the subtitle " + Quoted(subtitle) + ": " + problem);
        if (!mdlBundleFile::AddToBundle(BundlePath, subtitle, entryName))
            return Status::Fail("Can't add the subtitle " + Quoted(subtitle) + " to " + Quoted(BundlePath) + ": " +
                                BundleProblem(BundlePath));
    }
    return Status::Ok();
}

Status Mux(const std::vector<std::string>& SubtitlePaths, const std::string& InputPath,
           const std::string& OutputPath, const host::Folders& Places, host::Reporter& Report)
{
    if (SubtitlePaths.empty()) return Status::Fail(kNoSubtitleMessage);
    if (OutputPath.empty()) return Status::Fail("No output file given");
    if (host::SameFile(InputPath, OutputPath)) return Status::Fail(kSameFileMessage);
    if (Places.Work.empty()) return Status::Fail(std::string("No work folder for \"") + kBundleName + "\"");

    host::File input;
    if (Status s = OpenVideo(InputPath, input); !s) return s;
    std::int64_t L = 0;
    if (Status s = input.Length(L); !s) return s;

    // The output stays invisible until it is complete; an older file at OutputPath is
    // replaced only by the final commit.
    host::NewFile output;
    if (Status s = output.Create(OutputPath); !s) return s;

    const std::string bundlePath = Places.Work + "/" + kBundleName;
    if (Status s = BuildBundle(SubtitlePaths, bundlePath); !s) return s;

    host::File bundle;
    if (Status s = bundle.Open(bundlePath, host::File::Mode::Read); !s) return s;
    std::int64_t n = 0;
    if (Status s = bundle.Length(n); !s) return s;
    if (n + static_cast<std::int64_t>(kChunkHeaderSize) > INT32_MAX)
        return Status::Fail("The subtitles are too large to attach: " + Quoted(bundlePath) + " holds " +
                            std::to_string(n) + " bytes, at most " +
                            std::to_string(INT32_MAX - static_cast<std::int64_t>(kChunkHeaderSize)) +
                            " fit in the chunk");

    RangeCopier video(input, output.Handle(), OutputPath);

    std::int64_t pieces = 0;
    std::int64_t rest = L;
    if (L > kVideoPiece) {
        pieces = L / kVideoPiece;
        rest = L % kVideoPiece;
    }
    for (std::int64_t i = 0; i < pieces; ++i) {
        const std::int64_t at = i * kVideoPiece;
        if (Status s = video.Copy(at, at, kVideoPiece); !s) return s;
        Report.Progress(std::to_string(static_cast<long long>(static_cast<double>(i * kVideoPiece) /
                                                              static_cast<double>(L) * 100)) +
                        " %");
        if (!Report.Yield()) {
            output.Discard();
            return Status::Fail("Mux of " + Quoted(OutputPath) + " stopped");
        }
    }
    if (rest > 0) {
        const std::int64_t at = pieces * kVideoPiece;
        if (Status s = video.Copy(at, at, rest); !s) return s;
    }
    Report.Progress("100 %");
    input.Close();

    const auto header = ChunkHeader(static_cast<std::uint32_t>(n));
    if (Status s = output.Handle().WriteAt(L, header.data(), header.size()); !s) return s;
    const std::int64_t bundleAt = L + static_cast<std::int64_t>(kChunkHeaderSize);
    RangeCopier chunk(bundle, output.Handle(), OutputPath);
    for (std::int64_t done = 0; done < n; done += kVideoPiece) {
        if (Status s = chunk.Copy(done, bundleAt + done, std::min(kVideoPiece, n - done)); !s) return s;
    }
    bundle.Close();

    const auto trailer = LocatorTrailer(static_cast<std::uint64_t>(L));
    if (Status s = output.Handle().WriteAt(bundleAt + n, trailer.data(), trailer.size()); !s) return s;
    return output.Commit();
}

} // namespace

host::Status MuxVideo(const std::vector<std::string>& SubtitlePaths, const std::string& InputPath,
                      const std::string& OutputPath, const host::Folders& Places,
                      host::Reporter& Report)
{
    Status result = Mux(SubtitlePaths, InputPath, OutputPath, Places, Report);
    if (!result) Report.Message(result.Message());
    return result;
}

} // namespace mdlAttachment
