// Group administration pages and posts of the server; for now the per-group array that every
// initialisation sizes afresh.
#pragma once

#include "Declarations.h"

/// Sizes groupPages afresh (every slot empty): indexes 0 to the highest group id plus 5, or 0 to
/// 5 without groups.
void loadGroupArray();
