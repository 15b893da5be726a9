// Arbitrary bytes taken as a video: locating and loading must find exactly the attachment
// the reading rules give (the trailer at the end, a trailer with bytes after it, a chunk at
// the end without trailer; an edit record or a guard before the chunk), report its damage,
// and otherwise give the not-found message and change nothing.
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
        std::fprintf(stderr, "fuzz_load: cannot create a scratch folder\n");
        std::abort();
    }
    const std::string problem =
        fuzzcheck::CheckLoad(std::string_view(reinterpret_cast<const char*>(Data), Size), scratch.Path());
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_load: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
