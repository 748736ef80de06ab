// Goes on with the circle, from the source file.
#include "beta/second.h"
#include "gamma/third.h"
