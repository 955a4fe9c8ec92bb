#pragma once
/* The event tap over the X server named by DISPLAY (RECORD): what the input posted (inp.h) reached
 * the server as. Every function may be called from any thread. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The event types of the tap's records (the desktop's numbers; acknowledgements carry them). */
#define INP_TAP_LINKS_AB 1
#define INP_TAP_LINKS_AUF 2
#define INP_TAP_RECHTS_AB 3
#define INP_TAP_RECHTS_AUF 4
#define INP_TAP_TASTE_AB 10
#define INP_TAP_TASTE_AUF 11
#define INP_TAP_FLAGS_GEAENDERT 12
#define INP_TAP_RAD 22

/* Event tap: a listener on a thread of its own that records the next key, modifier, button and
 * scroll events of the whole server (at most 32; pointer moves are not recorded), of the types
 * INP_TAP_*.
 * A scroll of n lines is one record with the line deltas in axis1 (vertical) and axis2. A key
 * without a virtual key code (a spare key bound to a character) records key code 0.
 * inp_tap_start: 0 when running (also when it already ran), -1 when it cannot listen (final for
 * the process), -2 when its thread cannot be started; it returns once the tap hears everything
 * posted after it. inp_tap_stop ends the tap and waits for its thread; a later start makes a new
 * one. */
int inp_tap_start(void);
void inp_tap_stop(void);
void inp_tap_reset(void);
int inp_tap_count(void);

/* Copies record i; null outputs skipped; text (UTF-8) gets at most text_cap - 1 bytes and a NUL
 * when text_cap > 0. -1 when i is outside 0..count-1 (outputs untouched). */
int inp_tap_get(int i, uint32_t *type, int32_t *keycode, uint64_t *flags, int32_t *axis1, int32_t *axis2, double *x,
                double *y, char *text, int text_cap);

#ifdef __cplusplus
}
#endif
