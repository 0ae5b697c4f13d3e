#pragma once
// Opening the console's files by the working folder's path, refusing links that another user planted
// in a shared folder (the kernel's protected-symlinks rule, applied whether or not the kernel does).
#include <string>

// The process's working folder as a path, read afresh: a folder that was removed and made again under
// the same path is the one written to, not the removed one the process still stands in.
std::string WorkingFolder();

struct OpenedFile {
    int fd = -1;       // open for appending, or -1
    std::string error; // why not, when fd is -1
};

// Opens (creating if need be) name, a plain file name, in folder for appending. In a sticky folder that
// every user may write, a link is followed only when its owner is the folder's owner or this process's
// user, and never to create a file where it points to nothing.
OpenedFile OpenForAppend(const std::string& folder, const std::string& name);
