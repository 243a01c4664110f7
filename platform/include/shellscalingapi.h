// Types of Shcore.dll's DPI query. The function itself is reached with GetProcAddress, as on
// systems that may lack it; callers declare the pointer type themselves, as on Windows.
#pragma once
#include <windows.h>

enum MONITOR_DPI_TYPE { MDT_EFFECTIVE_DPI = 0, MDT_ANGULAR_DPI = 1, MDT_RAW_DPI = 2 };
