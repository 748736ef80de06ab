// A higher layer using a lower one, as it may.
#pragma once
#include "text/escape.h"
