// What the program's command line asks for beyond the one path the
// framework takes it for: the usage text, the version, or a file:// URI
// that a file manager passes for a local file.
#pragma once

#include <string>

enum CommandLineRequest { CMDLINE_OPEN, CMDLINE_HELP, CMDLINE_VERSION };

// CMDLINE_HELP or CMDLINE_VERSION for a command line that is exactly
// "--help" or "-h", or "--version", unless a file of that name exists in the
// current directory: that file is opened, as any other name would be.
CommandLineRequest GetCommandLineRequest(const std::string& cmdLine);

// The path to open: the local file a file:// URI names (no host or
// "localhost", percent-decoded), or the command line itself when it is not
// such a URI or a file of exactly its name exists.
std::string GetCommandLinePath(const std::string& cmdLine);

// What a command line opens, and how: "--fit FILE" starts in Best Fit.
struct CommandLineOpen {
  std::string path;  // empty for none
  bool bBestFit = false;
};
// The path as GetCommandLinePath gives it, after a leading "--fit" (unless
// a file of the command line's exact name exists).
CommandLineOpen GetCommandLineOpen(const std::string& cmdLine);

const char* CommandLineUsage();
inline constexpr const char* kVersionText = "kelvoran 1.0.002";
