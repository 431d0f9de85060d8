#pragma once

// Holds: ParamCount, ParamStr.

#include <string>

namespace vcl {

// The arguments that the program was started with, split as the shell and the C runtime split a
// command line (quotes group, backslashes before a quote escape it). ParamStr(0) is the program;
// ParamStr of an index past ParamCount() is empty.
int ParamCount();
std::wstring ParamStr(int index);

}  // namespace vcl
