#pragma once
/* Input injection and the event tap over the X server named by DISPLAY (XTEST to post, RECORD to
 * listen). Callers speak the desktop's terms: virtual key codes, event flags (Shift 0x20000,
 * Control 0x40000, Option 0x80000, Command 0x100000), event types and global points (one point is
 * one pixel of the X screen). X11 desktops use Control for shortcuts, so the Command flag and the
 * Command keys are posted as Control (the right Control key). Keys without a character travel as
 * the desktop's private-use characters (U+F704 F1 ... U+F72D Page Down) and are posted as those
 * keys. Results: 0 or more on success, small negative codes on failure.
 * Every function may be called from any thread. The event tap that listens to the server is
 * inp_tap.h's. */

#include <stdint.h>

#include "inp_tap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The event flags of the modifiers. */
#define INP_FLAG_FESTSTELL 0x10000ull /* caps lock: a state, never pressed */
#define INP_FLAG_SHIFT 0x20000ull
#define INP_FLAG_CONTROL 0x40000ull
#define INP_FLAG_OPTION 0x80000ull
#define INP_FLAG_COMMAND 0x100000ull

/* Results of the posting functions. */
#define INP_ERR_EVENT (-1)      /* the event could not be made or posted (no server, no key, bad value) */
#define INP_ERR_MOUSE_KIND (-2) /* unknown mouse kind */
#define INP_ERR_UNTYPABLE (-5)  /* a character the desktop's keyboard layout cannot type (nor a spare key) */
/* A desktop that asks its user whether to share (a Wayland desktop's dialog) has not approved the share
 * yet, or asks again: nothing was posted and nothing is kept for later. */
#define INP_ERR_NOT_APPROVED (-6)

/* 1 when this process may post input: the server answers and offers XTEST; else 0. prompt is
 * accepted for the caller's sake: there is no permission dialogue to show. */
int inp_is_trusted(int prompt);

/* Bounds of the main display (RandR's primary monitor, else the first, else the whole screen: the
 * rectangle the screen capture shows) in global points, as the server has it now; every output is
 * 0 when the server cannot be reached. Null outputs are skipped. */
void inp_main_display_bounds(double *x, double *y, double *w, double *h);

/* Pixel size of the main display, and its size in the desktop's logical points: the pixels divided
 * by the desktop's scale (GNOME's display scale; equal on X, which has no point scale). All outputs
 * are set to 0 first; null outputs are skipped. */
void inp_main_display_pixels(uint32_t *px_w, uint32_t *px_h, uint32_t *pt_w, uint32_t *pt_h);

/* One mouse event at (x, y) of a kind INP_MAUS_*: a move, the button down or up, or a drag (a move
 * while the button is held). button INP_KNOPF_RECHTS is the right button, anything else the left one. The pointer goes
 * to (x, y) first, as the event's location. clicks is accepted and unused: the X server counts double clicks by itself.
 * Returns 0, INP_ERR_EVENT, INP_ERR_MOUSE_KIND or INP_ERR_NOT_APPROVED. */
#define INP_MAUS_BEWEGUNG 0
#define INP_MAUS_AB 1
#define INP_MAUS_AUF 2
#define INP_MAUS_ZIEHEN 3
#define INP_KNOPF_LINKS 0
#define INP_KNOPF_RECHTS 1
int inp_post_mouse(int kind, int button, int clicks, double x, double y);

/* One scroll at (x, y) in lines: wheel1 vertical (positive up), wheel2 horizontal (positive
 * left); each line is one wheel click, at most INP_SCROLL_MAX per wheel and call. */
#define INP_SCROLL_MAX 100
int inp_post_scroll(int32_t wheel1, int32_t wheel2, double x, double y);

/* One key of the viewer's going down (down != 0) or up. With text (len > 0 UTF-16 units) the
 * characters are typed and keycode is not used: each by a key that types it under the flags' Shift,
 * or by a spare key bound to it for the purpose. Without text the virtual key code is pressed.
 * Modifiers that flags asks for and that are not held are pressed around the key. The key goes down
 * and up when the viewer's goes down, and its going up posts nothing: the desktop's own repeat of a
 * held key never fires while a release is on its way, and each repeated press of the viewer's types
 * again. A modifier key by its code is held from its down to its up. Returns 0, INP_ERR_UNTYPABLE (a
 * character no key can be made to type), INP_ERR_NOT_APPROVED or INP_ERR_EVENT. */
int inp_post_key(const uint16_t *text, int len, int keycode, int down, uint64_t flags);

/* One modifier change: the modifier key with this virtual key code goes down when flags holds its
 * flag, else up. Returns 0, INP_ERR_NOT_APPROVED, or INP_ERR_EVENT (also for a key that is no modifier). */
int inp_post_modifier(int keycode, uint64_t flags);

/* Releases every key and button that this process posted down and has not released yet (the end
 * of a remote session leaves nothing held). */
void inp_release_all(void);

/* The end of a remote session: what was opened on the desktop for its input is closed (GNOME's
 * remote-desktop session, which shows the screen as shared while it is open); the next session
 * opens it again at its first call. Nothing to do on X11. */
void inp_session_end(void);

/* The whole screen (the root window, every monitor on it) in pixels and the number of active
 * monitors (RandR; 1 without it). 0, or INP_ERR_EVENT when the server cannot be reached (outputs
 * untouched). Null outputs are skipped. */
int inp_virtual_desktop(int32_t *x, int32_t *y, int32_t *w, int32_t *h, int32_t *monitors);

/* The pointer location in global points; 0, or INP_ERR_EVENT when it cannot be read. */
int inp_cursor_position(double *x, double *y);

/* Layout table: for each virtual key code 0..127 the single UTF-16 unit its key types without
 * modifiers in the server's keyboard mapping. inp_keycode_for_char gives the lowest virtual key
 * code typing c, or -1; it builds the table anew from the mapping as it is now (a layout switched
 * since is followed), a lookup without a table built yet counted by inp_layout_nachbau.
 * inp_layout_tasten counts the table's non-zero entries (0 before a build); on a Wayland desktop the
 * keys of the layout its back-end types with instead (the compositor's keymap, or on wlroots the
 * virtual keyboard's), which shortcuts and characters go by there, and inp_layout_nachbau is 0
 * there. inp_layout_beim_laden
 * builds the table; the program calls it once at start-up, when DISPLAY is known. */
int inp_keycode_for_char(uint16_t c);
int inp_layout_tasten(void);
int inp_layout_nachbau(void);
void inp_layout_beim_laden(void);

#ifdef __cplusplus
}
#endif
