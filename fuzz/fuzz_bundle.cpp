// Arbitrary bytes taken as a bundle: listing, extracting every listed name, and extracting
// into a folder under the name's safe form must agree with the format and stay in their files.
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
        std::fprintf(stderr, "fuzz_bundle: cannot create a scratch folder\n");
        std::abort();
    }
    const std::string problem =
        fuzzcheck::CheckBundle(std::string_view(reinterpret_cast<const char*>(Data), Size), scratch.Path());
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_bundle: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
