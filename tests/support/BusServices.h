#pragma once

// The services the session bus started on demand, checked around a test program: one running
// when the program starts was left by another; one running when it ends was left by this one.
// Without a session bus (a program run by itself) there is nothing to check.
namespace BusServices {

// Notes what runs; a failure for each service found running.
int checkAtStart();
// A failure for each service running now.
int checkAtEnd();

} // namespace BusServices
