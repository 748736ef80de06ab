// Runs the scripts of a page text the way a browser would while it parses the page, with a
// stubbed document, and reports what they wrote.
//
// Input: the path of a JSON file {html, cookie, run}. The page text is taken in order: text
// outside script blocks goes to the output as it stands, each script block runs in one shared
// global scope and its document.write text goes to the output where the block stood. Then each
// snippet of `run` is run, then the code of every string timer set so far.
//
// Output, one item a line, "name value" with the value URI-encoded: output (the page as the
// browser builds it), cookie (the cookie text afterwards), cookieWrite (each text assigned to
// document.cookie), replaced (each address given to location.replace), timeout (code and delay of
// each timer), result (each value passed to result()), error (each script that failed).
'use strict';
const fs = require('fs');
const vm = require('vm');

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const report = {output: '', cookie: '', cookieWrites: [], replaced: [], timeouts: [], results: [],
                errors: []};

// The cookie jar: name=value pairs joined by "; " as document.cookie shows them.
const jar = [];
for (const part of (input.cookie || '').split('; ')) {
    if (part !== '') jar.push(part);
}
const cookieText = () => jar.join('; ');
const setCookie = (text) => {
    report.cookieWrites.push(String(text));
    const pair = String(text).split(';')[0];
    const name = pair.split('=')[0];
    const at = jar.findIndex((p) => p.split('=')[0] === name);
    if (at >= 0) jar[at] = pair; else jar.push(pair);
};

const location = {
    href: '',
    replace(address) { report.replaced.push(String(address)); },
    reload() {},
};
const document = {
    get cookie() { return cookieText(); },
    set cookie(text) { setCookie(text); },
    write(text) { report.output += String(text); },
};
const context = vm.createContext({
    document,
    location,
    window: {location, status: '', open() { return {focus() {}}; }},
    setTimeout(code, delay) { report.timeouts.push({code: String(code), delay}); },
    result(value) { report.results.push(value === undefined ? null : value); },
});

const run = (code) => {
    try {
        new vm.Script(code).runInContext(context);
    } catch (e) {
        report.errors.push(String(e && e.message || e));
    }
};

const html = input.html || '';
const block = /<script\b[^>]*>([\s\S]*?)<\/script\s*>/gi;
let last = 0;
let m;
while ((m = block.exec(html)) !== null) {
    report.output += html.slice(last, m.index);
    run(m[1]);
    last = block.lastIndex;
}
report.output += html.slice(last);

for (const code of input.run || []) run(code);
for (const t of report.timeouts.slice()) run(t.code);

report.cookie = cookieText();
const enc = (v) => encodeURIComponent(String(v));
const lines = [`output ${enc(report.output)}`, `cookie ${enc(report.cookie)}`];
for (const w of report.cookieWrites) lines.push(`cookieWrite ${enc(w)}`);
for (const r of report.replaced) lines.push(`replaced ${enc(r)}`);
for (const t of report.timeouts) lines.push(`timeout ${enc(t.code)} ${enc(t.delay)}`);
for (const r of report.results) lines.push(`result ${enc(r)}`);
for (const e of report.errors) lines.push(`error ${enc(e)}`);
process.stdout.write(lines.join('\n') + '\n');
