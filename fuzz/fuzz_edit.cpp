// Arbitrary bytes taken as a video, edited in place (add, replace, remove, remove all, and
// refused edits): the video proper before the located attachment is never written, a
// successful edit leaves exactly the new attachment, a refused one leaves the file as it was.
#include "FuzzChecks.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    static fuzzcheck::Scratch scratch;
    if (scratch.Path().empty()) {
        std::fprintf(stderr, "fuzz_edit: cannot create a scratch folder\n");
        std::abort();
    }
    const std::string problem =
        fuzzcheck::CheckEdit(std::string_view(reinterpret_cast<const char*>(Data), Size), scratch.Path());
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_edit: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
