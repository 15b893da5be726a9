#pragma once

// The in-place edits that the kill and power-cut tests put through their paces, and how
// those tests read a video back: through the built program's own `list` and `extract`.

#include "CrashHarness.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace crashtest::cases {

using clitest::ChildResult;
using clitest::Describe;
using testsupport::Entries;
using testsupport::MuxedFile;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::VideoBytes;

inline const std::string kVideo = VideoBytes(6000, 21);
inline const std::string kX = PatternBytes(310, 22);
inline const std::string kY = PatternBytes(170, 23);
inline const std::string kZ = PatternBytes(260, 24);
inline const std::string kA = PatternBytes(420, 25);
inline const std::string kB = PatternBytes(90, 26);
inline const std::string kNewY = PatternBytes(530, 27);
inline const std::string kProbe = PatternBytes(40, 28);
// More than one of the 1,000,000-byte pieces an edit writes its tail in.
inline const std::string kLarge = PatternBytes(1200000, 29);
inline const std::string kNotFound = "Can't find attached subtitle in this file !";

struct EditCase {
    std::string Name;
    std::string Fixture;               // the video file before the edit
    std::optional<Entries> Old;        // its attachment (none: a plain video)
    std::vector<std::string> Command;  // the words before the video: "add", "-q" ...
    std::vector<std::string> Operands; // after it: subtitle files in subs/ (add) or names (remove)
    Entries Files;                     // the subtitle files the case puts into subs/
    std::optional<Entries> New;        // the attachment the edit makes
    std::string Expected;              // the whole file the edit makes
};

// Failure messages name the case, not its bytes.
inline void PrintTo(const EditCase& c, std::ostream* out) { *out << c.Name; }

inline std::vector<EditCase> Cases()
{
    const Entries xy = {{"x.srt", kX}, {"y.ssa", kY}};
    const Entries xyz = {{"x.srt", kX}, {"y.ssa", kY}, {"z.sub", kZ}};
    return {
        {"AddToAPlainVideo",
         kVideo,
         std::nullopt,
         {"add", "-q"},
         {"a.srt", "b.ssa"},
         {{"a.srt", kA}, {"b.ssa", kB}},
         Entries{{"a.srt", kA}, {"b.ssa", kB}},
         MuxedFile(kVideo, {{"a.srt", kA}, {"b.ssa", kB}})},
        // y.ssa replaces the entry of that name in its place, with a longer tail after it.
        {"AddToAnAttachedVideo",
         MuxedFile(kVideo, xy),
         xy,
         {"add", "-q"},
         {"y.ssa", "a.srt"},
         {{"y.ssa", kNewY}, {"a.srt", kA}},
         Entries{{"x.srt", kX}, {"y.ssa", kNewY}, {"a.srt", kA}},
         MuxedFile(kVideo, {{"x.srt", kX}, {"y.ssa", kNewY}, {"a.srt", kA}})},
        // A tail of more than one piece is written by several calls: a kill between them
        // leaves a partly written copy at the end, behind the old trailer.
        {"AddALargeFile",
         MuxedFile(kVideo, xy),
         xy,
         {"add", "-q"},
         {"large.srt"},
         {{"large.srt", kLarge}},
         Entries{{"x.srt", kX}, {"y.ssa", kY}, {"large.srt", kLarge}},
         MuxedFile(kVideo, {{"x.srt", kX}, {"y.ssa", kY}, {"large.srt", kLarge}})},
        {"AddALargeFileToAPlainVideo",
         kVideo,
         std::nullopt,
         {"add", "-q"},
         {"large.srt"},
         {{"large.srt", kLarge}},
         Entries{{"large.srt", kLarge}},
         MuxedFile(kVideo, {{"large.srt", kLarge}})},
        // An older output without the guard keeps its chunk where it is.
        {"AddToAnOlderOutput",
         MuxedFile(kVideo, {{"x.srt", kX}}, false),
         Entries{{"x.srt", kX}},
         {"add", "-q"},
         {"a.srt"},
         {{"a.srt", kA}},
         Entries{{"x.srt", kX}, {"a.srt", kA}},
         MuxedFile(kVideo, {{"x.srt", kX}, {"a.srt", kA}}, false)},
        {"RemoveOne",
         MuxedFile(kVideo, xyz),
         xyz,
         {"remove"},
         {"y.ssa"},
         {},
         Entries{{"x.srt", kX}, {"z.sub", kZ}},
         MuxedFile(kVideo, {{"x.srt", kX}, {"z.sub", kZ}})},
        // The entry that stays is several pieces long.
        {"RemoveBesideALargeEntry",
         MuxedFile(kVideo, {{"x.srt", kX}, {"large.srt", kLarge}}),
         Entries{{"x.srt", kX}, {"large.srt", kLarge}},
         {"remove"},
         {"x.srt"},
         {},
         Entries{{"large.srt", kLarge}},
         MuxedFile(kVideo, {{"large.srt", kLarge}})},
        {"RemoveTheLastEntry",
         MuxedFile(kVideo, {{"x.srt", kX}}),
         Entries{{"x.srt", kX}},
         {"remove"},
         {"X.SRT"},
         {},
         std::nullopt,
         kVideo},
        {"RemoveAll", MuxedFile(kVideo, xyz), xyz, {"remove", "--all"}, {}, {}, std::nullopt, kVideo},
        // An edit cut short whose new length reached the disk before its record did: zeros
        // after the trailer, which the next edit cuts first.
        {"AddAfterTheZerosOfAnEditCutShort",
         MuxedFile(kVideo, xy) + std::string(3 * 4096, '\0'),
         xy,
         {"add", "-q"},
         {"a.srt"},
         {{"a.srt", kA}},
         Entries{{"x.srt", kX}, {"y.ssa", kY}, {"a.srt", kA}},
         MuxedFile(kVideo, {{"x.srt", kX}, {"y.ssa", kY}, {"a.srt", kA}})},
    };
}

