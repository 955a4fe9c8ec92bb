#pragma once
/* The desktop's text clipboard (the X server's CLIPBOARD selection as UTF8_STRING; on a Wayland
 * compositor offering wlroots' data-control protocol, the seat's selection in text forms) and the
 * main queue (mainqueue.h) that all clipboard work runs on.
 *
 * Change count: counts every change of the clipboard's owner, by any program, that this process
 * has seen since its first clipboard call (setting text counts as one). */

#include <stdint.h>

#include "mainqueue.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The change count, or -1 when the clipboard cannot be reached. */
int64_t pb_zaehler(void);

/* Reads the clipboard's text (as UTF8_STRING, whole or in INCR pieces). *change_count (when not null) always gets the
 * change count (-1 when the clipboard cannot be reached). Returns 0 with *text a new NUL-terminated UTF-8 copy (free it
 * with pb_frei) and *len its length in bytes, both written only then; 1 when the clipboard holds no text; 2 when its
 * text cannot be had (no answer from its owner, not UTF-8, no clipboard). */
int pb_lesen(char **text, int32_t *len, int64_t *change_count);

/* Puts len bytes of UTF-8 on the clipboard (a negative len counts as 0) and returns the new
 * change count; -1 without touching the clipboard when the bytes are not UTF-8 (or utf8 is null
 * with len > 0), -1 when taking the clipboard failed. */
int64_t pb_schreiben(const char *utf8, int32_t len);

/* Which clipboard the calls reach now, opening it as the first call would: "x11" (the X server's
 * CLIPBOARD selection, on GNOME's Wayland its Xwayland's), "wlr-data-control" (the compositor's own,
 * through wlroots' data-control protocol), or "keine" when none can be had. A static string. */
const char *pb_quelle(void);

/* Frees a text of pb_lesen; null ignored. */
void pb_frei(void *p);

#ifdef __cplusplus
}
#endif
