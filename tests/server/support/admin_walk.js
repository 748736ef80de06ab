// The administrator's part of the browser walk (browser_walk.js STEPS_MODULE): from the board of
// a viewer of level 6, adds a user through the add form, edits the user from the user edit menu,
// logs that user in from another loopback address (a plain HTTP client: a browser here always
// speaks from 127.0.0.1), deletes the user through the confirmation page, then adds, edits and
// deletes a group with a name outside ASCII. Last it adds a user whose names are outside ASCII,
// edits the user, finds the user by the search button and by Enter, and searches for a text
// with "#" in it by the button. Returns what each page said, as text.
'use strict';

const http = require('http');

module.exports = async ({ evaluate, leave }) => {
    const base = await evaluate('location.origin');
    const text = () => evaluate('document.body.innerText');
    const navigate = (path) => leave(() => evaluate(`location.href = ${JSON.stringify(base + path)}`));
    const click = async (find, what) => {
        if (!(await evaluate(`!!(${find})()`))) throw new Error('nothing to click: ' + what + '\n' + (await text()));
        await leave(() => evaluate(`(${find})().click()`));
    };
    const link = (pick) => `() => [...document.querySelectorAll('a')].find((a) => ${pick})`;
    const fill = (fields) => evaluate(`(() => {
        for (const [name, value] of Object.entries(${JSON.stringify(fields)})) {
            const inputs = [...document.querySelectorAll('input[name="' + name + '"]')];
            if (!inputs.length) throw new Error('no field ' + name);
            const radio = inputs.find((i) => i.type === 'radio' && i.value === value);
            if (radio) radio.checked = true; else inputs[0].value = value;
        }
    })()`);
    const submit = () => click(`() => document.querySelector('input[value="Submit"]')`, 'Submit');
    const out = {};

    await click(link(`(a.getAttribute('href') || '').endsWith('/00000012.htm')`), 'the add-user icon');
    await fill({ loginname: 'wendy', password: 'walk-pw', Vpassword: 'walk-pw', firstname: 'Wendy',
                 lastname: 'Walker', title: 'Guide', Email: 'w@example.com', group: '2', sec: '2' });
    await submit();
    out.added = await text();

    await navigate('/00000013.htm');
    await click(link(`a.textContent === 'Walker, Wendy'`), 'the user in the edit menu');
    out.editForm = await evaluate('document.title');
    await fill({ title: 'Head guide', sec: '3' });
    await submit();
    out.edited = await text();

    out.otherAddress = await new Promise((resolve, reject) => {
        const body = 'BVSpage=BVSLogin&ipaddress=x&lname=wendy&pword=walk-pw';
        const url = new URL(base);
        const request = http.request({
            host: url.hostname, port: url.port, path: '/', method: 'POST', localAddress: '127.0.0.5',
            headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': body.length },
        }, (response) => {
            let page = '';
            response.on('data', (chunk) => { page += chunk; });
            response.on('end', () => resolve(page));
        });
        request.on('error', reject);
        request.end(body);
    });

    await navigate('/00000013.htm');
    const edit = await evaluate(`(${link(`a.textContent === 'Walker, Wendy'`)})().getAttribute('href')`);
    const remove = edit.replace('00000014', '00000015').replace('.htm', '');
    await click(link(`a.textContent === 'Delete' && a.getAttribute('href') === ${JSON.stringify(remove)}`), 'Delete');
    out.confirmPage = await text();
    await click(`() => document.querySelector('input[value="Confirm Delete"]')`, 'Confirm Delete');
    out.deleted = await text();

    await navigate('/00000028.htm');
    await fill({ groupname: 'Wälkers', remarks: 'from the walk — ça va' });
    await submit();
    out.groupAdded = await text();
    await navigate('/00000029.htm');
    await click(link(`a.textContent.trim() === 'Wälkers'`), 'the group in the group menu');
    out.groupForm = await evaluate(`document.querySelector('input[name="remarks"]').value`);
    await fill({ groupname: 'Striders' });
    await submit();
    out.groupEdited = await text();
    await navigate('/00000029.htm');
    const group = await evaluate(`(${link(`a.textContent === 'Striders'`)})().getAttribute('href')`);
    await click(link(`a.textContent === 'Delete' && a.getAttribute('href') === ${JSON.stringify(group.replace('/hb4', '/hb5'))}`), 'Delete');
    out.groupDeleted = await text();

    // Names outside ASCII, through the add form and the edit form.
    await navigate('/00000012.htm');
    await fill({ loginname: 'jose', password: 'walk-pw', Vpassword: 'walk-pw', firstname: 'José',
                 lastname: 'Ñúñez', title: 'Guía', group: '2', sec: '1' });
    await submit();
    out.nonAsciiAdded = await text();
    await navigate('/00000013.htm');
    await click(link(`a.textContent === 'Ñúñez, José'`), 'the user in the edit menu');
    await fill({ title: 'Jefe de guías' });
    await submit();
    out.nonAsciiEdited = await text();

    // The search box of the board's menu bar: by the button (the page's script builds the
    // address) and by Enter (the browser submits the form).
    const search = async (value, how) => {
        await navigate('/000000041.htm');
        await evaluate(`document.search.searchtext.value = ${JSON.stringify(value)}`);
        if (how === 'button') await click(`() => document.querySelector('input[value="Search"]')`, 'Search');
        else await leave(() => evaluate('document.search.requestSubmit()'));
        return { text: await text(), cookie: await evaluate('document.cookie') };
    };
    const cookie = await evaluate('document.cookie');
    out.byButton = await search('Ñú', 'button');
    out.byEnter = await search('Ñú', 'enter');
    out.hashByButton = await search('x#y', 'button');
    out.hashByEnter = await search('x#y', 'enter');
    out.cookieKept = [out.byButton, out.byEnter, out.hashByButton, out.hashByEnter]
        .every((found) => found.cookie === cookie);
    return out;
};
