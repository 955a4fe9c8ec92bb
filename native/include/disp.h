#pragma once
/* The viewer's display: received H.264 access units shown aspect-fitted on black in an X window or
 * kept as pictures for an application that paints them itself, and input views that lie over the
 * picture and report pointer, wheel and key events in coordinates of the picture.
 *
 * Two ways exclude each other. The surface way, in one of two forms: the application hands in the
 * X window of its video surface (disp_attach_layer with the window id cast to a pointer,
 * (void *)(uintptr_t)xid) and the shim paints every picture into it; or it takes the picture way
 * (disp_attach_picture), where the shim keeps the newest decoded picture, hands it lent to the
 * application's callback (or lends or copies it when asked: disp_lend_picture, disp_take_picture)
 * and the application paints it with whatever window system it runs on. One decoder serves every
 * way, and decodes also while no surface is attached. The
 * standalone way: disp_run_app opens a window of its own with an input view and serves it until
 * disp_stop.
 *
 * "Main thread" means the process's main thread or the main-queue service (mainqueue.h): attach, input
 * views, the standalone window and every input callback run there. Input callbacks are delivered
 * through the main queue, so they come while the main thread pumps it or on the service thread.
 * One process-wide display state, made on first use and never freed. Results: 0 or more on
 * success, small negative codes on failure. */

#include <stddef.h>
#include <stdint.h>

#include "basis/eingabecodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- display ---- */

/* Rendering status of the target as disp_get_stats gives it. */
#define DISP_STATUS_KEIN_ZIEL (-1) /* no target */
#define DISP_STATUS_UNBEKANNT 0    /* nothing shown since the target came */
#define DISP_STATUS_ZEIGT 1        /* the last picture went to the window */
#define DISP_STATUS_FEHLER 2       /* the window refused the last picture (gone, server lost) */

/* Makes the display state when there is none. */
void disp_init(void);

/* Takes over an X window as the surface: 0 taken over; -1 NULL; -2 not on the main thread; -3 a
 * standalone window exists; -6 no X server; -4 no such window; -5 the window cannot show pictures
 * (input-only, or not a 24-bit true-colour window). Replaces a surface attached before; resets
 * the counters, keeps the cached parameter sets. */
int32_t disp_attach_layer(void *layer);

/* Lets the surface go, either form; runs on the main thread (waits for it when called elsewhere).
 * Once it returns, the picture way's callback is not called any more. */
void disp_detach_layer(void);

/* ---- the picture way ---- */

/* The newest kept picture: its number (counted up across the process, so never repeated; 0 while
 * there is none) and size. */
typedef struct DispBild {
  uint64_t folge;
  int32_t w;
  int32_t h;
} DispBild;

/* Told on the decoding thread after each new picture (and on the thread of disp_picture_area when
 * it made the last picture again), with its number and size and the picture itself, lent as
 * disp_lend_picture lends it: pixels, rows stride bytes apart, and the handle that the callee owns
 * from now on and gives back with disp_return_picture (at once, or once it has painted a newer one;
 * more than one kept at a time makes the display take new buffers). pixels and handle are NULL when
 * no handle could be made (no memory); disp_lend_picture then lends it. Where it differs from the
 * picture before: it equals picture seit (the one before, of the same size; 0 unknown: it differs
 * everywhere) except in the n_runs runs of rows at runs, pairs of first row and number of rows, top
 * to bottom (read during the call only), so that a painter showing seit repaints only those. It
 * must return quickly and must not call the display, except disp_return_picture. */
typedef void (*DispBildRueckruf)(void *ctx, uint64_t folge, int32_t w, int32_t h, const uint8_t *pixels, int32_t stride,
                                 void *handle, uint64_t seit, const int32_t *runs, int32_t n_runs);

/* Takes over the picture way as the surface, on any thread: from now on every decoded picture is
 * kept (the newest only) as opaque BGRA for disp_take_picture, and cb (when not NULL) is handed
 * it, lent. 0 taken over; -3 a standalone window exists; -5 no decoder could be made. Replaces a
 * surface attached before (an X window too); resets the counters, keeps the cached parameter
 * sets. */
int32_t disp_attach_picture(DispBildRueckruf cb, void *ctx);

