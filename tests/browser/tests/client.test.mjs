// The page of a session and our client script (resources/js/qoclient.js) in a real browser.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";

async function openPage(page, environment) {
    const response = await page.goto(environment.url("/"));
    assert.equal(response.status(), 200);
    assert.equal(response.headers()["content-type"], "application/xhtml+xml");
}

async function waitForValue(page, selector, value) {
    await page.waitForFunction(
        ([s, v]) => document.querySelector(s)?.getAttribute("data-value") === v, [selector, value]);
}

// A control bound to an instrument path, as the test adds it: no device page is built yet. The page is
// XHTML, so the markup names its namespace.
async function addControl(page, html) {
    await page.evaluate((markup) => {
        document.getElementById("mainframe").insertAdjacentHTML(
            "beforeend", `<span xmlns="http://www.w3.org/1999/xhtml">${markup}</span>`);
    }, html);
}

async function linkIsUp(page, transport) {
    await waitForValue(page, "#qoWebServer", "reached");
    await waitForValue(page, "#qoDataServer", "reached");
    await waitForValue(page, "#qoTransport", transport);
    assert.equal(await page.locator("#qoBanner").isHidden(), true);
}

// A set from a control reaches the simulator; the page then shows what the simulator took, which
// differs from what was typed because the simulator keeps the rate within its range.
async function setReachesTheSimulator(page) {
    await addControl(page, '<input id="rate" type="number" data-qopath="/dev1001/demods/0/rate" ' +
                           'data-qoformat="double" value="1674"/>');
    await page.fill("#rate", "5e9");
    await page.press("#rate", "Enter");
    await page.waitForFunction(() => document.getElementById("rate").value === "1600000");
    // The simulator is shared: later sessions plot this demodulator, so leave it at a gentle rate again.
    await page.fill("#rate", "1000");
    await page.press("#rate", "Enter");
    await page.waitForFunction(() => document.getElementById("rate").value === "1000");

    await addControl(page, '<input id="on" type="checkbox" data-qopath="/dev1001/sigouts/0/on"/>');
    const wanted = !(await page.isChecked("#on"));
    await page.setChecked("#on", wanted);
    await page.waitForFunction((w) => document.getElementById("on").getAttribute("data-qolast") === (w ? "1" : "0"),
                               wanted);
}

// The page's WebSocket as a test steers it: the answers can be held back and let through one by one, and
// the count of the page's messages and of the server's text answers tells which message an answer answers
// (the server answers a link's messages in order, one at a time).
async function steerAnswers(page) {
    const link = { sent: [], answers: 0, holding: false, held: [], deliver: null };
    await page.routeWebSocket(/\/ws$/, (ws) => {
        const server = ws.connectToServer();
        ws.onMessage((message) => {
            link.sent.push(String(message));
            server.send(message);
        });
        let greeted = false;
        server.onMessage((message) => {
            const text = typeof message === "string";
            if (text && greeted) {
                link.answers += 1;
            }
            greeted = greeted || text;
            if (link.holding) {
                link.held.push(message);
            } else {
                ws.send(message);
            }
        });
        link.deliver = (message) => ws.send(message);
    });
    return link;
}

