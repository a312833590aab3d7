#pragma once

#include <string>
#include <vector>

// Opens a node as the capture library opens a camera: a file descriptor, or -1 with errno set.
using OpenVideoNode = int (*)(const char* path);
int openVideoNode(const char* path);

// The video nodes in folder that exist but cannot be opened (a user outside the video group, a
// camera another program holds), each with why and what to do, in the order of their numbers.
// The capture library leaves them out of its devices; the user would not know why.
std::vector<std::string> unopenableVideoNodes(const std::string& folder = "/dev", OpenVideoNode open = openVideoNode);

// Why the node cannot be opened; empty when it can.
std::string whyVideoNodeCannotBeOpened(const std::string& path, OpenVideoNode open = openVideoNode);
