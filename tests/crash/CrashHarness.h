#pragma once

// Runs a copy of the built tarnwick-cli in a clitest::Sandbox, optionally under the fault
// library (FaultInjection.c). Beside that sandbox's folders (bin/ with the copy, whose
// folder holds the run's working files; out/; tmp/, cache/ and home/ of the child) the
// crash tests have
//
//   ROOT/video/   the video under test, alone, so that nothing may appear beside it
//   ROOT/subs/    the subtitle files

#include "cli/CliHarness.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

#ifndef TARNWICK_FAULT_LIBRARY
#error "TARNWICK_FAULT_LIBRARY must name the built fault library"
#endif

namespace crashtest {

struct Faults {
    std::string Log;          // TARNWICK_FAULT_LOG: one line per counted call
    unsigned long At = 0;     // TARNWICK_FAULT_AT: killed just before this call (0: never)
    std::string NoTmpFile;    // TARNWICK_FAULT_NO_TMPFILE: O_TMPFILE refused, refusals logged here
    unsigned long MakeAt = 0; // TARNWICK_FAULT_MAKE: another program's file made at Make just
    std::string Make;         // before this call (0: never)
    bool NoLinks = false;     // TARNWICK_FAULT_NO_LINKS: link, linkat and renameat2 fail (EINVAL)
    // Instead of the fault library, the recorder (PowerCutRecorder.c): the changes made to
    // RecordFile go to RecordLog.
    std::string RecordFile;
    std::string RecordLog;
};

class Sandbox : public clitest::Sandbox {
public:
    Sandbox()
    {
        for (const char* name : {"video", "subs"}) std::filesystem::create_directory(*this / name);
    }

    std::string Video() const { return *this / "video/v.rmvb"; }
    std::string Sub(const std::string& name) const { return *this / ("subs/" + name); }

    // With faults, the library is preloaded. A sanitizer build of the program then no
    // longer has its runtime first in the library list, which the runtime would refuse.
    clitest::ChildResult Run(const std::vector<std::string>& args, const Faults* faults = nullptr,
                             rlim_t fileSizeLimit = RLIM_INFINITY) const
    {
        clitest::ChildOptions options = Options(args);
        options.FileSizeLimit = fileSizeLimit;
        std::vector<std::string>& env = options.Env;
        std::string asan = "verify_asan_link_order=0";
        if (const char* given = std::getenv("ASAN_OPTIONS"); given != nullptr && given[0] != '\0')
            asan = std::string(given) + ":" + asan;
        env.push_back("ASAN_OPTIONS=" + asan);
        if (const char* given = std::getenv("UBSAN_OPTIONS")) env.push_back("UBSAN_OPTIONS=" + std::string(given));
        if (faults != nullptr && !faults->RecordFile.empty()) {
#ifdef TARNWICK_RECORDER_LIBRARY
            env.push_back("LD_PRELOAD=" TARNWICK_RECORDER_LIBRARY);
            env.push_back("TARNWICK_RECORD_FILE=" + faults->RecordFile);
            env.push_back("TARNWICK_RECORD_LOG=" + faults->RecordLog);
#endif
        } else if (faults != nullptr) {
            env.push_back("LD_PRELOAD=" TARNWICK_FAULT_LIBRARY);
            if (!faults->Log.empty()) env.push_back("TARNWICK_FAULT_LOG=" + faults->Log);
            if (faults->At != 0) env.push_back("TARNWICK_FAULT_AT=" + std::to_string(faults->At));
            if (!faults->NoTmpFile.empty()) env.push_back("TARNWICK_FAULT_NO_TMPFILE=" + faults->NoTmpFile);
            if (faults->MakeAt != 0)
                env.push_back("TARNWICK_FAULT_MAKE=" + std::to_string(faults->MakeAt) + ":" + faults->Make);
            if (faults->NoLinks) env.push_back("TARNWICK_FAULT_NO_LINKS=1");
        }
        return clitest::RunChild(options);
    }
};

} // namespace crashtest
