// In-place edits cut short by a power cut. A run under the recorder logs every change it
// makes to the video; the test then rebuilds the states a power cut can leave on disk and
// checks each of them, the way crash-consistency checkers for storage software do:
//
//  - at each flush, every call before it is on disk, plus a subset of the calls after it up
//    to the next flush: every subset when there are at most ten, else each prefix and each
//    call kept alone or dropped alone;
//  - within one write, each 4 KiB page may reach the disk without the others: single pages
//    are kept alone or dropped alone (all of them for writes of up to eight pages, else the
//    first and last three and two in the middle);
//  - pages never written read as zeros, the length grows only with a page that was kept,
//    and a change of length is all or nothing;
//  - where a file system persists a new length before the data (FAT, exFAT, ext4 with
//    data=writeback), the writes between two flushes may leave only the length they grow
//    the file to, with zeros where their bytes would be.
//
// Every state must read as exactly the old or exactly the new attachment with the video
// bytes untouched, `remove --all` must give back the plain video, and the same edit run
// again must end in the file a whole edit makes (or, from the new state, be refused with
// nothing changed). A plain video that grew by zeros alone has no attachment for them to
// follow: they stay its own, and an add goes after them.

#include "CrashHarness.h"
#include "EditCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace crashtest::cases;
using clitest::SameBytes;
using crashtest::Faults;
using crashtest::Sandbox;
using testsupport::WriteFile;

constexpr std::uint64_t kPage = 4096;

struct Call {
    char Op = 0; // 'W' write, 'T' length, 'S' flush, 'A' reservation
    std::uint64_t A = 0;
    std::uint64_t B = 0;
    std::string Data;
};

std::uint64_t Little64(const std::string& bytes, std::size_t at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

std::vector<Call> ReadLog(const std::string& log)
{
    std::vector<Call> calls;
    for (std::size_t at = 0; at < log.size();) {
        if (log.size() - at < 17) ADD_FAILURE() << "the log ends inside an entry";
        if (log.size() - at < 17) break;
        Call call;
        call.Op = log[at];
        call.A = Little64(log, at + 1);
        call.B = Little64(log, at + 9);
        at += 17;
        if (call.Op == 'W') {
            call.Data = log.substr(at, static_cast<std::size_t>(call.B));
            at += static_cast<std::size_t>(call.B);
        }
        calls.push_back(call);
    }
    return calls;
}

// What one call leaves on disk: the whole call, or of a write only some of its pages.
void Apply(std::string& disk, const Call& call, const std::function<bool(std::uint64_t page)>& keep = nullptr)
{
    if (call.Op == 'T') {
        disk.resize(static_cast<std::size_t>(call.A), '\0');
        return;
    }
    if (call.Op != 'W') return;
    const std::uint64_t begin = call.A;
    const std::uint64_t end = call.A + call.Data.size();
    for (std::uint64_t page = begin / kPage; page * kPage < end; ++page) {
        if (keep && !keep(page)) continue;
        const std::uint64_t from = std::max(begin, page * kPage);
        const std::uint64_t to = std::min(end, (page + 1) * kPage);
        if (disk.size() < to) disk.resize(static_cast<std::size_t>(to), '\0');
        disk.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), call.Data,
                     static_cast<std::size_t>(from - begin), static_cast<std::size_t>(to - from));
    }
}

std::vector<std::uint64_t> SamplePages(const Call& write)
{
    const std::uint64_t first = write.A / kPage;
    const std::uint64_t last = (write.A + write.Data.size() - 1) / kPage;
    std::vector<std::uint64_t> pages;
    if (last - first < 8) {
        for (std::uint64_t p = first; p <= last; ++p) pages.push_back(p);
        return pages;
    }
    for (std::uint64_t p : {first, first + 1, first + 2, first + (last - first) / 3, first + 2 * (last - first) / 3,
                            last - 2, last - 1, last})
        pages.push_back(p);
    return pages;
}

