// Linked into a build of the tool that sees more processors than any test
// machine has: defined here, usableProcessors keeps the summary library's
// own definition, the platform's, out of the link, and everything else is
// the tool as built. The tests run it to show that what the tool holds
// does not grow with the processors it may use.

#include "summary/usable_processors.h"

namespace tsummary {

unsigned usableProcessors() { return 128; }

}  // namespace tsummary
