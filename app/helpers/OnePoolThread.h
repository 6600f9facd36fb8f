#pragma once

#include <functional>

// The raster engine splits every larger anti-aliased fill into parts for the
// global thread pool and waits until they are done: some eighty hand-overs
// for the sixteen layers of a shadow, each a wait for a pool thread to be
// scheduled, which on a busy machine turns a few milliseconds of drawing into
// hundreds (and on an idle one still doubles them). A pool thread fills its
// parts itself, so drawing that is handed to one pool thread as a whole costs
// the UI thread that single hand-over.
namespace OnePoolThread {

// Runs `work` on one thread of the global pool, put first in its queue, and
// waits until it is done. False, with nothing run, where that cannot be: no
// pool, or called on a pool thread (which would wait for itself). `work` must
// touch nothing that the UI thread may touch meanwhile: it draws into a
// picture of its own.
bool run(const std::function<void()>& work);

} // namespace OnePoolThread
