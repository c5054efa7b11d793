// Full paths: what the framework makes of a name before it opens a file.
#pragma once

#include <string>

// Makes a path absolute against the current directory and normalises it:
// no "." or ".." segments, no doubled separators. A ".." goes up from the
// real folder it follows, as the kernel does; other links are kept, and so
// is the case, since Linux names are case-sensitive.
std::string AfxFullPath(const std::string& path);

// The process's current directory, or an empty string.
std::string AfxCurrentDirectory();
