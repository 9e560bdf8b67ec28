#pragma once

#include <chrono>

class QQmlEngine;

// Gives memory back to the system after a large screen closed. The rows, items and
// JS objects a closed conversation held are freed, but the C heap keeps the pages
// they sat on and the QML engine keeps its garbage until it next collects. After a
// pause with no further request, the engine collects its garbage and the heap's free
// pages are handed back (malloc_trim, on a worker thread). Several requests within
// the pause give one trim. Its one caller is the conversation controller, whose file holds it.
namespace HeapTrim {

// Asks for a trim after the pause. The engine is collected first; nullptr collects
// the engine of an earlier request, if it is still there.
void request(QQmlEngine *engine);
// The pause between the last request and the trim (tests; 3 s by default).
void setDelay(std::chrono::milliseconds delay);
// Whether a trim is waiting for its pause to end.
bool pending();
// Trims started since the process began (tests).
int count();

} // namespace HeapTrim
