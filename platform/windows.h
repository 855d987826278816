// The Windows types and message functions the server is written against, on Linux.
//
// Windows are handles with a window procedure; messages travel through one first-in first-out
// queue of the one thread (see message_loop.h for how the loop is driven). Handles are never
// reused: a message for a destroyed window is dropped and a send to it returns 0.
#pragma once

#include <cstddef>
#include <cstdint>

// The int of the build: 16 bits in TARVIX20, 32 bits in tarvix32. Fields and statics that the
// 16-bit build declares int or unsigned use these, so their wrap-arounds are the same.
#ifdef TARVIX20
typedef int16_t NativeInt;
typedef uint16_t NativeUInt;
#else
typedef int32_t NativeInt;
typedef uint32_t NativeUInt;
#endif

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef long LONG;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef void* HINSTANCE;
typedef void* HMENU;
typedef void* HGLOBAL;
typedef uint16_t ATOM;
struct HWND__;
typedef HWND__* HWND;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xFFFF))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xFFFF))
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)((WORD)(hi))) << 16)))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)MAKELONG(lo, hi))

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_USER 0x0400

// Window styles and show commands, accepted for shape (the message core's windows are hidden).
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_DLGFRAME 0x00400000L
#define WS_VISIBLE 0x10000000L
#define CW_USEDEFAULT ((int)0x80000000)
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
};
typedef MSG* LPMSG;

struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  void* hIcon;
  void* hCursor;
  void* hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define GWLP_WNDPROC (-4)
#define GWLP_USERDATA (-21)

// Window classes and windows. A window of a registered class gets the class's procedure; the
// geometry and style arguments are accepted for shape and ignored (these windows are hidden).
// Class names compare case-blind. No WM_CREATE is sent; DestroyWindow sends WM_DESTROY, kills
// the window's timers and drops its queued messages. Handles count up and are never reused.
// Every call belongs to the loop's thread, except PostMessage, IsWindow and PostQuitMessage,
// which any thread may call.
ATOM RegisterClass(const WNDCLASS* windowClass);
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// A window with its own procedure, for windows whose class lives elsewhere (the Qt stand-in).
HWND CreateProcWindow(WNDPROC procedure, LONG_PTR userData);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// Hidden windows stay hidden: returns FALSE (the window was not visible) and changes nothing.
BOOL ShowWindow(HWND window, int command);
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtr(HWND window, int index);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Messages. PostMessage to a live window never fails (the queue is unbounded); to a window that
// is gone it returns FALSE. A null window posts a thread message (dispatched to nobody, seen by
// PeekMessage). SendMessage calls the procedure at once; to a dead window it returns 0 and runs
// nothing. PeekMessage first moves ready socket events and due ticks into the queue; its window
// filter is null for all, (HWND)-1 for thread messages only, else that window; filterMin and
// filterMax 0 mean every message.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PeekMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessage(const MSG* message);
void PostQuitMessage(int exitCode);

// The thread timer: with a null window, ticks call the timer procedure as WM_TIMER messages
// dispatched inside every loop (SetTimer then returns a fresh id, or replaces the thread timer
// whose id is given). With a window, WM_TIMER goes to the procedure (or to `procedure` if one is
// given) and the id is the caller's. At most one tick per timer is pending at any time; a due
// tick joins the back of the queue and the next one is due an interval later. KillTimer also
// drops the timer's pending tick.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

// 32-bit milliseconds of the one clock (platform/clock.h).
DWORD GetTickCount();

// Blocks the thread for this long by the one clock: with the manual clock it only advances the
// clock (ticks become due, nothing is dispatched), so waits in tests cost no real time.
void Sleep(DWORD milliseconds);

// Message boxes and the beep are answered by the class-library stand-in when it is present.
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_YESNOCANCEL 0x0003
#define MB_YESNO 0x0004
#define MB_ICONHAND 0x0010
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x0020
#define MB_ICONEXCLAMATION 0x0030
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION 0x0040
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7
// MessageBeep calls the hook of platform/beep.h; without one it does nothing and returns TRUE.
BOOL MessageBeep(UINT type);

// String resources (resources/string_table.cpp): at most size-1 characters, empty text and 0
// for an id that is not in the table.
int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size);

// Keys (WM_KEYDOWN's virtual-key codes), scroll requests (WM_VSCROLL) and the list box
// notifications (WM_COMMAND's code), as the owner-painted lists use them.
#define VK_RETURN 0x0D
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_UP 0x26
#define VK_DOWN 0x28
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_TOP 6
#define SB_BOTTOM 7
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
