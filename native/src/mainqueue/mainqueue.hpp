#pragma once
// The main queue: work that must run where the main thread's work runs (see mainqueue.h).

#include <functional>

namespace shim::mainqueue {

// Runs the work at once on the main thread and on the thread serving the queue; elsewhere queues
// it and waits until it has run.
void ausfuehren(const std::function<void()>& arbeit);

// Queues the work and returns at once; it runs when the queue is next served (on any thread, the
// main thread too). Work still queued when the process ends is dropped.
void einreihen(std::function<void()> arbeit);

// Whether the caller plays the main thread's role: the main thread or the thread serving the queue.
bool auf_hauptfaden();

}  // namespace shim::mainqueue
