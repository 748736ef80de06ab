// A lower layer that reaches up: the check must name this include.
#pragma once
#include "state/globals.h"
#include "text/escape.h"
