#include "container/BundleMerge.h"

#include "container/mdlAttachment.h"

#include <algorithm>

namespace {

using host::Quoted;
using host::Status;

// Entries move through one buffer of this size, which bounds the memory a build uses and
// keeps the number of writes low.
constexpr std::size_t kPiece = 1000000;
// A reader finds each field's 0x00 within 256 bytes, so a name has at most 255.
constexpr std::size_t kLongestName = 255;
constexpr std::int64_t kLargestSize = 2147483647;

// The name, 0x00, the decimal size and 0x00 that start an entry.
std::string EntryHeader(const std::string& name, std::int64_t size)
{
    std::string header = name;
    header.push_back('\0');
    header += std::to_string(size);
    header.push_back('\0');
    return header;
}

// Gathers the bundle's bytes in one bounded buffer and writes it out whenever it is full.
class PieceWriter {
public:
    explicit PieceWriter(host::File& to) : to_(to) { buffer_.reserve(kPiece); }

    Status Put(const void* bytes, std::size_t size)
    {
        const auto* from = static_cast<const char*>(bytes);
        while (size > 0) {
            const std::size_t take = std::min(size, kPiece - buffer_.size());
            buffer_.insert(buffer_.end(), from, from + take);
            from += take;
            size -= take;
            if (buffer_.size() == kPiece) {
                if (Status s = Flush(); !s) return s;
            }
        }
        return Status::Ok();
    }

    // Appends `size` bytes of `from` at `offset`, read straight into the buffer.
    Status Copy(const host::File& from, std::int64_t offset, std::int64_t size)
    {
        while (size > 0) {
            const auto take = static_cast<std::size_t>(
                std::min<std::int64_t>(size, static_cast<std::int64_t>(kPiece - buffer_.size())));
            const std::size_t used = buffer_.size();
            buffer_.resize(used + take);
            std::size_t got = 0;
            if (Status s = from.ReadAt(offset, buffer_.data() + used, take, got); !s) return s;
            if (got < take)
                return Status::Fail("Can't read " + Quoted(from.Path()) + ": the file ended before byte " +
                                    std::to_string(offset + static_cast<std::int64_t>(take)) +
                                    " (it changed while being packed)");
            offset += static_cast<std::int64_t>(take);
            size -= static_cast<std::int64_t>(take);
            if (buffer_.size() == kPiece) {
                if (Status s = Flush(); !s) return s;
            }
        }
        return Status::Ok();
    }

    Status Flush()
    {
        if (buffer_.empty()) return Status::Ok();
        if (Status s = to_.WriteAt(written_, buffer_.data(), buffer_.size()); !s) return s;
        written_ += static_cast<std::int64_t>(buffer_.size());
        buffer_.clear();
        return Status::Ok();
    }

private:
    host::File& to_;
    std::vector<char> buffer_;
    std::int64_t written_ = 0;
};

} // namespace

namespace mdlAttachment {

std::string SameNameProblem(const std::vector<std::string>& SubtitlePaths)
{
    for (std::size_t i = 0; i < SubtitlePaths.size(); ++i) {
        const std::string first = host::BaseName(SubtitlePaths[i]);
        // A path without a file name is refused on its own, with its own reason.
        if (first.empty()) continue;
        for (std::size_t j = i + 1; j < SubtitlePaths.size(); ++j) {
            if (mdlBundleFile::SameEntryName(first, host::BaseName(SubtitlePaths[j])))
                return "Can't attach both " + Quoted(SubtitlePaths[i]) + " and " + Quoted(SubtitlePaths[j]) +
                       ": they would have the same name " + Quoted(first);
        }
    }
    return "";
}

} // namespace mdlAttachment

