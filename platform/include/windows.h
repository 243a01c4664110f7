// The subset of the Win32 API that Quillamore calls, declared for the Linux build. The names, types
// and constant values are those of Win32; the implementation (libquillamore_win32) simulates one
// desktop inside the process. quillamore_desktop.h has the controls that tests use to change it.
//
// WCHAR holds UTF-16 code units, one unit per element, even though wchar_t is 32 bits wide here.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

typedef int BOOL;
typedef int INT;
typedef unsigned int UINT;
// Fixed 32-bit types stand in for long, which is 64 bits wide on 64-bit Linux; a plain long here
// would change structure layouts and the point where values wrap.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
// These four and the message parameters are as wide as a pointer, because callers pass addresses
// through them; storing one in an int or DWORD would cut the address on a 64-bit build.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef int32_t HRESULT;
typedef uint16_t ATOM;
// Being wchar_t lets L"" literals pass as LPCWSTR, but an element takes 4 bytes here, so sizes in
// bytes need sizeof(WCHAR), not 2. A Linux literal also puts a character above U+FFFF into one
// element, where the API expects two: U+1F600 has to be D83D DE00.
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;

// Each handle becomes a pointer to its own struct that is never defined, so the compiler rejects
// an HDC where an HWND is expected, while either still converts to the void pointer HANDLE. The
// body ends without a semicolon; the use supplies it.
#define DECLARE_OPAQUE_HANDLE(name) \
  struct name##__;                  \
  typedef struct name##__* name
DECLARE_OPAQUE_HANDLE(HWND);
DECLARE_OPAQUE_HANDLE(HINSTANCE);
DECLARE_OPAQUE_HANDLE(HMONITOR);
DECLARE_OPAQUE_HANDLE(HDC);
DECLARE_OPAQUE_HANDLE(HICON);
DECLARE_OPAQUE_HANDLE(HMENU);
DECLARE_OPAQUE_HANDLE(HBRUSH);
DECLARE_OPAQUE_HANDLE(HFONT);
#undef DECLARE_OPAQUE_HANDLE
typedef HINSTANCE HMODULE;
typedef HANDLE HGDIOBJ;  // any GDI object: brushes and fonts convert to it
typedef HICON HCURSOR;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// The empty parameter list is a placeholder: cast the pointer to the function's real signature
// before calling it.
typedef INT_PTR(WINAPI* FARPROC)();
// The struct keyword declares RECT in passing, since its definition comes further down; without it
// this line would not compile.
typedef BOOL(CALLBACK* MONITORENUMPROC)(HMONITOR, HDC, struct RECT*, LPARAM);

#define TRUE 1
#define FALSE 0

struct POINT {
  LONG x;
  LONG y;
};
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
// The right and bottom edges are exclusive, so width is right - left: {0, 0, 1920, 1080} is 1920
// pixels wide and its last column is 1919.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

// The simulated desktop's class record (WindowClass in desktop.h) has no field for the extra byte
// counts, the icon or the menu name.
struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

// WM_NCCREATE and WM_CREATE carry a pointer to this in lParam, and lpCreateParams is the last
// argument of CreateWindowExW. The sizes and positions run cy, cx, y, x, so filling it by position
// in the usual order would swap them.
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

