#pragma once

// What the tests of the operations share: the folders a run works in, and a loaded
// attachment made from any bundle bytes the way the fronts load one.

#include "ops/Load.h"
#include "platform/Folders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace testsupport {

// Writes a video at VideoPath that holds Bundle (any bytes, damaged ones too) as its
// attachment, laid out as the program writes one, and loads it: read in place, as the
// command line does, or copied into Places.Work, as the window does.
inline platform::Status LoadBundle(const std::string& VideoPath, const std::string& Bundle,
                                   ops::LoadedAttachment& Loaded, ops::Copy How = ops::Copy::None,
                                   const platform::Places& Places = {})
{
    const std::string video = VideoBytes(64, 5);
    WriteFile(VideoPath, video + GuardBytes() + ChunkOf(Bundle) + TrailerOf(video.size() + GuardBytes().size()));
    return ops::Load(VideoPath, Loaded, Places, How);
}

// Padding that makes `length` bytes a multiple of 4096, so that the search's blocks end at
// multiples of ops::kSearchBlock from the end of the file.
inline std::size_t PaddingToPage(std::size_t length) { return (4096 - length % 4096) % 4096; }

// A fresh folder with the folders of a run (prog/, work/, tmp/) and room for inputs and
// outputs (src/, out/, other/); `places` names the first three.
class OpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* sub : {"prog", "work", "tmp", "src", "out", "other"})
            std::filesystem::create_directory(root / sub);
        places = {root / "prog", root / "work", root / "tmp" + "/"};
    }

    testsupport::TempDir root;
    platform::Places places;
};

} // namespace testsupport
