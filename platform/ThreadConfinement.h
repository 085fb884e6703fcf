#pragma once

class QObject;
class QThread;

namespace platform {

// The thread rules the headers state ("GUI thread only", "this object's thread"), checked beside
// the lock order (OrderedMutex.h) and compiled in with it (CMake VEK_LOCK_CHECK). A state
// confined to its owner's thread says so at every confined entry point; a call from another
// thread then ends the process with a message naming the call, its site, the object and both
// threads (and the stack, for the caller). Nothing is checked without the checker.
//
// The owner's thread is the object's QObject::thread(). A call passes while that thread does not
// run (before its start, after its end): the object has no other user then, and a cross-thread
// request (CrossThreadRequest) runs its work in the caller at that time.

// A confined call of object, whose thread is QObject::thread(). what names the call (by default
// the calling function), file and line its site.
void assertOwnThread(const QObject *object,
    const char *what = __builtin_FUNCTION(),
    const char *file = __builtin_FILE(),
    int line = __builtin_LINE());

} // namespace platform