inline std::vector<std::string> EditArgs(const EditCase& c, const Sandbox& box)
{
    std::vector<std::string> args = c.Command;
    args.push_back(box.Video());
    const bool files = c.Command.front() == "add";
    for (const std::string& operand : c.Operands) args.push_back(files ? box.Sub(operand) : operand);
    return args;
}

// What the reader makes of the video now: its entries (read back through `list` and
// `extract`), std::nullopt for no attachment, or a failure described in `problem`.
inline std::optional<Entries> ReadBack(const Sandbox& box, int check, std::string& problem)
{
    problem.clear();
    const ChildResult listed = box.Run({"list", box.Video()});
    if (listed.ExitCode == 3 && listed.Err == "tarnwick-cli: \"" + box.Video() + "\": " + kNotFound + "\n")
        return std::nullopt;
    if (listed.ExitCode != 0) {
        problem = "list: " + Describe(listed);
        return std::nullopt;
    }
    const std::string folder = box / ("extracted-" + std::to_string(check));
    std::filesystem::create_directory(folder);
    const ChildResult extracted = box.Run({"extract", "-d", folder, box.Video()});
    if (extracted.ExitCode != 0) {
        problem = "extract: " + Describe(extracted);
        return std::nullopt;
    }
    Entries entries;
    for (const std::string& name : clitest::Lines(listed.Out))
        entries.emplace_back(name, ReadFile(folder + "/" + name));
    std::vector<std::string> listedNames;
    for (const auto& entry : entries) listedNames.push_back(entry.first);
    std::sort(listedNames.begin(), listedNames.end());
    if (testsupport::FolderEntries(folder) != listedNames) problem = "extract wrote other files than list named";
    std::filesystem::remove_all(folder);
    return entries;
}

inline std::string Show(const std::optional<Entries>& state)
{
    if (!state) return "(no attachment)";
    std::string text;
    for (const auto& [name, data] : *state) text += name + " (" + std::to_string(data.size()) + " bytes) ";
    return text;
}

} // namespace crashtest::cases