// Hands `check` every distinct state a power cut during the logged calls can leave, from
// `before`, one at a time (the test runs programs in between, so it holds no more than one
// state at once); returns how many there were.
int ForEachPowerCutState(const std::string& before, const std::vector<Call>& calls,
                         const std::function<void(const std::string&)>& check)
{
    std::set<std::size_t> seen;
    auto add = [&](const std::string& state) {
        if (seen.insert(std::hash<std::string>{}(state)).second) check(state);
    };

    std::string durable = before;
    std::size_t i = 0;
    for (;;) {
        // The calls between this flush and the next, which may reach the disk in any order.
        std::vector<const Call*> window;
        std::size_t j = i;
        for (; j < calls.size() && calls[j].Op != 'S'; ++j)
            if (calls[j].Op == 'W' || calls[j].Op == 'T') window.push_back(&calls[j]);
        const std::size_t n = window.size();

        auto withSubset = [&](const std::function<bool(std::size_t)>& kept) {
            std::string state = durable;
            for (std::size_t k = 0; k < n; ++k)
                if (kept(k)) Apply(state, *window[k]);
            add(state);
        };
        if (n <= 10) {
            for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << n); ++mask)
                withSubset([&](std::size_t k) { return (mask >> k & 1u) != 0; });
        } else {
            for (std::size_t prefix = 0; prefix <= n; ++prefix) withSubset([&](std::size_t k) { return k < prefix; });
            for (std::size_t one = 0; one < n; ++one) {
                withSubset([&](std::size_t k) { return k == one; });
                withSubset([&](std::size_t k) { return k != one; });
            }
        }
        for (std::size_t w = 0; w < n; ++w) {
            if (window[w]->Op != 'W') continue;
            for (const std::uint64_t page : SamplePages(*window[w])) {
                for (const bool laterToo : {false, true}) {
                    for (const bool alone : {true, false}) {
                        std::string state = durable;
                        for (std::size_t k = 0; k < n; ++k) {
                            if (k == w)
                                Apply(state, *window[k], [&](std::uint64_t p) { return (p == page) == alone; });
                            else if (k < w || laterToo)
                                Apply(state, *window[k]);
                        }
                        add(state);
                    }
                }
            }
        }

        std::uint64_t grownTo = durable.size();
        for (const Call* call : window)
            if (call->Op == 'W') grownTo = std::max<std::uint64_t>(grownTo, call->A + call->Data.size());
        if (grownTo > durable.size()) {
            std::string lengthOnly = durable;
            lengthOnly.resize(static_cast<std::size_t>(grownTo), '\0');
            add(lengthOnly);
        }

        for (const Call* call : window) Apply(durable, *call);
        if (j >= calls.size()) break;
        i = j + 1;
    }
    return static_cast<int>(seen.size());
}

class PowerCut : public ::testing::TestWithParam<EditCase> {};

TEST_P(PowerCut, EveryStateReadsAsOldOrNew)
{
    const EditCase& c = GetParam();
    Sandbox box;
    for (const auto& [name, data] : c.Files) WriteFile(box.Sub(name), data);
    const std::vector<std::string> edit = EditArgs(c, box);

    WriteFile(box.Video(), c.Fixture);
    Faults recording;
    recording.RecordFile = box.Video();
    recording.RecordLog = box / "changes.log";
    const ChildResult clean = box.Run(edit, &recording);
    ASSERT_EQ(clean.ExitCode, 0) << Describe(clean);
    ASSERT_TRUE(SameBytes(testsupport::ReadFile(box.Video()), c.Expected)) << "the recorded edit made another file";
    const std::vector<Call> calls = ReadLog(testsupport::ReadFile(recording.RecordLog));
    ASSERT_FALSE(calls.empty()) << "nothing was recorded";

    // The log rebuilds the edit exactly, or the states below would prove nothing.
    std::string replayed = c.Fixture;
    for (const Call& call : calls) Apply(replayed, call);
    ASSERT_TRUE(SameBytes(replayed, c.Expected)) << "the recorded calls do not make the edited file";

    int check = 0;
    const int states = ForEachPowerCutState(c.Fixture, calls, [&](const std::string& state) {
        ++check;
        SCOPED_TRACE("state " + std::to_string(check) + ", " + std::to_string(state.size()) + " bytes");
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_GE(state.size(), kVideo.size());
        ASSERT_EQ(state.compare(0, kVideo.size(), kVideo), 0) << "a power cut could change the video bytes";

        WriteFile(box.Video(), state);
        std::string problem;
        const std::optional<Entries> read = ReadBack(box, check, problem);
        ASSERT_EQ(problem, "");
        const bool isOld = read == c.Old;
        const bool isNew = read == c.New;
        ASSERT_TRUE(isOld || isNew) << "reads as " << Show(read) << "; old " << Show(c.Old) << ", new " << Show(c.New);

        const bool plainWithZeros =
            !c.Old && state.size() > kVideo.size() && state.find_first_not_of('\0', kVideo.size()) == std::string::npos;
        const ChildResult stripped = box.Run({"remove", "--all", box.Video()});
        const bool nothingToStrip = state == kVideo || plainWithZeros;
        EXPECT_EQ(stripped.ExitCode, nothingToStrip ? 3 : 0) << Describe(stripped);
        EXPECT_TRUE(SameBytes(testsupport::ReadFile(box.Video()), plainWithZeros ? state : kVideo))
            << "remove --all left another file";

        WriteFile(box.Video(), state);
        const ChildResult again = box.Run(edit);
        if (again.ExitCode == 0) {
            const std::string expected = plainWithZeros ? testsupport::MuxedFile(state, *c.New) : c.Expected;
            EXPECT_TRUE(SameBytes(testsupport::ReadFile(box.Video()), expected))
                << "the edit run again made another file";
        } else {
            EXPECT_TRUE(isNew && !isOld) << "the edit run again failed from the old state: " << Describe(again);
        }
    });
    std::cout << c.Name << ": " << calls.size() << " calls, " << states << " distinct states\n";
}

INSTANTIATE_TEST_SUITE_P(Edits, PowerCut, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.Name; });

} // namespace
