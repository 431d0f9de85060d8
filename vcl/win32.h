#pragma once

// The one place that includes <windows.h> for the window layer, with the same settings everywhere.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