namespace mdlBundleMerge {

host::Status PlanBundle(const std::vector<mdlBundleFile::BundleEntry>& Existing, const host::File* From,
                        const std::vector<std::string>& SubtitlePaths, std::vector<Planned>& Plan)
{
    if (std::string problem = mdlAttachment::SameNameProblem(SubtitlePaths); !problem.empty())
        return Status::Fail(problem);

    std::vector<Planned> plan;
    plan.reserve(Existing.size() + SubtitlePaths.size());
    for (const mdlBundleFile::BundleEntry& entry : Existing) {
        Planned kept;
        kept.Name = entry.Name;
        kept.From = From;
        kept.Data = entry.Data;
        kept.Size = entry.Size;
        plan.push_back(std::move(kept));
    }

    for (const std::string& path : SubtitlePaths) {
        std::int64_t length = 0;
        std::string problem = host::RegularFileProblem(path, length);
        const std::string name = problem.empty() ? host::FileNamePart(path) : std::string();
        if (problem.empty() && name.empty()) problem = "it has no file name";
        if (problem.empty() && name.size() > kLongestName)
            problem = "its name is longer than " + std::to_string(kLongestName) + " bytes";
        if (problem.empty() && length > kLargestSize)
            problem = "it holds " + std::to_string(length) + " bytes, at most " + std::to_string(kLargestSize) +
                      " fit in an entry";
        if (!problem.empty()) return Status::Fail("Can't add the subtitle " + Quoted(path) + ": " + problem);

        Planned added;
        added.Name = name;
        added.Size = length;
        added.SourcePath = path;

        // An existing entry of the same name gives up its place; the first one, as that is
        // the one a lookup reaches.
        const auto same = std::find_if(plan.begin(), plan.begin() + static_cast<std::ptrdiff_t>(Existing.size()),
                                       [&](const Planned& p) { return mdlBundleFile::SameEntryName(p.Name, name); });
        if (same != plan.begin() + static_cast<std::ptrdiff_t>(Existing.size()))
            *same = std::move(added);
        else
            plan.push_back(std::move(added));
    }
    Plan = std::move(plan);
    return Status::Ok();
}

host::Status WriteBundle(const std::vector<Planned>& Plan, const std::string& BundlePath)
{
    host::File bundle;
    if (Status s = bundle.Open(BundlePath, host::File::Mode::ReadWrite); !s) return s;
    std::int64_t length = 0;
    if (Status s = bundle.Length(length); !s) return s;
    if (length != 0) {
        if (Status s = bundle.Truncate(0); !s) return s;
    }

    PieceWriter out(bundle);
    for (const Planned& entry : Plan) {
        const std::string& what = entry.From != nullptr ? entry.From->Path() : entry.SourcePath;
        // Such a name or size would make this entry and every later one unreadable.
        if (entry.Name.size() > kLongestName || entry.Name.find('\0') != std::string::npos)
            return Status::Fail("Can't pack " + Quoted(what) + " into " + Quoted(BundlePath) +
                                ": the entry name is longer than " + std::to_string(kLongestName) +
                                " bytes or holds a 0x00 byte");
        if (entry.Size < 0 || entry.Size > kLargestSize)
            return Status::Fail("Can't pack " + Quoted(what) + " into " + Quoted(BundlePath) + ": an entry holds at most " +
                                std::to_string(kLargestSize) + " bytes");

        host::File source;
        const host::File* from = entry.From;
        if (from == nullptr) {
            if (Status s = source.Open(entry.SourcePath, host::File::Mode::Read); !s) return s;
            std::int64_t now = 0;
            if (Status s = source.Length(now); !s) return s;
            if (now != entry.Size)
                return Status::Fail("Can't read " + Quoted(entry.SourcePath) + ": it changed while being packed");
            from = &source;
        }

        const std::string header = EntryHeader(entry.Name, entry.Size);
        if (Status s = out.Put(header.data(), header.size()); !s) return s;
        if (Status s = out.Copy(*from, entry.Data, entry.Size); !s) return s;
    }
    return out.Flush();
}

} // namespace mdlBundleMerge