/* Copies the newest picture, when its number is above since, into dst, which holds w x h pixels
 * with rows stride bytes apart: 1 copied; 0 none newer; -1 no picture way or no picture yet; -2 a
 * newer one is there but dst is NULL, of another size than the picture, or too short (stride below
 * 4 * w, dst_len below (h - 1) * stride + 4 * w). *out (when not NULL) gets the newest picture's
 * number and size, zeros with -1. On any thread. */
int32_t disp_take_picture(uint64_t since, uint8_t *dst, size_t dst_len, int32_t w, int32_t h, int32_t stride,
                          DispBild *out);

/* Lends the newest picture, when its number is above since, without copying it: *pixels its first
 * of w x h pixels (as *out names them) of four bytes B, G, R, A (opaque), rows *stride bytes apart.
 * They stay as they are, newer pictures kept elsewhere, until disp_return_picture(*handle), also
 * after the picture way is let go. 1 lent; 0 none newer; -1 no picture way or no picture yet.
 * *out (when not NULL) gets the newest picture's number and size, zeros with -1. On any thread. */
int32_t disp_lend_picture(uint64_t since, const uint8_t **pixels, int32_t *stride, void **handle, DispBild *out);

/* Gives a lent picture back; NULL is ignored. On any thread. */
void disp_return_picture(void *handle);

/* The area, in pixels, the application shows the picture in: every later picture is kept fitted
 * into it with its aspect (scaled as it is converted, once per picture), so that the application
 * paints it as it is; 0 x 0 (or less) keeps each picture's own size. The last picture is made
 * again for a new area at once. 0 set; -1 no picture way. On any thread. */
int32_t disp_picture_area(int32_t w, int32_t h);

/* One Annex-B access unit for immediate display: 0 shown or nothing to show; -1 no target (the unit
 * is decoded all the same: the display's one decoder sees the whole stream, with a surface or
 * without, and makes the display state when there is none); -3
 * slices while a parameter set is missing; -4 no memory for the sample; -5 the sample decoded to
 * no picture; -6 the window refused the picture. Counts not ready (still shown) while the window
 * is not viewable. Called by one thread at a time. */
int32_t disp_enqueue(const uint8_t *annexb, int32_t len);

/* What the display's decoder measured of one access unit: decoded is 1 when a picture came out,
 * then w x h is its size, latency_ns the monotonic raw clock now minus the capture-time strip
 * (modulo 2^64) and hash the decoder's content hash (vt_decoder.h). */
typedef struct DispMessung {
  int32_t decoded;
  int32_t w;
  int32_t h;
  uint64_t latency_ns;
  uint64_t hash;
} DispMessung;

/* disp_enqueue that also hands out the measurements, so that the caller needs no decoder of its
 * own: *out (when not NULL) is zeroed first and filled when the display decoded the unit, also
 * without a target. Returns what disp_enqueue returns; out->decoded stays 0 unless a picture came
 * out. */
int32_t disp_enqueue_measured(const uint8_t *annexb, int32_t len, DispMessung *out);

/* disp_enqueue_measured for a unit whose picture a newer one replaces at once (a burst): decoded,
 * as the pictures after it refer to it, and measured, but neither painted nor kept for the
 * application; the picture shown stays as it was. Same results. */
int32_t disp_decode_measured(const uint8_t *annexb, int32_t len, DispMessung *out);

/* Makes the memory of the display decoder's first n pictures up to w x h ready before the stream
 * comes (vt_decoder_prepare; the display state is made when there is none). Returns how many are
 * ready, 0 when none could be made. Called between units, from the thread that enqueues them. */
int32_t disp_prepare(int32_t w, int32_t h, int32_t n);

/* How many picture buffers the display's decoder made so far (vt_decoder_pictures_made); 0 without
 * state or decoder. */
uint64_t disp_pictures_made(void);

/* Writes the counters (0 without state) and, when status is given, the target's rendering status
 * (DISP_STATUS_*), which is also the result; -1 without state or target. NULL outputs skipped. */
int32_t disp_get_stats(uint64_t *enqueued, uint64_t *failed, uint64_t *not_ready, int32_t *status);

/* ---- standalone window ---- */

