#pragma once
/* The main queue: work that must run where the main thread's work runs (the clipboard's, pb.h; the
 * display's, disp.h). A call on the process's main thread does its work at once; a call from any other thread queues it
 * and waits until it has run. The queue is served by the main thread while it is in pb_mainqueue_pumpen, and by the
 * main-queue service, a thread that plays the main thread's role for the rest of the process once
 * pb_mainqueue_dienst_starten started it (an application whose main loop does not pump the queue
 * starts it). Queued work runs one item at a time, in the order it came. Without either, calls
 * from other threads wait for ever: callers check that the queue is served first. */

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the caller is the process's main thread, else 0. */
int pb_ist_main_thread(void);

/* On the main thread: serves the main queue for up to seconds and returns 1; on any other thread
 * returns 0 at once. */
int pb_mainqueue_pumpen(double seconds);

/* Starts the main-queue service (once per process; later calls do nothing). */
void pb_mainqueue_dienst_starten(void);

#ifdef __cplusplus
}
#endif
