#pragma once

#include <string>

namespace kelvane {

// What a program says on standard error about words on its command line that it does not take,
// empty when it takes them all. The programs still start: a launcher or a desktop entry may add
// words of its own, and a window that does not open over a typo would help nobody.
std::string unknownArgumentsNote(const char* program, int argc, const char* const argv[]);

}  // namespace kelvane
