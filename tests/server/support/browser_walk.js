// Walks the board in headless Chromium, driven over the DevTools protocol on a pipe: opens the
// login page, logs in with the given name and password, clicks the in/out icon of the
// logged-in user's own row on the group board it lands on, clicks it again (the user is in
// now) and posts the status form that opens with a return time and remarks. Prints one JSON object with what
// each page showed; exits 1 with a message when a step fails.
//
//   node browser_walk.js CHROMIUM BASE_URL LOGIN PASSWORD USER_ID [STEPS_MODULE]
//
// STEPS_MODULE names a further walk that goes on from the page the status post answered with:
// a module exporting an async function that takes { evaluate, leave, snapshot }, returns what
// its pages showed (printed under "steps") and throws when a step fails.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [chromium, base, login, password, userId, stepsModule] = process.argv.slice(2);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'bvs-chromium-'));
const browser = spawn(chromium, [
    '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-extensions',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-quic',
    '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank',
], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });

// The protocol: JSON messages, each ended by a NUL byte, written to fd 3 and read from fd 4.
let nextId = 1;
const pending = new Map();
let buffer = Buffer.alloc(0);
browser.stdio[4].on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    for (let end; (end = buffer.indexOf(0)) >= 0;) {
        const message = JSON.parse(buffer.subarray(0, end).toString());
        buffer = buffer.subarray(end + 1);
        if (message.id && pending.has(message.id)) {
            const { resolve, reject } = pending.get(message.id);
            pending.delete(message.id);
            if (message.error) reject(new Error(JSON.stringify(message.error)));
            else resolve(message.result);
        }
    }
});

function send(method, params = {}, sessionId) {
    const id = nextId++;
    browser.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}

function fail(text) {
    process.stderr.write(text + '\n');
    finish(1);
}

function finish(code) {
    // The profile goes once the browser has ended and let go of its files. Chromium's helper
    // processes can still be writing into it for a moment after the browser ends: retry, and
    // never let the clean-up decide the walk's result.
    const cleanUp = () => {
        try {
            fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
        } catch (err) {
            process.stderr.write(`profile ${profile} left behind: ${err.message}\n`);
        }
        process.exit(code);
    };
    if (browser.exitCode !== null || browser.signalCode !== null) return cleanUp();
    browser.once('exit', cleanUp);
    // Browser.close lets Chromium end its helpers and close its files; a browser that does not
    // answer within five seconds is killed.
    setTimeout(() => browser.kill('SIGKILL'), 5000);
    send('Browser.close').catch(() => browser.kill('SIGKILL'));
}

setTimeout(() => fail('the walk took longer than 60 seconds'), 60000).unref();

(async () => {
    const { targetInfos } = await send('Target.getTargets');
    const page = targetInfos.find((t) => t.type === 'page');
    if (!page) return fail('no page target');
    const { sessionId } = await send('Target.attachToTarget', { targetId: page.targetId, flatten: true });
    const evaluate = async (expression) =>
        (await send('Runtime.evaluate', { expression, returnByValue: true }, sessionId)).result.value;
    // Runs `action`, which leaves the page, and waits until the next page has loaded: a new
    // document no longer holds the mark set on the old one.
    const leave = async (action) => {
        await evaluate('window.bvsOldPage = true');
        await action();
        for (;;) {
            // An evaluation that meets the old page going away fails; it is simply asked again.
            const ready = await evaluate('!window.bvsOldPage && document.readyState === "complete"').catch(() => false);
            if (ready) return;
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
    };
    const snapshot = () => evaluate(`({
        title: document.title,
        url: location.href,
        cookie: document.cookie,
        html: document.documentElement.outerHTML })`);

    // The page at / sends itself on to the login page when it loads: wait for the login form
    // itself, so that the snapshot never meets the first page going away.
    await leave(() => send('Page.navigate', { url: base + '/' }, sessionId));
    const deadline = Date.now() + 20000;
    while (!(await evaluate('!!document.logform && document.readyState === "complete"').catch(() => false))) {
        if (Date.now() > deadline) return fail('the login form never appeared');
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const loginPage = await snapshot();

    await leave(() => evaluate(`document.logform.lname.value = ${JSON.stringify(login)};
                                document.logform.pword.value = ${JSON.stringify(password)};
                                document.logform.submit();`));
    const board = await snapshot();

    const icon = await evaluate(`(() => {
        const a = [...document.querySelectorAll('a')].find((a) => a.getAttribute('href').startsWith('00000005|${userId}|'));
        return a ? a.getAttribute('href') : '';
    })()`);
    if (!icon) return fail('no in/out icon for user ' + userId + ' on the board:\n' + board.html);
    await leave(() => evaluate(`[...document.querySelectorAll('a')].find((a) => a.getAttribute('href') === ${JSON.stringify(icon)}).click()`));
    const toggled = await snapshot();

    // The user is in now: the icon opens the status page with "out" chosen; the form is posted
    // with a return time and remarks through its OK button.
    await leave(() => evaluate(`[...document.querySelectorAll('a')].find((a) => a.getAttribute('href') === ${JSON.stringify(icon)}).click()`));
    const statusPage = await snapshot();
    const chosen = await evaluate(`[...document.querySelectorAll('input[name=status]')].filter((r) => r.checked).map((r) => r.value).join()`);
    await leave(() => evaluate(`document.USER.returntime.value = 'Friday 9 AM';
                                document.USER.remarks.value = 'Visiting "Acme" <Ltd>';
                                document.querySelector('input[type=submit]').click();`));
    const posted = await snapshot();

    const steps = stepsModule
        ? await require(path.resolve(stepsModule))({ evaluate, leave, snapshot })
        : undefined;
    process.stdout.write(JSON.stringify({ loginPage, board, icon, toggled, statusPage, chosen, posted, steps }) + '\n');
    finish(0);
})().catch((e) => fail(String(e && e.stack || e)));