/* Keeps a copy of the title for the next window; NULL goes back to "Telvarin — Empfang (M1)". */
void disp_set_title(const char *utf8);

/* On the process's main thread: opens a w x h window with an input view that reports through the
 * global callback, signals ready and serves the main queue until disp_stop or the window is
 * closed; 0 then. -2 off the process's main thread, -6 without X server. */
int32_t disp_run_app(int32_t w, int32_t h);

/* 0 when the window signalled ready within ms (consuming the signal) or a surface (either form) is
 * attached (at once, or as soon as one is attached while this waits), -2 on timeout, -1 without
 * state. */
int32_t disp_wait_ready(int32_t ms);

/* 0 and the window's content rectangle in screen coordinates (origin top left); -1 without state
 * or window. NULL outputs skipped. Not from a thread the main thread waits for. */
int32_t disp_content_rect(double *x, double *y, double *w, double *h);

/* Closes the standalone window and ends disp_run_app; nothing without a running window. */
void disp_stop(void);

/* ---- input views ---- */

/* Events of the input views as quandel_eingabe takes them (basis/eingabecodes.h): kind a
 * QuandelEingabeArt; positions 0..1 of the aspect-fitted picture, origin top left; a scroll's i1
 * vertical lines (positive up), i2 horizontal (positive left); a key's nx = ny = 0, i1 a QuandelTaste
 * it keeps (every other key gives QUANDEL_TASTE_KEINE and travels by its characters), i2 the
 * QuandelModifikator mask (the Super key as Command with the shortcut mark), text the characters. */

/* Held-button bits. */
#define DISP_BUTTON_LEFT 1
#define DISP_BUTTON_RIGHT 2

/* A view's own callback, and the global one for views without it. The text is valid only during
 * the call (NULL for pointer events, never NULL for keys). */
typedef void (*DispViewCallback)(void *ctx, int32_t kind, double nx, double ny, int32_t i1, int32_t i2,
                                 const char *text);
typedef void (*DispInputCallback)(int32_t kind, double nx, double ny, int32_t i1, int32_t i2, const char *text);

typedef struct ZelInputView ZelInputView;

/* On the main thread: a new transparent (input-only) view of 640 x 360, not yet shown, with its
 * callback and context (kept without references); NULL off the main thread or without X server.
 * The caller owns it and gives it back with disp_free_input_view. */
ZelInputView *disp_make_input_view(DispViewCallback cb, void *ctx);

/* The view's X window id, for embedding it; 0 for NULL. */
uint32_t disp_input_view_window(ZelInputView *view);

/* On the main thread: makes the view a child of the X window parent, covering it and following
 * its size, shows it on top and gives it the keyboard focus. 0, -1 NULL view or no such parent,
 * -2 off the main thread. */
int32_t disp_input_view_place(ZelInputView *view, uint32_t parent);

/* Mutes the view for good, takes it off the screen and frees it; NULL ignored. */
void disp_free_input_view(ZelInputView *view);

void disp_set_input_callback(DispInputCallback cb);

/* The picture's size for pointer mapping; ignored unless both are at least 1. */
void disp_set_video_size(int32_t w, int32_t h);

/* Events reported by input views; 0 without state. */
uint64_t disp_input_events(void);

/* *clamped = releases reported at a clamped point (0 without state); *synthesised = 0. */
void disp_maus_up_zaehler(uint64_t *clamped, uint64_t *synthesised);

/* The last last_n characters (UTF-16 units; all for last_n <= 0) typed into input views as UTF-8
 * with a NUL, at most cap bytes in all; bytes written without the NUL, 0 with an empty buf when
 * they do not fit, -1 without state, buf or with cap <= 0. */
int32_t disp_typed_text(char *buf, int32_t cap, int32_t last_n);

/* Empties the typed text. */
void disp_typed_reset(void);

/* An event that the application's own input surface caught (one that catches input itself rather
 * than through an input view), with the kind, key code (or -1) and characters an input view gives:
 * counted like the input views' events, and a key down changes the typed text as theirs do. On
 * the main thread. */
void disp_input_reported(int32_t kind, int32_t i1, const char *text);

#ifdef __cplusplus
}
#endif
