// The mass checkout: everybody who is not out is checked out at once.
#pragma once

#include "http/page_client.h"

/// Checks out everybody who is not out, writing a status-log row for each; sends nothing.
void checkOutAll(PageClient& client);