export const tests = [
    {
        name: "the page connects over WebSocket and a set comes back with the simulator's value",
        async run({ environment, page, artifactDir }) {
            await openPage(page, environment);
            await linkIsUp(page, "WebSocket");
            assert.equal(await page.locator("#mainframe").count(), 1, "the page root arrived");
            await setReachesTheSimulator(page);
            await page.screenshot({ path: path.join(artifactDir, "session-page.png"), fullPage: true });
        },
    },
    {
        name: "an answer the server rendered before the user's change does not undo it",
        async run({ environment, page }) {
            const link = await steerAnswers(page);
            await openPage(page, environment);
            await linkIsUp(page, "WebSocket");
            await addControl(page, '<input id="dyn" type="checkbox" data-qopath="/dev1001/sigouts/0/on"/>');
            await page.setChecked("#dyn", true);
            await page.waitForFunction(() => document.getElementById("dyn").getAttribute("data-qolast") === "1");
            // A data poll waits for its answer: the click comes after the server rendered that answer.
            const pollWaits = () => link.sent.length === link.answers + 1 && /\ndata:$/.test(link.sent.at(-1));
            const deadline = Date.now() + 10000;
            while (!pollWaits()) {
                assert.ok(Date.now() < deadline, "no data poll waits for its answer");
                await page.waitForTimeout(10);
            }
            link.holding = true;
            const pollAnswered = link.answers + 1;
            await page.setChecked("#dyn", false);
            while (link.answers < pollAnswered + 1) {
                assert.ok(Date.now() < deadline + 20000, `${link.answers - pollAnswered + 1} of the two answers came`);
                await page.waitForTimeout(10);
            }
            // The poll's answer carries the value from before the click, as one rendered then does.
            const texts = link.held.map((message, index) => [message, index]).filter(([message]) => typeof message === "string");
            const [pollAnswer, pollIndex] = texts[0];
            const stale = '<data childid="dyn" type="bool">1</data>';
            const withStale = /<\/\w+>\s*$/.test(pollAnswer)
                ? pollAnswer.replace(/(<\/\w+>\s*)$/, `${stale}$1`)
                : pollAnswer.replace(/<(\w+)([^>]*)\/>\s*$/, `<$1$2>${stale}</$1>`);
            link.held.slice(0, pollIndex).forEach(link.deliver);
            link.deliver(withStale);
            await page.waitForTimeout(500);
            assert.equal(await page.isChecked("#dyn"), false, "the stale answer ticked the box again");
            link.holding = false;
            link.held.slice(pollIndex + 1).forEach(link.deliver);
            await page.waitForFunction(() => document.getElementById("dyn").getAttribute("data-qolast") === "0");
            assert.equal(await page.isChecked("#dyn"), false);
        },
    },
    {
        name: "with WebSocket off the page polls over AJAX",
        initScript: () => { delete window.WebSocket; },
        async run({ environment, page }) {
            await openPage(page, environment);
            await linkIsUp(page, "AJAX");
            await setReachesTheSimulator(page);
        },
    },
    {
        name: "over AJAX a flood of commands goes in batches the server takes, and none is lost",
        initScript: () => { delete window.WebSocket; },
        async run({ environment, page }) {
            await openPage(page, environment);
            await linkIsUp(page, "AJAX");
            const refused = [];
            page.on("response", (response) => {
                if (response.url().includes("/pollAJAX") && response.status() !== 200) {
                    refused.push(response.status());
                }
            });
            const count = 4000;
            await page.evaluate((n) => {
                for (let i = 0; i < n; ++i) {
                    window.qo.send({ action: "resize", x: 1000 + i, y: 900 });
                }
            }, count);
            // Typed after the flood: it arrives once every batch before it has.
            await setReachesTheSimulator(page);
            assert.deepEqual(refused, []);

            const id = await page.locator("body").getAttribute("data-session-id");
            const log = path.join(environment.servers.folder, "data", "Log", `UIcommands_log_${id}.txt`);
            const sizes = () => (existsSync(log) ? readFileSync(log, "utf8") : "")
                .split("\n").filter((line) => /action=resize&x=\d+&y=900$/.test(line))
                .map((line) => Number(line.match(/x=(\d+)/)[1]) - 1000).filter((i) => i >= 0 && i < count);
            // The commands may still be on their way when the page has sent them.
            for (let seen = sizes(); seen.length < count; seen = sizes()) {
                await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
            }
            assert.deepEqual(sizes(), Array.from({ length: count }, (_, i) => i));
        },
    },
    {
        name: "a download works from the page, and an upload nothing stores is refused",
        async run({ environment, page }) {
            await openPage(page, environment);
            await linkIsUp(page, "WebSocket");
            // The page root serves no data of its own: the browser saves an empty measurement.txt.
            await addControl(page, '<button id="save" data-qodownload="mainframe" data-qoaction="savedata">Save</button>');
            const [download] = await Promise.all([page.waitForEvent("download"), page.click("#save")]);
            assert.equal(download.suggestedFilename(), "measurement.txt");

            await addControl(page, '<input id="load" type="file" data-qoupload="mainframe" data-qoaction="load"/>');
            // Chosen as a user would; Playwright's own file chooser does not take XHTML's lower-case
            // element names.
            const [answer] = await Promise.all([
                page.waitForResponse((r) => r.url().includes("/upload")),
                page.evaluate(() => {
                    const input = document.getElementById("load");
                    const files = new DataTransfer();
                    files.items.add(new File(["a=1\n"], "setup.txt", { type: "text/plain" }));
                    input.files = files.files;
                    input.dispatchEvent(new Event("change", { bubbles: true }));
                }),
            ]);
            // The page root stores no uploads: the server says so, and the page shows it was not stored.
            assert.equal(answer.status(), 400);
            await page.waitForFunction(() =>
                document.getElementById("qoStatus").textContent.startsWith("Upload failed: "));
        },
    },
    {
        name: "a script error of the page reaches the server's log as one line",
        async run({ environment, page }) {
            await openPage(page, environment);
            await linkIsUp(page, "WebSocket");
            const log = () => environment.servers.webServer.stderrText;
            const before = log().length;
            await page.evaluate(() => setTimeout(() => { throw new Error("probe of the script error log\nsecond line"); }));
            const deadline = Date.now() + 10000;
            let logged;
            while (!(logged = log().slice(before).split("\n").find((line) => line.includes("Log entry from JS:")))) {
                assert.ok(Date.now() < deadline, "the error reaches the server's log");
                await page.waitForTimeout(100);
            }
            assert.match(logged, /\[warning\] Log entry from JS: .*probe of the script error log second line/);
        },
    },
    {
        // A page starved of CPU runs its timers late, behind the answers that keep coming while the user types:
        // here every timer runs 300 ms late. The data poll must still leave.
        name: "a page whose timers run late keeps polling for data while commands and their answers keep coming",
        initScript: () => {
            const later = window.setTimeout.bind(window);
            window.setTimeout = (callback, ms, ...args) => later(callback, (ms || 0) + 300, ...args);
        },
        async run({ environment, page }) {
            await openPage(page, environment);
            await linkIsUp(page, "WebSocket");
            await page.evaluate(() => {
                let i = 0;
                window.typing = setInterval(() => window.qo.send({ action: "resize", x: 1000 + (i++ % 50), y: 900 }), 20);
            });
            const waits = [];
            for (let read = 0; read < 10; ++read) {
                await page.waitForTimeout(500);
                waits.push((await page.evaluate(() => window.qoPollState())).msSinceDataPoll);
            }
            await page.evaluate(() => clearInterval(window.typing));
            assert.ok(waits.every((ms) => ms < 2000), `milliseconds since the last data poll, read every 0.5 s: ${waits}`);
        },
    },
    {
        name: "the page tells a lost web server apart and reconnects",
        async run({ environment, page }) {
            const sockets = [];
            await page.routeWebSocket(/\/ws$/, (socket) => {
                socket.connectToServer();
                sockets.push(socket);
            });
            await openPage(page, environment);
            await linkIsUp(page, "WebSocket");
            await sockets[0].close();
            await waitForValue(page, "#qoWebServer", "not reached");
            assert.match(await page.textContent("#qoBanner"), /web server is not reached/);
            await linkIsUp(page, "WebSocket");
            assert.equal(sockets.length, 2, "the page opened a new WebSocket");
        },
    },
];