typedef DWORD COLORREF;
// Each component is cut to a byte first, so an oversized or negative value cannot spill into its
// neighbours. Red is lowest: RGB(0x12, 0x34, 0x56) gives 0x563412.
#define RGB(r, g, b) \
  ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)((c) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Biases are minutes with UTC = local time + bias, so a zone one hour ahead of UTC has Bias -60,
// and a DaylightBias of -60 makes it two hours ahead in summer. Each name has room for 31 units
// and the terminator.
struct TIME_ZONE_INFORMATION {
  LONG Bias;
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
};

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID KNOWNFOLDERID;
typedef const GUID& REFKNOWNFOLDERID;

typedef DWORD LCID;
typedef WORD LANGID;

// Set cbSize to sizeof(MONITORINFO) before calling GetMonitorInfoW, which uses it to tell which
// structure it was given.
struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_FONTCHANGE 0x001D
#define WM_GETMINMAXINFO 0x0024
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_DISPLAYCHANGE 0x007E
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
// wParam holds the new DPI in both words, so 144 DPI arrives as 0x00900090; lParam points to the
// suggested window rectangle.
#define WM_DPICHANGED 0x02E0
#define WM_USER 0x0400
#define WM_APP 0x8000

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define VK_ESCAPE 0x1B

// Window and class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define WS_OVERLAPPED 0x00000000L
// The L suffix makes this a positive 64-bit value on 64-bit Linux, yet the same bit makes the
// signed style of CREATESTRUCTW negative. Test styles with &, not by comparing.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_NOACTIVATE 0x08000000L
#define CW_USEDEFAULT ((int)0x80000000)

// A marker passed as the parent, not a window. The simulated desktop also stores it in
// Window::parent, so code that follows parents must check for it before looking one up.
#define HWND_MESSAGE ((HWND)(intptr_t)-3)
#define GWLP_USERDATA (-21)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GA_PARENT 1
#define GA_ROOT 2

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// The result is a small integer in pointer form, not a string; reading through it would crash.
#define MAKEINTRESOURCEW(i) ((LPWSTR)(ULONG_PTR)((WORD)(i)))
#define IDC_ARROW MAKEINTRESOURCEW(32512)
// The word comes back unsigned, so a negative coordinate needs a cast to a signed 16-bit type:
// MAKELPARAM(-5, 7) is 0x0007FFFB, whose LOWORD is 65531 until cast back to -5.
#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)(((WORD)(l)) | (((DWORD)((WORD)(h))) << 16)))

// Monitors.
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001

// GDI.
#define TRANSPARENT 1
#define OPAQUE 2
#define BLACK_BRUSH 4
#define WHITE_BRUSH 0
#define DT_CENTER 0x00000001
// Takes effect only together with DT_SINGLELINE.
#define DT_VCENTER 0x00000004
#define DT_SINGLELINE 0x00000020
#define DT_NOCLIP 0x00000100
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FF_SWISS (2 << 4)
#define FR_PRIVATE 0x10
#define GDI_ERROR ((DWORD)0xFFFFFFFFL)
#define HGDI_ERROR ((HGDIOBJ)(intptr_t)-1)

// Text conversion.
#define CP_ACP 0
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

// Console and COM.
#define ATTACH_PARENT_PROCESS ((DWORD)-1)
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
// The cast turns the constant into a negative 32-bit value; without it the positive long would
// never equal a returned HRESULT, and FAILED relies on the sign. S_FALSE, being positive, counts
// as success.
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// Locale and time zone.
#define LOCALE_NAME_MAX_LENGTH 85
#define TIME_ZONE_ID_INVALID ((DWORD)0xFFFFFFFF)
// Zero is a successful answer here, so test GetTimeZoneInformation against TIME_ZONE_ID_INVALID
// rather than for zero.
#define TIME_ZONE_ID_UNKNOWN 0
#define TIME_ZONE_ID_STANDARD 1
#define TIME_ZONE_ID_DAYLIGHT 2
#define LANG_ENGLISH 0x09
#define SUBLANG_ENGLISH_US 0x01
// The sublanguage sits above the low 10 bits: English (US) is (1 << 10) | 9 = 0x0409.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))

// Files.
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
// INVALID_FILE_ATTRIBUTES has every bit set, this one included, so compare with it first or a
// missing path looks like a directory.
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080

// Error codes.
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_NOT_FOUND 1168L
#define ERROR_NO_SUCH_LOGON_SESSION 1312L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_TLW_WITH_WSCHILD 1406L

extern "C" {

DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD code);

// Modules and dynamic loading.
HMODULE WINAPI GetModuleHandleW(LPCWSTR name);
// Each successful load adds a reference that FreeLibrary gives back; GetModuleHandleW adds none.
HMODULE WINAPI LoadLibraryW(LPCWSTR name);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);

// Window classes and windows.
ATOM WINAPI RegisterClassW(const WNDCLASSW* wc);
BOOL WINAPI UnregisterClassW(LPCWSTR class_name, HINSTANCE instance);
HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name);
HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name);
// The window procedure already runs during this call, before the caller has the returned handle,
// so state it needs must travel through param.
HWND WINAPI CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
BOOL WINAPI DestroyWindow(HWND hwnd);
BOOL WINAPI IsWindow(HWND hwnd);
BOOL WINAPI IsWindowVisible(HWND hwnd);
BOOL WINAPI ShowWindow(HWND hwnd, int command);
LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Returns the previous value, which may itself be 0; to tell that from a failure, call
// SetLastError(0) first and check GetLastError afterwards.
LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index);
HWND WINAPI SetParent(HWND child, HWND parent);
HWND WINAPI GetParent(HWND hwnd);
HWND WINAPI GetAncestor(HWND hwnd, UINT flags);
BOOL WINAPI GetClientRect(HWND hwnd, RECT* rect);
BOOL WINAPI GetWindowRect(HWND hwnd, RECT* rect);
BOOL WINAPI ClientToScreen(HWND hwnd, POINT* point);
BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL WINAPI SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
HWND WINAPI SetFocus(HWND hwnd);
HWND WINAPI GetFocus();
int WINAPI GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count);
int WINAPI GetClassNameW(HWND hwnd, LPWSTR buffer, int max_count);
DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, DWORD* process_id);

