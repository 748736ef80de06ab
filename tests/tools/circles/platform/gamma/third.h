// Closes the circle back into the first folder.
#pragma once
#include "alpha/first.h"
