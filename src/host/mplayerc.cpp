// mplayerc.exe: the player the window starts, here a bridge to mpv. It takes the command
// line of the Windows player
//     mplayerc.exe VIDEO [/sub FILE]... [/PLAY]
// and runs `mpv --sub-file=FILE... -- VIDEO`. Switches are matched without regard to
// letter case, like the Windows player does; anything else, including paths that start
// with '/', is a file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsSwitch(const char* Argument, const char* Name) { return ::strcasecmp(Argument, Name) == 0; }

int Usage(const char* Problem)
{
    std::fprintf(stderr, "mplayerc.exe: %s\nusage: mplayerc.exe VIDEO [/sub FILE]... [/PLAY]\n",
                 Problem);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> subtitles;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (IsSwitch(argv[i], "/sub")) {
            if (i + 1 >= argc) return Usage("/sub needs a subtitle file after it");
            subtitles.push_back(argv[++i]);
        } else if (IsSwitch(argv[i], "/play")) {
            // mpv starts playing anyway.
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) return Usage("no video given");

    std::vector<std::string> command{"mpv"};
    for (const std::string& s : subtitles) command.push_back("--sub-file=" + s);
    command.push_back("--");
    command.insert(command.end(), files.begin(), files.end());

    std::vector<char*> arguments;
    for (std::string& a : command) arguments.push_back(a.data());
    arguments.push_back(nullptr);
    ::execvp(arguments[0], arguments.data());

    const int error = errno;
    if (error == ENOENT) {
        std::fprintf(stderr,
                     "mplayerc.exe: the video player mpv is not installed; install the Debian "
                     "package mpv (sudo apt-get install mpv) and try again\n");
        return 127;
    }
    std::fprintf(stderr, "mplayerc.exe: cannot start mpv: %s\n", std::strerror(error));
    return 126;
}
