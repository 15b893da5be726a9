#pragma once

#include "platform/Status.h"

#include <string>
#include <vector>

namespace platform {

// A started program can report that it failed to get going, for instance an adapter that
// can't find the player it hands over to. The starter hands it the write end of a pipe,
// names the descriptor's number in kStartStatusVariable and the pipe's identity in
// kStartStatusIdentity ("DEVICE:INODE", fstat's st_dev and st_ino in decimal). A program
// trusts the descriptor only when it is a pipe of just that identity open for writing, so a
// variable left in some other environment never makes it write into whatever that number
// holds. It writes one line of text there and exits; a program that succeeds closes the pipe
// (marking it close-on-exec before it execs is enough) or just keeps it.
inline constexpr const char* kStartStatusVariable = "TARNWICK_START_FD";
inline constexpr const char* kStartStatusIdentity = "TARNWICK_START_PIPE";

// Ok when `Path` names a program this user may start; else a failure whose message is the
// cause alone.
Status CheckCanRun(const std::string& Path);

// One argument quoted so that the Microsoft C runtime (and CommandLineToArgvW) reads it
// back whole: left as it is when it is not empty and holds no space, tab, newline or double
// quote; else in double quotes, with each quote escaped by a backslash and the backslashes
// that precede a quote (or the closing quote) doubled.
std::string QuoteArgument(const std::string& Argument);

// The Windows command line that starts `Program` with `Arguments`: the program in double
// quotes (its name is read up to the next quote, without escapes), then each argument
// quoted by QuoteArgument, separated by single spaces.
std::string CommandLine(const std::string& Program, const std::vector<std::string>& Arguments);

// Starts `Program` with `Arguments` (argv[1...]; no shell, nothing re-parsed). On Windows it
// runs from CommandLine() through CreateProcessW, with a normal focused window, and is not
// waited for; the status pipe below is POSIX only. On POSIX it runs detached in
// its own session, with standard input from /dev/null and no other descriptor of ours
// except the status pipe. Waits until the program closes the status pipe, writes a line to
// it, or two seconds have passed, never for the program to end. Fails
// with a message naming the program when it is missing, cannot be started, or reported a
// failure (the message then ends with the program's line).
Status StartProgram(const std::string& Program, const std::vector<std::string>& Arguments);

// The program that PLAY starts, and how it takes the video.
struct Player {
    // "" when no player was found.
    std::string Path;
    // True when it takes the player's command line (the video, "/sub FILE" for each
    // subtitle, "/PLAY"); false for the program the system opens the video's type with,
    // which is given the video alone.
    bool TakesSubtitles = true;
};

// The player for the video at Video. On Windows the first program that is there of:
// mplayerc.exe in ProgramFolder; the ExePath that MPC-HC and MPC-BE record under
// HKCU\Software\MPC-HC\MPC-HC and HKCU\Software\MPC-BE; the program their uninstall entries
// (HKCU, then HKLM's 64-bit and 32-bit views) name in DisplayIcon, else one of the names
// below in their InstallLocation; mpc-hc64.exe, mpc-hc.exe, mpc-be64.exe or mpc-be.exe in a
// folder of PATH; else the program associated with Video's type (not Tarnwick itself), with
// TakesSubtitles false; else none. On POSIX mplayerc.exe in ProgramFolder (the adapter that
// hands over to mpv), there or not: starting it says what is missing.
Player FindPlayer(const std::string& ProgramFolder, const std::string& Video);

} // namespace platform
