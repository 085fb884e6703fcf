#pragma once

// What ThreadSanitizer (CMake VEK_TSAN) is told of the synchronisation it cannot see: Qt is not
// built with it, so a QMutex's hand-over from one thread to the next, or the event queue that
// carries a cross-thread request, is invisible to it, and every state guarded that way would
// read as a race. The lock wrapper and the request hand-shake report their own acquisitions
// and releases here. Nothing in any other build.

#if defined(__SANITIZE_THREAD__)
#define VEK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEK_TSAN 1
#endif
#endif

#ifdef VEK_TSAN
#include <sanitizer/tsan_interface.h>
extern "C" void AnnotateIgnoreWritesBegin(const char *file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char *file, int line);
#endif

namespace platform::tsan {

#ifdef VEK_TSAN
inline void mutexCreated(void *m, bool recursive)
{
    __tsan_mutex_create(m, recursive ? __tsan_mutex_write_reentrant : 0);
}
inline void mutexDestroyed(void *m)
{
    __tsan_mutex_destroy(m, 0);
}
inline void beforeLock(void *m, bool tryLock)
{
    __tsan_mutex_pre_lock(m, tryLock ? __tsan_mutex_try_lock : 0);
}
inline void afterLock(void *m, bool tryLock, bool locked)
{
    unsigned flags = tryLock ? __tsan_mutex_try_lock : 0;
    if (!locked)
        flags |= __tsan_mutex_try_lock_failed;
    __tsan_mutex_post_lock(m, flags, 0);
}
inline void beforeUnlock(void *m)
{
    __tsan_mutex_pre_unlock(m, 0);
}
inline void afterUnlock(void *m)
{
    __tsan_mutex_post_unlock(m, 0);
}
// A hand-over through something it cannot see: release() before the hand-over in the giving
// thread, acquire() after it in the taking one, on the same address.
inline void release(void *address)
{
    __tsan_release(address);
}
inline void acquire(void *address)
{
    __tsan_acquire(address);
}
// Accesses this thread makes between the two go unrecorded: for a hand-over whose own copy
// (a posted call's storage, made inside Qt after release()) the taking thread reads after
// acquire().
inline void ignoreBegin()
{
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
}
inline void ignoreEnd()
{
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
}
#else
inline void mutexCreated(void *, bool) { }
inline void mutexDestroyed(void *) { }
inline void beforeLock(void *, bool) { }
inline void afterLock(void *, bool, bool) { }
inline void beforeUnlock(void *) { }
inline void afterUnlock(void *) { }
inline void release(void *) { }
inline void acquire(void *) { }
inline void ignoreBegin() { }
inline void ignoreEnd() { }
#endif

} // namespace platform::tsan
