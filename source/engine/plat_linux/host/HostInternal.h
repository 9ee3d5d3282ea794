#pragma once
// What the host's files share among themselves.

// The monotonic clock, in seconds.
double monotonicSeconds();
// Another program destroyed the window: nothing is drawn in it any more.
bool hostWindowGone();
