// The start of a circle through three folders: the check must name it.
#pragma once
#include "beta/second.h"
#include "alpha/one.h"
