// A page keeps polling whatever becomes of an answer while its session starts: an answer that never comes
// (lost on the way, or a request that hangs) makes the page connect again once the answer limit has passed,
// and an answer the page fails to show still lets the next poll go. Each case loses or spoils answers right
// after the session dialog's start, the way a starved server lost them, and waits for the device page.
import assert from "node:assert/strict";

import { factoryTabs, openDevicePage } from "./devicepage.test.mjs";

// The page's answer limit (ANSWER_LIMIT_MS in qoclient.js) and a little more: the page's clock is moved on
// by this once an answer was lost, instead of the test waiting that long.
const pastAnswerLimit = "01:05";

const isStart = (text) => String(text).includes("path=/local/sessiondialog/start&");

// A fragment whose value the page cannot read: a tree of broken JSON, on an element every page has.
const unreadable = '<data childid="qoWebServer" type="tree">{</data>';

// More answers than the page reports script errors for (it tells the server its first ten).
const spoiledAnswers = 12;

// A page that got no answer for this long has stopped waiting for one that comes (a loading page gets
// one every frame).
const quietMs = 2000;

// Until the device page is open, the page's clock is moved on past the answer limit whenever the page got
// no answer for a while, as time passes for a user who waits.
async function layoutArrives(page, opened, lastAnswerAt) {
    let done = false;
    const arrived = opened.finally(() => { done = true; });
    while (!done) {
        await Promise.race([arrived.catch(() => {}), new Promise((resolve) => setTimeout(resolve, quietMs / 4))]);
        if (!done && Date.now() - lastAnswerAt() > quietMs) {
            await page.clock.fastForward(pastAnswerLimit).catch(() => {});
        }
    }
    await arrived;
}

export const tests = [
    {
        name: "a WebSocket answer lost right after the session start makes the page connect again and show the device page",
        timeoutMs: 300000,
        async run({ environment, page }) {
            let armed = false;
            let dropped = 0;
            let sockets = 0;
            let answeredAt = Date.now();
            await page.routeWebSocket(/\/ws$/, (ws) => {
                sockets += 1;
                const server = ws.connectToServer();
                ws.onMessage((message) => {
                    armed = armed || (sockets === 1 && isStart(message));
                    server.send(message);
                });
                server.onMessage((message) => {
                    if (armed && dropped === 0 && typeof message === "string") {
                        dropped += 1;
                        return;
                    }
                    answeredAt = Date.now();
                    ws.send(message);
                });
            });
            await page.clock.install();
            await layoutArrives(page, openDevicePage(page, environment), () => answeredAt)
                .catch((error) => assert.fail(`no device page after ${dropped} lost answer(s): ${error.message}`));
            assert.equal(dropped, 1);
            assert.ok(sockets >= 2, `the page connected again: ${sockets} WebSocket(s)`);
            assert.deepEqual((await page.locator("li.tabselect label").allTextContents()).map((t) => t.trim()),
                             factoryTabs);
        },
    },
    {
        name: "answers the page cannot show right after the session start still let it poll until the device page shows",
        timeoutMs: 300000,
        async run({ environment, page }) {
            let armed = false;
            let spoiled = 0;
            const errors = [];
            page.on("pageerror", (error) => errors.push(error.message));
            await page.routeWebSocket(/\/ws$/, (ws) => {
                const server = ws.connectToServer();
                ws.onMessage((message) => {
                    armed = armed || isStart(message);
                    server.send(message);
                });
                server.onMessage((message) => {
                    if (armed && spoiled < spoiledAnswers && typeof message === "string" && message.includes("</qo>")) {
                        spoiled += 1;
                        ws.send(message.replace("</qo>", `${unreadable}</qo>`));
                        return;
                    }
                    ws.send(message);
                });
            });
            await openDevicePage(page, environment)
                .catch((error) => assert.fail(`no device page after ${spoiled} unreadable answers: ${error.message}`));
            assert.equal(spoiled, spoiledAnswers);
            assert.ok(errors.length >= spoiledAnswers, `each unreadable answer was a script error: ${errors.join(" | ")}`);
        },
    },
    {
        name: "an AJAX poll that hangs right after the session start is given up and the page polls again",
        initScript: () => { delete window.WebSocket; },
        timeoutMs: 300000,
        async run({ environment, page }) {
            let armed = false;
            let hung = 0;
            let answeredAt = Date.now();
            page.on("requestfinished", (request) => {
                if (request.url().endsWith("/pollAJAX")) {
                    answeredAt = Date.now();
                }
            });
            await page.route(/\/pollAJAX$/, (route) => {
                const body = route.request().postData() || "";
                if (armed && hung === 0) {
                    // Never answered: the browser's request stays open until the page gives it up.
                    hung += 1;
                    return;
                }
                armed = armed || isStart(body);
                return route.continue();
            });
            await page.clock.install();
            await layoutArrives(page, openDevicePage(page, environment), () => answeredAt)
                .catch((error) => assert.fail(`no device page after ${hung} hung poll(s): ${error.message}`));
            assert.equal(hung, 1);
        },
    },
];
