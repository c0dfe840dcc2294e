// vorn-barrier: the process-wide memory barrier that a rarely running thread
// raises on every thread of the process, so that a thread on a hot path can
// order its store before its load with a mere compiler barrier.
#pragma once

// Once per process before the first Barrier_Heavy; false: the kernel offers
// no such barrier, and both threads must use full fences instead.
bool Barrier_Prepare(void);
// A full fence on every running thread of the process before it returns.
void Barrier_Heavy(void);
