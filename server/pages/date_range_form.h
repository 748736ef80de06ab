// The date-range form (page 35): a start date, an end date and the choice of a range report.
// Its post goes to the packet entry, which tests the dates and runs the chosen report; the post
// is read by position, so the order of the form's fields is its post format: DateSelect,
// startdate, enddate, report.
#pragma once

class PageClient;

/// Page 35: sends the form.
void dateRangePage(PageClient& client);
