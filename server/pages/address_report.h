// The address lookup report (page 33): the newest client addresses the server has recorded.
#pragma once

class PageClient;

/// Page 33: "IP Address Lookup Report", the 600 addresses with the latest times, newest first
/// (rows without a time last); "No activity logged" when there are none.
void ipLookupReport(PageClient& client);
