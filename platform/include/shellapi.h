// CommandLineToArgvW lives in <windows.h> in this stand-in.
#pragma once
#include <windows.h>
