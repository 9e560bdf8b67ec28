#include "TestRegistry.h"
#include "theme/Theme.h"

// Nothing in the views moves in the tests: every animation and transition takes no time, so
// a test waits on the state it checks, never for motion.
static int stopMotion()
{
    Theme::setInitialMotionScale(0);
    return 0;
}
QUILLMERE_TEST_SETUP(stopMotion)
