// A header whose source file goes on with the circle: the two count as one.
#pragma once
