// The reports' part of the browser walk (browser_walk.js STEPS_MODULE): from a board of a
// viewer of level 4 or more, chooses "Reports by Date Range" in the board's reports menu, fills
// the date-range form with 01/05/2026 to 01/06/2026 and "Log by user and date" and submits it.
// Returns the snapshots of the form and of the report it answered with.
'use strict';

module.exports = async ({ evaluate, leave, snapshot }) => {
    const menu = await evaluate(`(() => {
        const menu = document.reportform && document.reportform.report;
        const option = menu && [...menu.options].find((o) => o.value.endsWith('/00000035.htm'));
        return option ? option.value : '';
    })()`);
    if (!menu) throw new Error('no date-range entry in the reports menu');
    await leave(() => evaluate(`(() => {
        const menu = document.reportform.report;
        menu.value = ${JSON.stringify(menu)};
        menu.dispatchEvent(new Event('change'));
    })()`));
    const form = await snapshot();
    if (!(await evaluate('!!document.dateform'))) throw new Error('no date-range form:\n' + form.html);
    // The page put the focus into the start date when it loaded.
    const focused = await evaluate('document.activeElement && document.activeElement.name');

    await leave(() => evaluate(`document.dateform.startdate.value = '01/05/2026';
                                document.dateform.enddate.value = '01/06/2026';
                                document.dateform.report.value = 'dslrua';
                                document.querySelector('input[type=submit]').click();`));
    const report = await snapshot();
    return { menu, form, focused, report };
};
