// A circle inside one folder, as it may be: the check must not name it.
#pragma once
#include "two.h"
