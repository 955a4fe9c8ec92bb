#pragma once
/* Screen capture: a capture of the X server's screen at a requested size and frame rate that
 * keeps only the newest complete frame, and the reference-counted BGRA frames it hands out.
 * Callable from any thread; sck_start and sck_stop block their caller while they wait. The frames
 * are those of sck_frame.h. */

#include <stdint.h>

#include "sck_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SckCapture SckCapture;
typedef struct SckPreparation SckPreparation;

/* Error codes of sck_start. */
#define SCK_ERR_CONTENT 1    /* the X server could not be reached or did not answer within 10 s */
#define SCK_ERR_NO_DISPLAY 2 /* the server answered but has no screen */
#define SCK_ERR_OUTPUT 3     /* the shared-memory grab could not be set up */
#define SCK_ERR_START 4      /* the first frame could not be taken within 10 s */
#define SCK_ERR_REFUSED 5    /* the user refused to share the screen or closed the desktop's dialog */
#define SCK_ERR_UNANSWERED 6 /* the desktop's dialog was not answered within its time */

/* Starts capturing the screen, scaled to fit w x h. On an X11 session the main monitor of
 * DISPLAY's screen (RandR's primary monitor, else the first, else the whole screen): where the
 * server tells what changed (DAMAGE), a frame comes only after the monitor's part of the screen or
 * the pointer there changed, at most fps * 21/20 frames per second (so that a source drawing at fps
 * is taken as it draws, not at a fixed lag behind it); else fps frames per second. On a Wayland
 * session (see wirt/backend.hpp) the monitor the desktop portal hands out, a frame per change: the
 * portal asks the user once (waiting for the answer up to two minutes) and the approval is kept in
 * $XDG_CONFIG_HOME/Telvarin/bildschirmfreigabe (deleting it withdraws it); on a wlroots desktop the
 * first output through wlroots' screencopy. Returns the handle, or NULL with *out_err set to one of
 * the codes above (*out_err is set to 0 first). */
SckCapture *sck_start(int32_t w, int32_t h, int32_t fps, int32_t *out_err);

/* Prepares a capture that may be started soon, in the background, without capturing anything or
 * asking the user anything: on GNOME's Wayland the desktop portal's session up to the choice of its
 * monitor, so that a start on it leaves only the share itself (the dialog, when there is no stored
 * approval) and the stream. Returns at once; NULL where the back-end has nothing to prepare (X11,
 * wlroots). Dropped unused with sck_preparation_free, which closes what it opened. */
SckPreparation *sck_prepare(void);

/* As sck_start, on a preparation, which it takes over (NULL: as sck_start). Waits for the
 * preparation; one that failed is started as sck_start starts. */
SckCapture *sck_start_prepared(SckPreparation *preparation, int32_t w, int32_t h, int32_t fps, int32_t *out_err);

/* Makes ahead what an X11 capture at frame size w x h takes at its start, and keeps it for the
 * process's captures: the shared-memory segment for the main monitor's size and a few frames, their
 * pages touched (a stopped capture hands back what it used as well), and a connection to the X
 * server with the segment attached, which the next capture takes over. Nothing is captured. Blocks
 * while it makes it; a capture starting meanwhile waits for it. Returns the bytes kept; 0 on the
 * Wayland back-ends, which keep nothing. */
int64_t sck_reserve(int32_t w, int32_t h);

/* Frees what sck_reserve and stopped captures keep, the connection made ahead with it. */
void sck_reserve_free(void);

/* Drops a preparation unused: ends its work early and closes the portal session it opened, without
 * anything shown to the user. NULL ignored. */
void sck_preparation_free(SckPreparation *preparation);

/* While a capture's start waits on the desktop's dialog (no stored approval): the seconds it still
 * waits at most (0 or more); -2 while it waits on a desktop that shows no dialog, only a
 * notification (KDE Plasma for a program without an app id); -1 when nothing is waited for. Any
 * thread. */
int32_t sck_approval_wait_s(void);

/* Ends every wait on the desktop's approval dialog (the session that asked is over): the dialog is
 * taken away and the waiting start returns, failed. Any thread. */
void sck_approval_cancel(void);

/* The window the desktop's approval dialog belongs to, as the desktop portal names windows
 * ("x11:<hex XID>" or "wayland:<xdg-foreign handle>"; NULL or "" for none): the dialog is shown over
 * it. Any thread; the next dialog uses it. */
void sck_approval_parent_window(const char *handle);

/* The back-end of this process's capture and input, chosen once from the session: "x11",
 * "gnome-wayland" or "wlroots". */
const char *sck_backend(void);

/* Sets this process's back-end by its name ("x11", "gnome-wayland", "wlroots") instead of the
 * session's choice, before any capture or input. 0 taken; -1 no such back-end; -2 the choice was
 * already made (another one). */
int32_t sck_choose_backend(const char *name);

/* The newest complete frame with one reference for the caller, or NULL (NULL handle, no frame
 * yet). The frame stays the newest until a newer one arrives. */
SckFrame *sck_acquire_latest(SckCapture *capture);

/* Frames accepted so far; 0 for NULL. */
uint64_t sck_frames_delivered(SckCapture *capture);

/* Waits up to timeout_ms until more than seen frames were delivered: 1 then, else 0 (also for
 * NULL, after sck_wake, and once the desktop ended the capture). */
int32_t sck_wait_frame(SckCapture *capture, uint64_t seen, int32_t timeout_ms);

/* Ends the wait of sck_wait_frame in progress at once, or the next one when none is: for another
 * thread that has news for the waiting one (on the Wayland back-ends within 20 ms). NULL ignored. */
void sck_wake(SckCapture *capture);

/* The rectangle of the X screen the capture shows and how often it changed since the start: the
 * main monitor is looked up again when RandR reports a change and once a second. On GNOME's
 * Wayland the portal's monitor (at 0, 0), changed when its screencast was asked for again. Until the
 * consumer asks for a frame size to fit the new rectangle, frames keep their size. NULL outputs
 * are skipped; 0 (outputs untouched) for a NULL handle. */
uint32_t sck_source_rect(SckCapture *capture, int32_t *x, int32_t *y, int32_t *w, int32_t *h);

/* 1 once the desktop ended the capture because its user stopped sharing there (the screen-sharing
 * indicator of a Wayland desktop): no frame comes any more. A screencast the desktop closed for a
 * monitor change is asked for again with the stored approval instead, and its new rectangle is
 * told as sck_source_rect tells a change. 0 while the capture runs, on X11 and for NULL. */
int32_t sck_capture_ended(SckCapture *capture);

/* Once sck_capture_ended: 0 when the user stopped sharing; when the desktop asked its user again
 * after a monitor change (no stored approval) SCK_ERR_REFUSED or SCK_ERR_UNANSWERED for that
 * dialog's answer, SCK_ERR_CONTENT when the portal did not give the screencast again. 0 while the
 * capture runs, on X11 and for NULL. */
int32_t sck_capture_end_reason(SckCapture *capture);

/* Frames from the next grab on come at w x h, a grab follows soon even on a still screen. Values
 * of 0 or less and a NULL handle are ignored. */
void sck_set_frame_size(SckCapture *capture, int32_t w, int32_t h);

/* Stops the capture and frees the handle; frames still referenced stay valid. NULL ignored. */
void sck_stop(SckCapture *capture);

#ifdef __cplusplus
}
#endif
