#pragma once

namespace sentrel::linux_platform {

// Registers GIO's D-Bus and settings types, and libsecret's, and initialises their classes, on
// the calling thread. Call it on the main thread before any thread that uses GIO starts.
//
// glib registers a type the first time something asks for it. Two threads that do so at once
// for types that depend on each other can wait on each other for good: one holds the lock of a
// class being initialised and waits for the D-Bus connection's type, the other registers that
// type and waits for the class lock (the main thread making the desktop's settings object while
// the face profile is read from the Secret Service). Once every such type exists, neither waits.
// Cheap, touches no bus and may be called more than once.
void prepareGioTypes();

}  // namespace sentrel::linux_platform
