// The other half of the circle inside one folder.
#pragma once
#include "one.h"
