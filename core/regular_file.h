#pragma once

#include <sys/types.h>

namespace kelvane {

// The programs' own files (settings, site, reticle pictures) are read only when they are plain
// files. A named pipe would hold the open or the read until someone writes to it, and a device such
// as /dev/zero never ends; either would hang the window. Such a file counts as one that cannot be
// opened.
//
// Opens path with flags (O_CLOEXEC is added) and gives the descriptor only when it names a regular
// file, otherwise -1 with errno set. The open itself never waits: O_NONBLOCK is used for it and
// taken off again once the file is known to be regular.
int openRegularFile(const char* path, int flags, mode_t mode = 0);

// The same check for a descriptor opened elsewhere (with O_NONBLOCK, so that the open did not
// wait): gives fd back when it is a regular file, otherwise closes it and gives -1.
int keepIfRegularFile(int fd);

}  // namespace kelvane