// Messages.
BOOL WINAPI GetMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageW(const MSG* msg);
BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// For a window of another thread the caller waits for the result and meanwhile handles messages
// sent to itself, so its own window procedures can run again inside this call. Hold no lock they
// need.
LRESULT WINAPI SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
void WINAPI PostQuitMessage(int exit_code);
DWORD WINAPI GetCurrentThreadId();

// Monitors.
HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD flags);
HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags);
BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
BOOL WINAPI EnumDisplayMonitors(HDC hdc, const RECT* clip, MONITORENUMPROC callback, LPARAM data);

// Painting and GDI.
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect);
BOOL WINAPI UpdateWindow(HWND hwnd);
// Clears the update region; a WM_PAINT handler that neither calls this nor validates the window is
// sent the message again and again.
HDC WINAPI BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
HDC WINAPI GetDC(HWND hwnd);
int WINAPI ReleaseDC(HWND hwnd, HDC hdc);
HBRUSH WINAPI CreateSolidBrush(COLORREF color);
HGDIOBJ WINAPI GetStockObject(int object);
BOOL WINAPI DeleteObject(HGDIOBJ object);
// Returns the object it replaces. Select that one back before deleting the new one, since an
// object must not be deleted while selected.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object);
int WINAPI FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
// A negative height asks for that em height, a positive one for the cell height including internal
// leading.
HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight,
                         DWORD italic, DWORD underline, DWORD strike_out, DWORD char_set,
                         DWORD out_precision, DWORD clip_precision, DWORD quality,
                         DWORD pitch_and_family, LPCWSTR face_name);
BOOL WINAPI GetTextMetricsW(HDC hdc, TEXTMETRICW* metrics);
BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, SIZE* size);
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
int WINAPI SetBkMode(HDC hdc, int mode);
int WINAPI SetTextCharacterExtra(HDC hdc, int extra);
int WINAPI DrawTextW(HDC hdc, LPCWSTR text, int length, RECT* rect, UINT format);
int WINAPI AddFontResourceExW(LPCWSTR path, DWORD flags, void* reserved);
BOOL WINAPI RemoveFontResourceExW(LPCWSTR path, DWORD flags, void* reserved);
DWORD WINAPI CharUpperBuffW(LPWSTR text, DWORD length);
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// Text conversion and the command line.
int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int length, LPWSTR buffer,
                               int buffer_length);
// With a zero buffer_length it returns the size needed. A length of -1 reads up to the terminator
// and counts it in the result; an explicit length adds none.
int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR text, int length, LPSTR buffer,
                               int buffer_length, LPCSTR default_char, BOOL* used_default_char);
LPWSTR WINAPI GetCommandLineW();
// The array and its strings are one block, released with a single LocalFree of the returned
// pointer.
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR command_line, int* argc);
HANDLE WINAPI LocalFree(HANDLE memory);

// Locale, time zone and the thread's user-interface language.
LCID WINAPI GetThreadLocale();
int WINAPI LCIDToLocaleName(LCID locale, LPWSTR name, int name_size, DWORD flags);
DWORD WINAPI GetTimeZoneInformation(TIME_ZONE_INFORMATION* information);
LANGID WINAPI SetThreadUILanguage(LANGID language);
void WINAPI OutputDebugStringA(LPCSTR text);

// Directories.
BOOL WINAPI CreateDirectoryW(LPCWSTR path, void* security);
DWORD WINAPI GetFileAttributesW(LPCWSTR path);

// Console, debugger and COM.
BOOL WINAPI AttachConsole(DWORD process_id);
BOOL WINAPI AllocConsole();
BOOL WINAPI IsDebuggerPresent();
// Every successful call, S_FALSE included, needs its own CoUninitialize on the same thread;
// RPC_E_CHANGED_MODE needs none.
HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD co_init);
void WINAPI CoUninitialize();
void WINAPI CoTaskMemFree(void* memory);
// A new GUID from the system's random source (version 4, RFC 4122 variant).
HRESULT WINAPI CoCreateGuid(GUID* guid);

}  // extern "C"

// The C runtime's Windows name for its time zone initialisation; the Linux C library has the
// POSIX name only.
void _tzset();
