#pragma once
// What the host's files share among themselves.

// The monotonic clock, in seconds.
double monotonicSeconds();
// The CPU time the calling thread has used, in seconds.
double threadCpuSeconds();
