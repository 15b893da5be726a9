// Replays the fuzz targets' seed corpus and every input kept from a finding through the
// invariants the fuzzers check, so a fault they found once stays fixed.
#include "FuzzChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The inputs of one target: its seeds and its kept findings, in a stable order.
std::vector<fs::path> Inputs(const std::string& target)
{
    std::vector<fs::path> files;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path folder = fs::path(TARNWICK_FUZZ_DIR) / kind / target;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file()) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

template <typename Check>
void Replay(const std::string& target, Check check)
{
    const std::vector<fs::path> files = Inputs(target);
    ASSERT_FALSE(files.empty()) << "no inputs for " << target;
    fuzzcheck::Scratch scratch;
    ASSERT_FALSE(scratch.Path().empty());
    for (const fs::path& file : files)
        EXPECT_EQ(check(testsupport::ReadFile(file.string()), scratch.Path()), "") << file;
}

TEST(FuzzRegression, BundleInputsKeepTheirInvariants) { Replay("fuzz_bundle", fuzzcheck::CheckBundle); }

TEST(FuzzRegression, LoadInputsKeepTheirInvariants) { Replay("fuzz_load", fuzzcheck::CheckLoad); }

// The checks are only as good as their own reading of the format.
TEST(FuzzRegression, ChecksReadTheFormatAsWritten)
{
    const std::string bundle = "a.srt\0" "3\0xyzb.ssa\0" "0\0"s;
    const fuzzcheck::Walk walked = fuzzcheck::WalkBundle(bundle);
    EXPECT_TRUE(walked.Complete);
    EXPECT_EQ(walked.Names, (std::vector<std::string>{"a.srt", "b.ssa"}));
    EXPECT_EQ(fuzzcheck::EntryData(bundle, walked, "A.SRT"), "xyz");
    EXPECT_EQ(fuzzcheck::EntryData(bundle, walked, "c.srt"), std::nullopt);
    EXPECT_TRUE(fuzzcheck::ReadsCleanly(bundle));
    EXPECT_FALSE(fuzzcheck::ReadsCleanly(bundle + "x"));

    const std::string padded = "a\0"s + std::string(20, '0') + "1\0x"s;
    EXPECT_EQ(fuzzcheck::EntryData(padded, fuzzcheck::WalkBundle(padded), "a"), "x");

    const fuzzcheck::Walk damaged = fuzzcheck::WalkBundle("a\0" "1\0xb\0-1\0"s);
    EXPECT_FALSE(damaged.Complete);
    EXPECT_EQ(damaged.Names, (std::vector<std::string>{"a", "b"}));

    const std::string chunk = ".SUB\0\0\0\x1d\0\0"s + bundle;
    const std::string trailer = "\xFF\xFF\xFF\xFFSUBTITLE\xFF\xFF\xFF\xFF" "0000000000000004\xFF\xFF\xFF\xFF"s;
    EXPECT_EQ(fuzzcheck::FindAttachment("RMF." + chunk + trailer).ByTrailer, bundle);
    EXPECT_EQ(fuzzcheck::FindAttachment("RMF." + chunk).ByChunk, bundle);
    EXPECT_FALSE(fuzzcheck::FindAttachment("RMF." + chunk + "x").ByChunk);
    EXPECT_FALSE(fuzzcheck::FindAttachment("RMF." + chunk + trailer).ByChunk);
}

} // namespace
